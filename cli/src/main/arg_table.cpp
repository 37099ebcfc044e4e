/*
 * Declares each subcommand's arguments as static tables and answers lookups over them. Small
 * constexpr makers build single rows, rows are gathered in arrays for a shared group or one
 * subcommand, and spans over those arrays are strung together into the runs listed in
 * kSubcommands. The spans and string views own nothing, so what they point to must keep static
 * storage. Row order decides the order in the help, while values are read back by id. The order of
 * kSubcommands is different: its positions are the indexes that read_variant in args.cpp switches
 * on, so both must change together.
 */
#include "main/arg_table.hpp"

#include <array>
#include <stdexcept>

namespace qenc::cli {

namespace {

// A switch needs neither a default nor a required mark: ArgReader::flag reads its absence as
// false.
constexpr ArgSpec sw(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Switch, .help = help};
}
// With no default declared, an absent option reads back as nullopt, which a caller can tell apart
// from any path.
constexpr ArgSpec path_opt(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .help = help};
}
constexpr ArgSpec path_req(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .required = true, .help = help};
}
// The one maker that sets short_o. check_raw_arguments looks up the option named "output" as soon
// as a subcommand has a short_o row, so this id and that mark must stay together.
constexpr ArgSpec output_opt(bool required) {
    return ArgSpec{.id = "output", .kind = ArgKind::Path, .required = required, .short_o = true};
}
constexpr ArgSpec text_opt(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Text, .help = help};
}
// has_default is kept apart from the text, so even an empty default would count as a default and
// not as "none".
constexpr ArgSpec text_def(std::string_view id, std::string_view def, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Text, .has_default = true, .default_value = def, .help = help};
}
constexpr ArgSpec u32_opt(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::U32, .help = help};
}
// The default is text and goes through the same parser as a typed value when it is read, so a
// malformed one shows up when the command runs and not when the table is built.
constexpr ArgSpec u32_def(std::string_view id, std::string_view def, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::U32, .has_default = true, .default_value = def, .help = help};
}
constexpr ArgSpec u16_def(std::string_view id, std::string_view def, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::U16, .has_default = true, .default_value = def, .help = help};
}
// Unlike the plain numbers, this kind starts at 1, so a default of "0" would not fit. The help
// text has no fallback here: every slot option must state one.
constexpr ArgSpec slot_def(std::string_view id, std::string_view def, std::string_view help) {
    return ArgSpec{.id = id, .kind = ArgKind::SlotLimit, .has_default = true, .default_value = def, .help = help};
}
// `choices` is only viewed, so the array behind it has to outlive the table. The default is read
// through the same choice parser as a given value and should be one of the list.
constexpr ArgSpec choice_def(std::string_view id, std::span<const std::string_view> choices, std::string_view def,
                             std::string_view help = {}) {
    return ArgSpec{.id = id,
                   .kind = ArgKind::Choice,
                   .has_default = true,
                   .default_value = def,
                   .help = help,
                   .choices = choices};
}
// `other` is an id, not a spelled option. add_subcommands turns it into the long name and looks it
// up in the same subcommand, so it must name a non-positional row there.
constexpr ArgSpec excl_path(std::string_view id, std::string_view other) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .conflicts_with = other};
}
constexpr ArgSpec pos_path(std::string_view id) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .positional = true, .required = true};
}
constexpr ArgSpec pos_path_opt(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .positional = true, .help = help};
}
// Not marked required, so the parser accepts zero values and ArgReader::paths then returns an
// empty vector without an error.
constexpr ArgSpec pos_paths(std::string_view id) {
    return ArgSpec{.id = id, .kind = ArgKind::PathList, .positional = true};
}
constexpr ArgSpec pos_text_opt(std::string_view id) {
    return ArgSpec{.id = id, .kind = ArgKind::Text, .positional = true};
}

using Run = std::span<const ArgSpec>;

