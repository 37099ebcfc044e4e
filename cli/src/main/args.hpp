#pragma once
// The typed command line: one record per subcommand, one field per argument
// (named by the argument's id, in declaration order) and one nested record
// per option group it embeds, plus the steps that build the parser's command
// description and turn its parse result into these records. The parser
// itself is only visible in args.cpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "main/values.hpp"

namespace CLI {
class App;
}

namespace qenc::requirements {
struct BundleRequirements;
}

namespace qenc::cli {

using Path = std::filesystem::path;

// Reads one subcommand's parse result by argument id (args.cpp). Each option
// group below reads its own fields with it, wherever it is embedded.
class ArgReader;

// The ten target options of assets, diagnose, pack, compile and build;
// target resolution turns them into one Profile.
struct TargetOptions {
    std::optional<Path> profile;
    std::optional<std::string> platform_soc;
    std::string pixel_format = "rgb565";
    bool psram = false;
    bool software_jpeg = false;
    bool hardware_jpeg = false;
    bool vxa = false;
    bool dma2d = false;
    std::optional<std::uint32_t> image_cache_bytes;
    bool disable_jpeg = false;

    static TargetOptions read(ArgReader& r);
    bool operator==(const TargetOptions&) const = default;
};

// The optimiser switches of pack, compile and build; each turns one pass off.
struct OptimiserArgs {
    bool no_occlusion_cull = false;
    bool no_background_fill_cull = false;
    bool no_rect_merge = false;
    bool no_static_bake = false;

    static OptimiserArgs read(ArgReader& r);
    bool operator==(const OptimiserArgs&) const = default;
};

// Runtime slot capacities of the target, each 1..65535.
struct SlotLimitArgs {
    std::uint32_t list_max_slots = 32;
    std::uint32_t list_text_slots = 4;
    std::uint32_t instance_states_per_slot = 8;
    std::uint32_t max_dynamic_image_targets = 32;
    std::uint32_t max_font_packs = 32;

    static SlotLimitArgs read(ArgReader& r);
    bool operator==(const SlotLimitArgs&) const = default;
};

// Requirement values declared for the project; 0 when not given.
struct ProjectRequirementArgs {
    std::uint32_t project_max_scenes = 0;
    std::uint32_t project_max_lists = 0;
    std::uint32_t project_list_max_slots = 0;
    std::uint32_t project_list_text_slots = 0;
    std::uint32_t project_text_slots = 0;
    std::uint32_t project_dynamic_image_slots = 0;
    std::uint32_t project_component_instances = 0;
    std::uint32_t project_stack_view_max_depth = 0;
    std::uint32_t project_instance_states_per_slot = 0;
    std::uint32_t project_glyph_run_slots = 0;
    std::uint32_t project_max_asset_anims = 0;

    static ProjectRequirementArgs read(ArgReader& r);
    // The same values as the requirements record the project check takes,
    // matched by meaning (the two field orders differ).
    requirements::BundleRequirements to_bundle_requirements() const;
    bool operator==(const ProjectRequirementArgs&) const = default;
};

// The arguments of `pack` and `compile`, which declare the same rows.
struct MultiSceneArgs {
    std::vector<Path> scenes;
    std::optional<Path> components_dir;
    std::optional<Path> output;
    TargetOptions target;
    std::optional<Path> gen_dir;
    std::optional<Path> depfile;
    std::optional<Path> api_header;
    std::string symbol;
    std::optional<std::string> dynamic_font_symbol;
    bool default_disable_image_cache = false;
    bool debug = false;
    bool deployable = false;
    OptimiserArgs optimiser;
    SlotLimitArgs slot_limits;
    ProjectRequirementArgs project_requirements;
};

struct Commands {
    struct Assets {
        Path manifest;
        Path output;
        std::string symbol;
        std::optional<Path> depfile;
        TargetOptions target;
    };
    struct Compatibility {};
    struct Doctor {
        std::optional<Path> project;
        std::optional<Path> build;
    };
    struct Diagnose {
        std::vector<Path> scenes;
        bool layout_check = false;
        bool round_safe_area = false;
        std::optional<Path> components_dir;
        TargetOptions target;
        std::string format;
        std::optional<Path> output;
        SlotLimitArgs slot_limits;
    };
    struct Bundle {
        std::vector<Path> members;
        Path output;
    };
    struct FontLink {
        std::vector<Path> apps;
        Path output_dir;
        std::optional<Path> catalog;
        std::optional<Path> materialize;
        std::optional<Path> report;
    };
    struct Pack : MultiSceneArgs {};
    struct Compile : MultiSceneArgs {};
    struct Build {
        Path scene;
        std::optional<Path> components_dir;
        std::optional<Path> output;
        TargetOptions target;
        std::uint16_t scene_id = 0;
        bool debug = false;
        bool deployable = false;
        std::optional<Path> bundle;
        OptimiserArgs optimiser;
        SlotLimitArgs slot_limits;
        ProjectRequirementArgs project_requirements;
    };
    struct SvgInfo {
        Path source;
        std::optional<std::string> element;
    };
    struct Schema {
        std::string format;
        bool authoring = false;
        std::optional<Path> output;
    };
    struct Analyze {
        Path scene;
        std::string format;
        std::optional<Path> output;
    };
    struct Docs {
        std::optional<Path> output;
        bool check = false;
    };
    struct Inventory {
        std::string format;
        std::optional<Path> output;
        bool check = false;
    };
    struct Cards {
        std::optional<std::string> widget;
        std::string format;
        std::optional<Path> output;
    };
    struct Daemon {};

    // The alternative's index is the subcommand's dispatch index.
    std::variant<Assets, Compatibility, Doctor, Diagnose, Bundle, FontLink, Pack, Compile, Build, SvgInfo, Schema,
                 Analyze, Docs, Inventory, Cards, Daemon>
        value;

    // Adds the sixteen subcommands, in dispatch order, to the root command;
    // given `only`, just those whose names are among those words.
    static CLI::App& add_subcommands(CLI::App& root, std::optional<std::span<const std::string>> only = std::nullopt);
    static std::expected<Commands, ArgumentError> from_parse_result(const CLI::App& parsed);
};

struct Args {
    Commands command;

    // The root command "qenc" with its version, settings and subcommands.
    // Every call builds an identical, independent description.
    static std::unique_ptr<CLI::App, void (*)(CLI::App*)> build_command();
    // The same with only the subcommands named by one of `words`. The parser
    // selects a subcommand only by an argument equal to its name, so it
    // parses `words` exactly as with build_command(), without declaring the
    // options of every other subcommand first.
    static std::unique_ptr<CLI::App, void (*)(CLI::App*)> build_command_for(std::span<const std::string> words);
};

// How a command line that does not reach a subcommand ends: help and version
// (status 0, text for standard output) or a usage error (status 2, text for
// standard error).
struct ParseExit {
    int status = 2;
    std::string out;
    std::string err;
};

// Parses the process arguments (the program name first) into one command.
std::expected<Commands, ParseExit> parse_command_line(std::span<const std::string> args);

// An argument error from the record conversion, laid out like the parser's
// own usage errors against a freshly built root command.
ParseExit format_clap_error(const ArgumentError& error);

}  // namespace qenc::cli
