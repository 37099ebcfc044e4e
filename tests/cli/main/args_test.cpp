// The command line parsed in process: which record each command line
// becomes, the values and defaults of its fields, and which lines are usage
// errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/arg_table.hpp"
#include "main/args.hpp"
#include "requirements/requirements.hpp"

namespace qenc::cli {
namespace {

std::expected<Commands, ParseExit> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "qenc");
    return parse_command_line(args);
}

template <class T>
T parse_as(const std::vector<std::string>& args) {
    auto r = parse(args);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().err);
    if (!r) return T{};
    EXPECT_TRUE(std::holds_alternative<T>(r->value)) << "index " << r->value.index();
    if (!std::holds_alternative<T>(r->value)) return T{};
    return std::get<T>(std::move(r->value));
}

struct IndexCase {
    std::vector<std::string> args;
    std::size_t index;
};

TEST(CliArgs, EachSubcommandBecomesItsVariant) {
    const std::vector<IndexCase> cases = {
        {{"assets", "m.json", "-o", "out"}, 0},
        {{"compatibility"}, 1},
        {{"doctor"}, 2},
        {{"diagnose"}, 3},
        {{"bundle", "-o", "b.qenb"}, 4},
        {{"font-link", "--output-dir", "d"}, 5},
        {{"pack"}, 6},
        {{"compile"}, 7},
        {{"build", "s.json"}, 8},
        {{"svg-info", "a.svg"}, 9},
        {{"schema"}, 10},
        {{"analyze", "s.json"}, 11},
        {{"docs"}, 12},
        {{"inventory"}, 13},
        {{"cards"}, 14},
        {{"daemon"}, 15},
    };
    ASSERT_EQ(cases.size(), kSubcommandCount);
    for (const auto& c : cases) {
        auto r = parse(c.args);
        ASSERT_TRUE(r.has_value()) << c.args.front() << ": " << r.error().err;
        EXPECT_EQ(r->value.index(), c.index) << c.args.front();
        EXPECT_EQ(subcommand_specs()[c.index].name, c.args.front());
    }
}

TEST(CliArgs, BuildDefaults) {
    const auto b = parse_as<Commands::Build>({"build", "scene.json"});
    EXPECT_EQ(b.scene, Path("scene.json"));
    EXPECT_EQ(b.target, TargetOptions{});
    EXPECT_EQ(b.target.pixel_format, "rgb565");
    EXPECT_EQ(b.scene_id, 0);
    EXPECT_FALSE(b.output.has_value());
    EXPECT_FALSE(b.debug || b.deployable);
    EXPECT_EQ(b.optimiser, OptimiserArgs{});
    EXPECT_EQ(b.slot_limits, (SlotLimitArgs{32, 4, 8, 32, 32}));
    EXPECT_EQ(b.project_requirements, ProjectRequirementArgs{});
}

TEST(CliArgs, TextDefaultsPerSubcommand) {
    EXPECT_EQ(parse_as<Commands::Pack>({"pack"}).symbol, "bundle");
    EXPECT_EQ(parse_as<Commands::Compile>({"compile"}).symbol, "bundle");
    EXPECT_EQ(parse_as<Commands::Pack>({"pack"}).target.pixel_format, "rgb565");
    const auto assets = parse_as<Commands::Assets>({"assets", "m.json", "-o", "out"});
    EXPECT_EQ(assets.symbol, "assets");
    EXPECT_EQ(assets.target.pixel_format, "rgb565");
    const auto diagnose = parse_as<Commands::Diagnose>({"diagnose"});
    EXPECT_EQ(diagnose.format, "json");
    EXPECT_EQ(diagnose.target.pixel_format, "rgb565");
    EXPECT_EQ(diagnose.slot_limits, SlotLimitArgs{});
    EXPECT_EQ(parse_as<Commands::Inventory>({"inventory"}).format, "markdown");
    EXPECT_EQ(parse_as<Commands::Schema>({"schema"}).format, "json");
    EXPECT_EQ(parse_as<Commands::Analyze>({"analyze", "s.json"}).format, "json");
    const auto cards = parse_as<Commands::Cards>({"cards"});
    EXPECT_EQ(cards.format, "json");
    EXPECT_FALSE(cards.widget.has_value());
    EXPECT_FALSE(parse_as<Commands::SvgInfo>({"svg-info", "a.svg"}).element.has_value());
}