// The rows of `group` from the one with id `first` to the one with id `last`.
// Used in constant expressions only, where a missing id fails the build.
constexpr Run rows(Run group, std::string_view first, std::string_view last) {
    // group.size() stands for "not found" in both indexes, since no real row can have it.
    std::size_t from = group.size();
    std::size_t to = group.size();
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i].id == first) from = i;
        if (group[i].id == last) to = i;
    }
    // A missing `first` leaves `from` at group.size(), which is above any valid `to`, so the
    // second test catches it together with ids given in the wrong order.
    if (to == group.size() || from > to) throw std::logic_error("no such rows in the group");
    // Both ends are included. For "vxa" to "disable_jpeg" in the target rows, from is 6 and to is
    // 9, which gives 4 rows.
    return group.subspan(from, to - from + 1);
}
constexpr Run rows(Run group, std::string_view only) { return rows(group, only, only); }

constexpr std::string_view kComponentsDirHelp = "Project-level component JSON directory";
constexpr std::string_view kDebugHelp = "Set the debug header flag";
constexpr std::string_view kDeployableHelp = "Emit self-describing runtime metadata";
constexpr std::string_view kCheckHelp = "Check mode: exit non-zero if output would change";

// ---- the shared option groups, each declared once ----

// How much help a subcommand shows for the target options. Their kinds and
// defaults are the same everywhere, their help texts are not: every level
// shows the texts of the levels below it.
enum class TargetHelp { Minimal, Partial, Full };

constexpr std::array<std::string_view, 2> kDiagnosePixelFormats = {"rgb565", "rgb888"};

// TargetOptions, in field order. `pixel_formats`, when given, makes
// --pixel-format a choice among them.
constexpr std::array<ArgSpec, 10> target_rows(TargetHelp help, std::span<const std::string_view> pixel_formats = {}) {
    // Relies on the enumerators rising from Minimal to Full. At Partial, "profile" keeps its text
    // and "psram" gets an empty one; at Minimal only the two rows that bypass this lambda,
    // software_jpeg and disable_jpeg, show help.
    const auto from = [help](TargetHelp level, std::string_view text) {
        return help >= level ? text : std::string_view{};
    };
    // The pixel_format row is Text or Choice depending on the caller, but its id and default stay
    // the same. ArgReader::opt_text accepts both kinds for this reason.
    return {
        path_opt("profile", from(TargetHelp::Partial, "YAML target profile file")),
        text_opt("platform_soc", from(TargetHelp::Partial, "NOX-ZAF target SoC (e.g. noxav, noxaw)")),
        pixel_formats.empty() ? text_def("pixel_format", "rgb565")
                              : choice_def("pixel_format", pixel_formats, "rgb565"),
        sw("psram", from(TargetHelp::Full, "Target has PSRAM")),
        sw("software_jpeg", "Target has software JPEG decoder"),
        sw("hardware_jpeg", from(TargetHelp::Full, "Target has hardware JPEG decoder")),
        sw("vxa", from(TargetHelp::Full, "Target has VXA acceleration")),
        sw("dma2d", from(TargetHelp::Full, "Target has DMA2D acceleration")),
        u32_opt("image_cache_bytes", from(TargetHelp::Full, "Image cache budget override (bytes)")),
        sw("disable_jpeg", "Exclude jpeg/jpeg_a8 from the resolved profile's capability, regardless of source"),
    };
}

// Each help level is a named constant because the runs below are spans into these arrays; a span
// over a temporary result of target_rows would dangle.
constexpr auto kTargetFull = target_rows(TargetHelp::Full);
constexpr auto kTargetPartial = target_rows(TargetHelp::Partial);
constexpr auto kTargetMinimal = target_rows(TargetHelp::Minimal);
// Only this variant limits the pixel format while arguments are parsed. With the other three, the
// table lets any valid text through.
constexpr auto kTargetDiagnose = target_rows(TargetHelp::Full, kDiagnosePixelFormats);