TEST(CliArgs, EveryFieldOfBuildIsRead) {
    const auto b = parse_as<Commands::Build>(
        {"build", "s.json", "--components-dir", "comp", "--pixel-format", "argb8888", "-o", "out",
         "--profile", "p.yaml", "--platform-soc", "noxav", "--psram", "--software-jpeg", "--hardware-jpeg", "--vxa",
         "--dma2d", "--image-cache-bytes", "4096", "--disable-jpeg", "--scene-id", "65535", "--debug",
         "--deployable", "--bundle", "b.qenb", "--no-occlusion-cull", "--no-background-fill-cull",
         "--no-rect-merge", "--no-static-bake", "--list-max-slots", "1", "--list-text-slots", "+7",
         "--instance-states-per-slot", "0007", "--max-dynamic-image-targets", "65535", "--max-font-packs", "9",
         "--project-max-scenes", "4294967295", "--project-max-asset-anims", "3"});
    EXPECT_EQ(b.components_dir, Path("comp"));
    EXPECT_EQ(b.target.pixel_format, "argb8888");  // only diagnose restricts the pixel format
    EXPECT_EQ(b.output, Path("out"));
    EXPECT_EQ(b.target.profile, Path("p.yaml"));
    EXPECT_EQ(b.target.platform_soc, "noxav");
    EXPECT_TRUE(b.target.psram && b.target.software_jpeg && b.target.hardware_jpeg && b.target.vxa &&
                b.target.dma2d && b.target.disable_jpeg);
    EXPECT_EQ(b.target.image_cache_bytes, 4096u);
    EXPECT_EQ(b.scene_id, 65535);
    EXPECT_TRUE(b.debug && b.deployable);
    EXPECT_EQ(b.bundle, Path("b.qenb"));
    EXPECT_EQ(b.optimiser, (OptimiserArgs{true, true, true, true}));
    EXPECT_EQ(b.slot_limits, (SlotLimitArgs{1, 7, 7, 65535, 9}));
    EXPECT_EQ(b.project_requirements.project_max_scenes, 4294967295u);
    EXPECT_EQ(b.project_requirements.project_max_asset_anims, 3u);
    EXPECT_EQ(b.project_requirements.project_max_lists, 0u);
}

TEST(CliArgs, EveryFieldOfPackIsRead) {
    const auto p = parse_as<Commands::Pack>(
        {"pack", "a.json", "b.json", "-o", "out.qenb", "--gen-dir", "gen", "--depfile", "d.d", "--api-header",
         "api.h", "--symbol", "app", "--dynamic-font-symbol", "dyn", "--default-disable-image-cache",
         "--image-cache-bytes", "0"});
    EXPECT_EQ(p.scenes, (std::vector<Path>{"a.json", "b.json"}));
    EXPECT_EQ(p.output, Path("out.qenb"));
    EXPECT_EQ(p.gen_dir, Path("gen"));
    EXPECT_EQ(p.depfile, Path("d.d"));
    EXPECT_EQ(p.api_header, Path("api.h"));
    EXPECT_EQ(p.symbol, "app");
    EXPECT_EQ(p.dynamic_font_symbol, "dyn");
    EXPECT_TRUE(p.default_disable_image_cache);
    EXPECT_EQ(p.target.image_cache_bytes, 0u);
}