// OptimiserArgs, in field order.
constexpr std::array kOptimiser = {
    sw("no_occlusion_cull", "Disable occlusion culling optimization"),
    sw("no_background_fill_cull", "Disable redundant background-fill culling"),
    sw("no_rect_merge", "Disable rect merge optimization"),
    sw("no_static_bake", "Disable static bake optimization"),
};

// SlotLimitArgs, in field order.
constexpr std::array kSlotLimits = {
    slot_def("list_max_slots", "32", "Target recycled-row slot capacity"),
    slot_def("list_text_slots", "4", "Target dynamic-text slots per recycled row"),
    slot_def("instance_states_per_slot", "8", "Target state slots per template instance"),
    slot_def("max_dynamic_image_targets", "32", "Target simultaneous runtime image target limit"),
    slot_def("max_font_packs", "32", "Maximum distinct (font, size) packs in a scene or linked bundle"),
};

// ProjectRequirementArgs, in field order.
constexpr std::array kProjectRequirements = {
    u32_def("project_max_scenes", "0"),
    u32_def("project_max_lists", "0"),
    u32_def("project_list_max_slots", "0"),
    u32_def("project_list_text_slots", "0"),
    u32_def("project_text_slots", "0"),
    u32_def("project_dynamic_image_slots", "0"),
    u32_def("project_component_instances", "0"),
    u32_def("project_stack_view_max_depth", "0"),
    u32_def("project_instance_states_per_slot", "0"),
    u32_def("project_glyph_run_slots", "0"),
    u32_def("project_max_asset_anims", "0"),
};

// ---- the subcommands' own rows, and where the groups go among them ----

constexpr std::array kOptionalOutput = {output_opt(false)};

constexpr std::array kAssetsHead = {
    pos_path("manifest"),
    output_opt(true),
    text_def("symbol", "assets"),
};
// A run can only view rows held in an array, so this single row gets its own, ready to sit between
// the hardware_jpeg and vxa rows.
constexpr std::array kAssetsDepfile = {path_opt("depfile")};
// Assets lists --depfile among the target options.
constexpr std::array kAssetsRuns = {
    Run(kAssetsHead),
    rows(kTargetMinimal, "profile", "hardware_jpeg"),
    Run(kAssetsDepfile),
    rows(kTargetMinimal, "vxa", "disable_jpeg"),
};

constexpr std::array kDoctor = {
    pos_path_opt("project", "Application or component root to scan for scenes/*.json"),
    path_opt("build", "NOX-ZAF build directory or project_description.json"),
};

// The positional list may be empty as far as the table is concerned; nothing here demands at least
// one scene.
constexpr std::array kDiagnoseHead = {
    pos_paths("scenes"),
    sw("layout_check", "Advise on static root bounds and oversized runtime-fit images"),
    sw("round_safe_area", "Check static root bounds against the screen's inscribed circle"),
    path_opt("components_dir", kComponentsDirHelp),
};
constexpr std::array kDiagnoseTail = {
    text_def("format", "json"),
    output_opt(false),
};
// The slot limits come last only for the help. Fields are fetched by id, so moving a run does not
// change what is read.
constexpr std::array kDiagnoseRuns = {Run(kDiagnoseHead), Run(kTargetDiagnose), Run(kDiagnoseTail), Run(kSlotLimits)};

constexpr std::array kBundle = {
    pos_paths("members"),
    output_opt(true),
};

// The exclusion is written on both rows so that each states its partner. Neither is required, so
// giving neither passes the parser and leaves both fields empty.
constexpr std::array kFontLink = {
    pos_paths("apps"),
    path_req("output_dir"),
    excl_path("catalog", "materialize"),
    excl_path("materialize", "catalog"),
    path_opt("report"),
};

// pack, compile and build: the head rows, --pixel-format, --output, the other
// target options, the tail rows, then the optimiser switches and the slot
// and project groups.
constexpr std::array<Run, 9> scene_compiler_runs(Run head, Run target, Run tail) {
    // The three slices must cover the target group exactly once: row 2, then rows 0 to 1, then
    // rows 3 to 9, ten in all. A row added after disable_jpeg would fall outside them, and reading
    // its id would then fail as a missing required argument.
    return {head,
            rows(target, "pixel_format"),
            Run(kOptionalOutput),
            rows(target, "profile", "platform_soc"),
            rows(target, "psram", "disable_jpeg"),
            tail,
            Run(kOptimiser),
            Run(kSlotLimits),
            Run(kProjectRequirements)};
}

// MultiSceneArgs: pack and compile differ only in the target help shown.
constexpr std::array kMultiSceneHead = {
    pos_paths("scenes"),
    path_opt("components_dir", kComponentsDirHelp),
};
// `symbol` defaults to "bundle" here and to "assets" in kAssetsHead. Ids must be unique within one
// subcommand, not across them.
constexpr std::array kMultiSceneTail = {
    path_opt("gen_dir", "Directory for generated headers and intermediates"),
    path_opt("depfile", "Write build dependencies for JSON-referenced assets"),
    path_opt("api_header", "Write one application-facing bundle header"),
    text_def("symbol", "bundle", "C symbol prefix for --api-header"),
    text_opt("dynamic_font_symbol", "Embedded dynamic TTF/OTF symbol prefix"),
    sw("default_disable_image_cache", "Generated config disables image cache"),
    sw("debug", kDebugHelp),
    sw("deployable", kDeployableHelp),
};
// Pack and compile view the same head and tail arrays and are read by the same read_multi_scene,
// so a row changed there changes both.
constexpr auto kPackRuns = scene_compiler_runs(kMultiSceneHead, kTargetFull, kMultiSceneTail);
constexpr auto kCompileRuns = scene_compiler_runs(kMultiSceneHead, kTargetPartial, kMultiSceneTail);

constexpr std::array kBuildHead = {
    pos_path("scene"),
    path_opt("components_dir", kComponentsDirHelp),
};
// Ids here are looked up within build alone, so the `bundle` path option does not collide with the
// subcommand of that name.
constexpr std::array kBuildTail = {
    u16_def("scene_id", "0", "Scene id stored in SCENE_META"),
    sw("debug", kDebugHelp),
    sw("deployable", kDeployableHelp),
    path_opt("bundle", "Additional QENB bundle output"),
};
constexpr auto kBuildRuns = scene_compiler_runs(kBuildHead, kTargetPartial, kBuildTail);

// An absent --element reads as nullopt, while "--element=" gives an empty text, so the two remain
// distinct for the command.
constexpr std::array kSvgInfo = {
    pos_path("source"),
    text_opt("element", "Inspect one named SVG element instead of listing all IDs"),
};

constexpr std::array kSchema = {
    text_def("format", "json"),
    sw("authoring", "Include Tovik authoring constructs and constraints"),
    output_opt(false),
};

constexpr std::array kAnalyze = {
    pos_path("scene"),
    text_def("format", "json"),
    output_opt(false),
};

constexpr std::array kDocs = {
    output_opt(false),
    sw("check", kCheckHelp),
};

constexpr std::array kInventory = {
    text_def("format", "markdown", "Output format: markdown or json"),
    output_opt(false),
    sw("check", kCheckHelp),
};

// The widget name is an optional positional: without it the field is nullopt, and the help shows
// it as "[WIDGET]".
constexpr std::array kCards = {
    pos_text_opt("widget"),
    text_def("format", "json"),
    output_opt(false),
};

// Subcommands whose arguments are one run of their own rows.
template <const auto& Own>
constexpr std::array<Run, 1> kOnly = {Run(Own)};