// A shared group is read the same in every subcommand that embeds it.
TEST(CliArgs, GroupsAreReadWhereverTheyAreEmbedded) {
    const std::vector<std::string> options = {"--platform-soc", "noxav", "--pixel-format", "rgb888", "--dma2d",
                                              "--image-cache-bytes", "7"};
    const auto with_options = [&](std::vector<std::string> args) {
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    TargetOptions target;
    target.platform_soc = "noxav";
    target.pixel_format = "rgb888";
    target.dma2d = true;
    target.image_cache_bytes = 7;
    EXPECT_EQ(parse_as<Commands::Assets>(with_options({"assets", "m.json", "-o", "o"})).target, target);
    EXPECT_EQ(parse_as<Commands::Diagnose>(with_options({"diagnose"})).target, target);
    EXPECT_EQ(parse_as<Commands::Pack>(with_options({"pack"})).target, target);
    EXPECT_EQ(parse_as<Commands::Compile>(with_options({"compile"})).target, target);
    EXPECT_EQ(parse_as<Commands::Build>(with_options({"build", "s.json"})).target, target);

    const OptimiserArgs optimiser{false, true, false, true};
    const std::vector<std::string> switches = {"--no-background-fill-cull", "--no-static-bake"};
    EXPECT_EQ(parse_as<Commands::Pack>({"pack", switches[0], switches[1]}).optimiser, optimiser);
    EXPECT_EQ(parse_as<Commands::Compile>({"compile", switches[0], switches[1]}).optimiser, optimiser);
    EXPECT_EQ(parse_as<Commands::Build>({"build", "s.json", switches[0], switches[1]}).optimiser, optimiser);
}

TEST(CliArgs, OtherSubcommandsReadTheirFields) {
    const auto a = parse_as<Commands::Assets>({"assets", "m.json", "--output", "o", "--depfile", "a.d", "--vxa"});
    EXPECT_EQ(a.manifest, Path("m.json"));
    EXPECT_EQ(a.output, Path("o"));
    EXPECT_EQ(a.depfile, Path("a.d"));
    EXPECT_TRUE(a.target.vxa);

    const auto d = parse_as<Commands::Diagnose>({"diagnose", "a.json", "--layout-check", "--round-safe-area",
                                                 "--pixel-format", "rgb888", "--max-font-packs", "2"});
    EXPECT_EQ(d.scenes, std::vector<Path>{"a.json"});
    EXPECT_TRUE(d.layout_check && d.round_safe_area);
    EXPECT_EQ(d.target.pixel_format, "rgb888");
    EXPECT_EQ(d.slot_limits.max_font_packs, 2u);

    const auto f = parse_as<Commands::FontLink>(
        {"font-link", "--output-dir", "d", "--catalog", "cat.qenb", "app1.qenb", "app2.qenb", "--report", "r.md"});
    EXPECT_EQ(f.apps, (std::vector<Path>{"app1.qenb", "app2.qenb"}));
    EXPECT_EQ(f.output_dir, Path("d"));
    EXPECT_EQ(f.catalog, Path("cat.qenb"));
    EXPECT_FALSE(f.materialize.has_value());
    EXPECT_EQ(f.report, Path("r.md"));

    EXPECT_TRUE(parse_as<Commands::FontLink>({"font-link", "--output-dir", "d"}).apps.empty());
    EXPECT_EQ(parse_as<Commands::Bundle>({"bundle", "a.qsb", "b.qrb", "-o", "x.qenb"}).members,
              (std::vector<Path>{"a.qsb", "b.qrb"}));
    EXPECT_EQ(parse_as<Commands::SvgInfo>({"svg-info", "a.svg", "--element", "needle"}).element, "needle");
    const auto s = parse_as<Commands::Schema>({"schema", "--format", "yaml", "--authoring"});
    EXPECT_EQ(s.format, "yaml");  // the schema arm, not the parser, refuses it
    EXPECT_TRUE(s.authoring);
    const auto docs = parse_as<Commands::Docs>({"docs", "--check"});
    EXPECT_TRUE(docs.check);
    EXPECT_FALSE(docs.output.has_value());
    EXPECT_EQ(parse_as<Commands::Cards>({"cards", "button"}).widget, "button");
    const auto doctor = parse_as<Commands::Doctor>({"doctor", "--build", "b"});
    EXPECT_FALSE(doctor.project.has_value());
    EXPECT_EQ(doctor.build, Path("b"));
    EXPECT_EQ(parse_as<Commands::Doctor>({"doctor", "proj"}).project, Path("proj"));
}

// Value spellings that are accepted, and the value they give.
TEST(CliArgs, AcceptedValueSpellings) {
    struct Case {
        std::vector<std::string> args;
        std::uint32_t list_text_slots;
    };
    const std::vector<Case> cases = {
        {{"--list-text-slots", "+7"}, 7},      {{"--list-text-slots", "0007"}, 7},
        {{"--list-text-slots", "1"}, 1},       {{"--list-text-slots", "65535"}, 65535},
        {{"--list-text-slots=12"}, 12},        {{}, 4},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"diagnose"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(parse_as<Commands::Diagnose>(args).slot_limits.list_text_slots, c.list_text_slots)
            << testing::PrintToString(c.args);
    }
}

TEST(CliArgs, ValuesKeptAsGiven) {
    // An empty text is a text; "--name=" is an empty value, not a request for the next argument.
    EXPECT_EQ(parse_as<Commands::Pack>({"pack", "--symbol", ""}).symbol, "");
    const auto p = parse_as<Commands::Pack>({"pack", "--symbol=", "s.json"});
    EXPECT_EQ(p.symbol, "");
    EXPECT_EQ(p.scenes, std::vector<Path>{"s.json"});
    // A value shaped like a list stays one path.
    EXPECT_EQ(parse_as<Commands::Pack>({"pack", "[a,b]"}).scenes, std::vector<Path>{"[a,b]"});
    // Paths need not be UTF-8.
    EXPECT_EQ(parse_as<Commands::Pack>({"pack", "-o", "out\xff.qenb"}).output, Path("out\xff.qenb"));
    // An option's value may look like an option.
    EXPECT_EQ(parse_as<Commands::Pack>({"pack", "--symbol", "--psram=1"}).symbol, "--psram=1");
    EXPECT_EQ(parse_as<Commands::Pack>({"pack", "-oout.qenb"}).output, Path("out.qenb"));
    // After "--" everything is positional, even "++" and option-like names.
    EXPECT_EQ(parse_as<Commands::Pack>({"pack", "--", "-x.json", "++"}).scenes,
              (std::vector<Path>{"-x.json", "++"}));
    // Positionals may come after options, and names of subcommands are only paths here.
    EXPECT_EQ(parse_as<Commands::Pack>({"pack", "a", "-o", "out", "build"}).scenes,
              (std::vector<Path>{"a", "build"}));
    // Target resolution, not the parser, settles --profile against --platform-soc.
    const auto b = parse_as<Commands::Build>({"build", "s.json", "--profile", "p.yaml", "--platform-soc", "x"});
    EXPECT_TRUE(b.target.profile.has_value() && b.target.platform_soc.has_value());
}

struct RejectCase {
    std::vector<std::string> args;
    std::string message;  // a part of the error text
};

TEST(CliArgs, UsageErrors) {
    const std::string slot = "expected 1..65535";
    const std::vector<RejectCase> cases = {
        {{"pack", "--list-max-slots", "0"}, slot},
        {{"pack", "--list-max-slots", "65536"}, slot},
        {{"pack", "--list-max-slots", "-1"}, slot},
        {{"pack", "--list-max-slots=-1"}, slot},
        {{"pack", "--list-max-slots", " 5"}, slot},
        {{"pack", "--list-max-slots", "5 "}, slot},
        {{"pack", "--list-max-slots", "0x10"}, slot},
        {{"pack", "--list-max-slots", "1e3"}, slot},
        {{"pack", "--list-max-slots", ""}, slot},
        {{"pack", "--list-max-slots", "+"}, slot},
        {{"pack", "--list-text-slots", "4294967296"}, slot},
        {{"pack", "--list-max-slots", "\xff"}, "UTF-8"},
        {{"build", "s", "--scene-id", "65536"}, "0 to 65535"},
        {{"build", "s", "--scene-id=-1"}, "0 to 65535"},
        {{"build", "s", "--scene-id", "010x"}, "0 to 65535"},
        {{"build", "s", "--image-cache-bytes", "4294967296"}, "0 to 4294967295"},
        {{"build", "s", "--project-max-scenes", "4294967296"}, "0 to 4294967295"},
        {{"build", "s", "--project-max-scenes", "0x10"}, "0 to 4294967295"},
        {{"diagnose", "--pixel-format", "argb8888"}, "possible values are rgb565, rgb888"},
        {{"build", "s", "--output", ""}, "a path must not be empty"},
        {{"build", "s", "--output="}, "a path must not be empty"},
        {{"build", ""}, "a path must not be empty"},
        {{"pack", "a", "", "b"}, "a path must not be empty"},
        {{"build", "s", "--symbol", "x"}, "--symbol"},
        {{"pack", "--symbol", "\xc3("}, "UTF-8"},
        {{"cards", "\xff"}, "UTF-8"},
        {{"build", "s", "--psram", "--psram"}, "--psram"},
        {{"build", "s", "-o", "a", "--output", "b"}, "--output"},
        {{"build", "s", "-o", "a", "-o", "b"}, "--output"},
        {{"pack", "--symbol", "a", "--symbol", "b"}, "--symbol"},
        {{"pack", "-oa", "-ob"}, "cannot be used more than once"},
        {{"pack", "-o"}, "a value is required for '--output <OUTPUT>'"},
        {{"pack", "--symbol"}, "a value is required for '--symbol <SYMBOL>'"},
        {{"build", "s", "--psram=true"}, "a switch takes no value"},
        {{"build", "s", "--psram="}, "a switch takes no value"},
        {{"build", "s", "--help=1"}, "a switch takes no value"},
        {{"font-link", "--output-dir", "d", "--catalog", "a", "--materialize", "b"}, "excludes"},
        {{"font-link", "--output-dir", "d", "--materialize", "b", "--catalog", "a"}, "excludes"},
        {{"build"}, "SCENE"},
        {{"bundle", "a.qsb"}, "--output"},
        {{"assets", "m.json"}, "--output"},
        {{"assets", "-o", "x"}, "MANIFEST"},
        {{"svg-info"}, "SOURCE"},
        {{"analyze"}, "SCENE"},
        {{"font-link", "a"}, "--output-dir"},
        {{"compatibility", "x"}, "x"},
        {{"daemon", "--stdio"}, "--stdio"},
        {{"build", "a", "b"}, "b"},
        {{"pack", "++"}, "'++'"},
        {{"bogus"}, "unrecognized subcommand 'bogus'"},
        {{"--no-such-option"}, ""},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.args);
        ASSERT_FALSE(r.has_value()) << testing::PrintToString(c.args);
        EXPECT_EQ(r.error().status, 2) << testing::PrintToString(c.args);
        EXPECT_TRUE(r.error().out.empty());
        EXPECT_EQ(r.error().err.rfind("error: ", 0), 0u) << r.error().err;
        EXPECT_NE(r.error().err.find(c.message), std::string::npos)
            << testing::PrintToString(c.args) << "\n" << r.error().err;
        EXPECT_NE(r.error().err.find("Usage: qenc"), std::string::npos) << r.error().err;
    }
}

TEST(CliArgs, SlotLimitMessageNamesArgumentAndValue) {
    const auto r = parse({"pack", "--max-font-packs", "0x10"});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().err.find("error: invalid value '0x10' for '--max-font-packs <MAX_FONT_PACKS>': "
                                 "expected 1..65535\n"),
              std::string::npos)
        << r.error().err;
    EXPECT_NE(r.error().err.find("Usage: qenc pack [OPTIONS] [SCENES]...\n"), std::string::npos);
}

TEST(CliArgs, HelpAndVersionAndNoArguments) {
    const auto none = parse_command_line(std::vector<std::string>{"qenc"});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().status, 2);
    EXPECT_TRUE(none.error().out.empty());
    EXPECT_NE(none.error().err.find("Usage: qenc [OPTIONS] <COMMAND>"), std::string::npos);

    const auto version = parse({"--version"});
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().status, 0);
    EXPECT_EQ(version.error().out, "qenc 0.7.0\n");

    // Help wins over a missing required argument.
    const auto help = parse({"build", "--help"});
    ASSERT_FALSE(help.has_value());
    EXPECT_EQ(help.error().status, 0);
    EXPECT_EQ(help.error().out.rfind("Compile a single scene to QSB + resources\n", 0), 0u);
    EXPECT_TRUE(help.error().err.empty());
}