// Names are stored as typed, hyphens included, unlike argument ids. An entry with no runs makes
// for_each_arg visit nothing, so its usage line has no "[OPTIONS]". A new entry needs
// kSubcommandCount, the switch in read_variant and its variant type extended at the same position.
const std::array<SubcommandSpec, kSubcommandCount> kSubcommands = {{
    {"assets", "Export preprocessed external images/animation frames and a typed header", kAssetsRuns},
    {"compatibility", "Report the compiler/runtime compatibility contract as JSON", {}},
    {"doctor", "Print compiler contract, sidecar commands, and optional scene inventory", kOnly<kDoctor>},
    {"diagnose", "Emit structured diagnostics for scene files", kDiagnoseRuns},
    {"bundle", "Package existing QSB/QRB/QFB members into a QENB bundle", kOnly<kBundle>},
    {"font-link", "Externalize and materialize shared font catalog members", kOnly<kFontLink>},
    {"pack", "Compile multiple scenes into a single QENB bundle", kPackRuns},
    {"compile", "Compile one scene, or link multiple scenes through a shared resource registry", kCompileRuns},
    {"build", "Compile a single scene to QSB + resources", kBuildRuns},
    {"svg-info", "Inspect SVG compatibility, named parts, bounds and cache estimates", kOnly<kSvgInfo>},
    {"schema", "Export widget schema", kOnly<kSchema>},
    {"analyze", "Analyze scene authoring constructs and their references", kOnly<kAnalyze>},
    {"docs", "Generate authoring reference documentation", kOnly<kDocs>},
    {"inventory", "Component/composite/tech-debt inventory report", kOnly<kInventory>},
    {"cards", "Compact widget cards for agent authoring", kOnly<kCards>},
    {"daemon", "Start stdio JSON-lines daemon for editor integration", {}},
}};

}  // namespace

// The span views a static table, so pointers to its entries and rows can be kept for the whole
// run, as the parser's value checks do.
std::span<const SubcommandSpec> subcommand_specs() noexcept { return kSubcommands; }

std::string long_name(std::string_view id) {
    std::string out = "--";
    for (const char c : id) out.push_back(c == '_' ? '-' : c);
    return out;
}

std::string value_name(std::string_view id) {
    std::string out;
    // Plain arithmetic on a to z keeps the result independent of the locale; underscores and
    // digits pass through unchanged.
    for (const char c : id) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return out;
}

// The order of the tests matters: a path list shows as "[SCENES]..." without its required mark
// being looked at. Other positionals give "<MANIFEST>" or "[PROJECT]", a switch is just "--psram",
// and an option adds its value name.
std::string display_name(const ArgSpec& spec) {
    if (spec.positional) {
        if (spec.kind == ArgKind::PathList) return "[" + value_name(spec.id) + "]...";
        if (spec.required) return "<" + value_name(spec.id) + ">";
        return "[" + value_name(spec.id) + "]";
    }
    if (spec.kind == ArgKind::Switch) return long_name(spec.id);
    return long_name(spec.id) + " <" + value_name(spec.id) + ">";
}

// Exact, case-sensitive match; an empty or unknown name gives nullptr, which callers must test.
const SubcommandSpec* find_subcommand(std::string_view name) noexcept {
    for (const SubcommandSpec& s : kSubcommands)
        if (s.name == name) return &s;
    return nullptr;
}

const ArgSpec* find_arg(const SubcommandSpec& sub, std::string_view id) noexcept {
    const ArgSpec* found = nullptr;
    for_each_arg(sub, [&](const ArgSpec& a) {
        // for_each_arg cannot be stopped early, so the null test is what keeps the first match.
        if (found == nullptr && a.id == id) found = &a;
    });
    return found;
}

// Takes the name without its dashes, hence the substr(2) on long_name. Positionals are skipped, so
// "--scenes" finds nothing, and so does "platform_soc" because the comparison uses the hyphenated
// form.
const ArgSpec* find_long_option(const SubcommandSpec& sub, std::string_view long_option) {
    const ArgSpec* found = nullptr;
    for_each_arg(sub, [&](const ArgSpec& a) {
        if (found == nullptr && !a.positional && long_name(a.id).substr(2) == long_option) found = &a;
    });
    return found;
}

}  // namespace qenc::cli