TEST(CliArgs, DefaultsOfEverySubcommandParse) {
    // Each record reads every declared argument, so a declaration that drifts
    // from its record fails here rather than in a user's hands.
    for (const SubcommandSpec& spec : subcommand_specs()) {
        std::vector<std::string> args = {std::string(spec.name)};
        for_each_arg(spec, [&](const ArgSpec& a) {
            if (!a.required) return;
            if (!a.positional) args.push_back(long_name(a.id));
            args.push_back("x");
        });
        const auto r = parse(args);
        EXPECT_TRUE(r.has_value()) << spec.name << ": " << (r ? "" : r.error().err);
    }
}

TEST(CliArgs, ConversionErrors) {
    const auto root = Args::build_command();
    const auto r = Commands::from_parse_result(*root);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ArgumentErrorKind::MissingSubcommand);
    EXPECT_EQ(r.error().message, "a subcommand is required but one was not provided");

    const ParseExit formatted = format_clap_error(r.error());
    EXPECT_EQ(formatted.status, 2);
    EXPECT_TRUE(formatted.out.empty());
    EXPECT_EQ(formatted.err.rfind("error: a subcommand is required but one was not provided\n", 0), 0u);
}

TEST(CliArgs, ProjectRequirementsMapByMeaning) {
    const ProjectRequirementArgs p{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const requirements::BundleRequirements r = p.to_bundle_requirements();
    EXPECT_EQ(r.scene_count, 1u);
    EXPECT_EQ(r.list_count, 2u);
    EXPECT_EQ(r.list_max_slots, 3u);
    EXPECT_EQ(r.list_text_slots, 4u);
    EXPECT_EQ(r.text_slots, 5u);
    EXPECT_EQ(r.dynamic_image_slots, 6u);
    EXPECT_EQ(r.component_instances, 7u);
    EXPECT_EQ(r.stack_view_max_depth, 8u);
    EXPECT_EQ(r.instance_states_per_slot, 9u);
    EXPECT_EQ(r.glyph_run_slots, 10u);
    EXPECT_EQ(r.asset_anims, 11u);
}

TEST(CliValues, StrictDecimal) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},       {"+0", 0},      {"007", 7},       {"18446744073709551615", UINT64_MAX},
        {"", {}},       {"+", {}},      {"-", {}},        {"-0", {}},
        {"++1", {}},    {" 1", {}},     {"1 ", {}},       {"0x10", {}},
        {"1e3", {}},    {"1.0", {}},    {"18446744073709551616", {}},
        {"\xd9\xa3", {}},  // a non-ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qenc::cli
