#include "main/arg_table.hpp"

#include <array>

namespace qenc::cli {

namespace {

constexpr ArgSpec sw(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Switch, .help = help};
}
constexpr ArgSpec path_opt(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .help = help};
}
constexpr ArgSpec path_req(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .required = true, .help = help};
}
constexpr ArgSpec output_opt(bool required) {
    return ArgSpec{.id = "output", .kind = ArgKind::Path, .required = required, .short_o = true};
}
constexpr ArgSpec text_opt(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Text, .help = help};
}
constexpr ArgSpec text_def(std::string_view id, std::string_view def, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Text, .has_default = true, .default_value = def, .help = help};
}
constexpr ArgSpec u32_opt(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::U32, .help = help};
}
constexpr ArgSpec u32_def(std::string_view id, std::string_view def, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::U32, .has_default = true, .default_value = def, .help = help};
}
constexpr ArgSpec u16_def(std::string_view id, std::string_view def, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::U16, .has_default = true, .default_value = def, .help = help};
}
constexpr ArgSpec slot_def(std::string_view id, std::string_view def, std::string_view help) {
    return ArgSpec{.id = id, .kind = ArgKind::SlotLimit, .has_default = true, .default_value = def, .help = help};
}
constexpr ArgSpec choice_def(std::string_view id, std::span<const std::string_view> choices, std::string_view def,
                             std::string_view help = {}) {
    return ArgSpec{.id = id,
                   .kind = ArgKind::Choice,
                   .has_default = true,
                   .default_value = def,
                   .help = help,
                   .choices = choices};
}
constexpr ArgSpec excl_path(std::string_view id, std::string_view other) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .conflicts_with = other};
}
constexpr ArgSpec pos_path(std::string_view id) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .positional = true, .required = true};
}
constexpr ArgSpec pos_path_opt(std::string_view id, std::string_view help = {}) {
    return ArgSpec{.id = id, .kind = ArgKind::Path, .positional = true, .help = help};
}
constexpr ArgSpec pos_paths(std::string_view id) {
    return ArgSpec{.id = id, .kind = ArgKind::PathList, .positional = true};
}
constexpr ArgSpec pos_text_opt(std::string_view id) {
    return ArgSpec{.id = id, .kind = ArgKind::Text, .positional = true};
}

constexpr std::string_view kComponentsDirHelp = "Project-level component JSON directory";
constexpr std::string_view kProfileHelp = "YAML target profile file";
constexpr std::string_view kPlatformSocHelp = "NOX-ZAF target SoC (e.g. noxav, noxaw)";
constexpr std::string_view kPsramHelp = "Target has PSRAM";
constexpr std::string_view kSoftwareJpegHelp = "Target has software JPEG decoder";
constexpr std::string_view kHardwareJpegHelp = "Target has hardware JPEG decoder";
constexpr std::string_view kVxaHelp = "Target has VXA acceleration";
constexpr std::string_view kDma2dHelp = "Target has DMA2D acceleration";
constexpr std::string_view kImageCacheHelp = "Image cache budget override (bytes)";
constexpr std::string_view kDisableJpegHelp =
    "Exclude jpeg/jpeg_a8 from the resolved profile's capability, regardless of source";
constexpr std::string_view kDebugHelp = "Set the debug header flag";
constexpr std::string_view kDeployableHelp = "Emit self-describing runtime metadata";
constexpr std::string_view kNoOcclusionHelp = "Disable occlusion culling optimization";
constexpr std::string_view kNoBackgroundHelp = "Disable redundant background-fill culling";
constexpr std::string_view kNoRectMergeHelp = "Disable rect merge optimization";
constexpr std::string_view kNoStaticBakeHelp = "Disable static bake optimization";
constexpr std::string_view kCheckHelp = "Check mode: exit non-zero if output would change";

constexpr std::array<std::string_view, 2> kDiagnosePixelFormats = {"rgb565", "rgb888"};

constexpr std::array kAssets = {
    pos_path("manifest"),
    output_opt(true),
    text_def("symbol", "assets"),
    path_opt("profile"),
    text_opt("platform_soc"),
    text_def("pixel_format", "rgb565"),
    sw("psram"),
    sw("software_jpeg", kSoftwareJpegHelp),
    sw("hardware_jpeg"),
    path_opt("depfile"),
    sw("vxa"),
    sw("dma2d"),
    u32_opt("image_cache_bytes"),
    sw("disable_jpeg", kDisableJpegHelp),
};

constexpr std::array kDoctor = {
    pos_path_opt("project", "Application or component root to scan for scenes/*.json"),
    path_opt("build", "NOX-ZAF build directory or project_description.json"),
};

constexpr std::array kDiagnose = {
    pos_paths("scenes"),
    sw("layout_check", "Advise on static root bounds and oversized runtime-fit images"),
    sw("round_safe_area", "Check static root bounds against the screen's inscribed circle"),
    path_opt("components_dir", kComponentsDirHelp),
    path_opt("profile", kProfileHelp),
    text_opt("platform_soc", kPlatformSocHelp),
    choice_def("pixel_format", kDiagnosePixelFormats, "rgb565"),
    sw("psram", kPsramHelp),
    sw("software_jpeg", kSoftwareJpegHelp),
    sw("hardware_jpeg", kHardwareJpegHelp),
    sw("vxa", kVxaHelp),
    sw("dma2d", kDma2dHelp),
    u32_opt("image_cache_bytes", kImageCacheHelp),
    sw("disable_jpeg", kDisableJpegHelp),
    text_def("format", "json"),
    output_opt(false),
};

constexpr std::array kBundle = {
    pos_paths("members"),
    output_opt(true),
};

constexpr std::array kFontLink = {
    pos_paths("apps"),
    path_req("output_dir"),
    excl_path("catalog", "materialize"),
    excl_path("materialize", "catalog"),
    path_opt("report"),
};

constexpr std::array kPack = {
    pos_paths("scenes"),
    path_opt("components_dir", kComponentsDirHelp),
    text_def("pixel_format", "rgb565"),
    output_opt(false),
    path_opt("profile", kProfileHelp),
    text_opt("platform_soc", kPlatformSocHelp),
    sw("psram", kPsramHelp),
    sw("software_jpeg", kSoftwareJpegHelp),
    sw("hardware_jpeg", kHardwareJpegHelp),
    sw("vxa", kVxaHelp),
    sw("dma2d", kDma2dHelp),
    u32_opt("image_cache_bytes", kImageCacheHelp),
    sw("disable_jpeg", kDisableJpegHelp),
    path_opt("gen_dir", "Directory for generated headers and intermediates"),
    path_opt("depfile", "Write build dependencies for JSON-referenced assets"),
    path_opt("api_header", "Write one application-facing bundle header"),
    text_def("symbol", "bundle", "C symbol prefix for --api-header"),
    text_opt("dynamic_font_symbol", "Embedded dynamic TTF/OTF symbol prefix"),
    sw("default_disable_image_cache", "Generated config disables image cache"),
    sw("debug", kDebugHelp),
    sw("deployable", kDeployableHelp),
    sw("no_occlusion_cull", kNoOcclusionHelp),
    sw("no_background_fill_cull", kNoBackgroundHelp),
    sw("no_rect_merge", kNoRectMergeHelp),
    sw("no_static_bake", kNoStaticBakeHelp),
};

// The rows of pack; five target options carry no help text here.
constexpr std::array kCompile = {
    pos_paths("scenes"),
    path_opt("components_dir", kComponentsDirHelp),
    text_def("pixel_format", "rgb565"),
    output_opt(false),
    path_opt("profile", kProfileHelp),
    text_opt("platform_soc", kPlatformSocHelp),
    sw("psram"),
    sw("software_jpeg", kSoftwareJpegHelp),
    sw("hardware_jpeg"),
    sw("vxa"),
    sw("dma2d"),
    u32_opt("image_cache_bytes"),
    sw("disable_jpeg", kDisableJpegHelp),
    path_opt("gen_dir", "Directory for generated headers and intermediates"),
    path_opt("depfile", "Write build dependencies for JSON-referenced assets"),
    path_opt("api_header", "Write one application-facing bundle header"),
    text_def("symbol", "bundle", "C symbol prefix for --api-header"),
    text_opt("dynamic_font_symbol", "Embedded dynamic TTF/OTF symbol prefix"),
    sw("default_disable_image_cache", "Generated config disables image cache"),
    sw("debug", kDebugHelp),
    sw("deployable", kDeployableHelp),
    sw("no_occlusion_cull", kNoOcclusionHelp),
    sw("no_background_fill_cull", kNoBackgroundHelp),
    sw("no_rect_merge", kNoRectMergeHelp),
    sw("no_static_bake", kNoStaticBakeHelp),
};

constexpr std::array kBuild = {
    pos_path("scene"),
    path_opt("components_dir", kComponentsDirHelp),
    text_def("pixel_format", "rgb565"),
    output_opt(false),
    path_opt("profile", kProfileHelp),
    text_opt("platform_soc", kPlatformSocHelp),
    sw("psram"),
    sw("software_jpeg", kSoftwareJpegHelp),
    sw("hardware_jpeg"),
    sw("vxa"),
    sw("dma2d"),
    u32_opt("image_cache_bytes"),
    sw("disable_jpeg", kDisableJpegHelp),
    u16_def("scene_id", "0", "Scene id stored in SCENE_META"),
    sw("debug", kDebugHelp),
    sw("deployable", kDeployableHelp),
    path_opt("bundle", "Additional QENB bundle output"),
    sw("no_occlusion_cull", kNoOcclusionHelp),
    sw("no_background_fill_cull", kNoBackgroundHelp),
    sw("no_rect_merge", kNoRectMergeHelp),
    sw("no_static_bake", kNoStaticBakeHelp),
};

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

constexpr std::array kCards = {
    pos_text_opt("widget"),
    text_def("format", "json"),
    output_opt(false),
};

constexpr std::array kSlotLimits = {
    slot_def("list_max_slots", "32", "Target recycled-row slot capacity"),
    slot_def("list_text_slots", "4", "Target dynamic-text slots per recycled row"),
    slot_def("instance_states_per_slot", "8", "Target state slots per template instance"),
    slot_def("max_dynamic_image_targets", "32", "Target simultaneous runtime image target limit"),
    slot_def("max_font_packs", "32", "Maximum distinct (font, size) packs in a scene or linked bundle"),
};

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

const std::array<SubcommandSpec, kSubcommandCount> kSubcommands = {{
    {"assets", "Export preprocessed external images/animation frames and a typed header", kAssets},
    {"compatibility", "Report the compiler/runtime compatibility contract as JSON", {}},
    {"doctor", "Print compiler contract, sidecar commands, and optional scene inventory", kDoctor},
    {"diagnose", "Emit structured diagnostics for scene files", kDiagnose, true, false},
    {"bundle", "Package existing QSB/QRB/QFB members into a QENB bundle", kBundle},
    {"font-link", "Externalize and materialize shared font catalog members", kFontLink},
    {"pack", "Compile multiple scenes into a single QENB bundle", kPack, true, true},
    {"compile", "Compile one scene, or link multiple scenes through a shared resource registry", kCompile, true,
     true},
    {"build", "Compile a single scene to QSB + resources", kBuild, true, true},
    {"svg-info", "Inspect SVG compatibility, named parts, bounds and cache estimates", kSvgInfo},
    {"schema", "Export widget schema", kSchema},
    {"analyze", "Analyze scene authoring constructs and their references", kAnalyze},
    {"docs", "Generate authoring reference documentation", kDocs},
    {"inventory", "Component/composite/tech-debt inventory report", kInventory},
    {"cards", "Compact widget cards for agent authoring", kCards},
    {"daemon", "Start stdio JSON-lines daemon for editor integration", {}},
}};

}  // namespace

std::span<const SubcommandSpec> subcommand_specs() noexcept { return kSubcommands; }
std::span<const ArgSpec> slot_limit_specs() noexcept { return kSlotLimits; }
std::span<const ArgSpec> project_requirement_specs() noexcept { return kProjectRequirements; }

std::string long_name(std::string_view id) {
    std::string out = "--";
    for (const char c : id) out.push_back(c == '_' ? '-' : c);
    return out;
}

std::string value_name(std::string_view id) {
    std::string out;
    for (const char c : id) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return out;
}

std::string display_name(const ArgSpec& spec) {
    if (spec.positional) {
        if (spec.kind == ArgKind::PathList) return "[" + value_name(spec.id) + "]...";
        if (spec.required) return "<" + value_name(spec.id) + ">";
        return "[" + value_name(spec.id) + "]";
    }
    if (spec.kind == ArgKind::Switch) return long_name(spec.id);
    return long_name(spec.id) + " <" + value_name(spec.id) + ">";
}

const SubcommandSpec* find_subcommand(std::string_view name) noexcept {
    for (const SubcommandSpec& s : kSubcommands)
        if (s.name == name) return &s;
    return nullptr;
}

const ArgSpec* find_arg(const SubcommandSpec& sub, std::string_view id) noexcept {
    const ArgSpec* found = nullptr;
    for_each_arg(sub, [&](const ArgSpec& a) {
        if (found == nullptr && a.id == id) found = &a;
    });
    return found;
}

const ArgSpec* find_long_option(const SubcommandSpec& sub, std::string_view long_option) {
    const ArgSpec* found = nullptr;
    for_each_arg(sub, [&](const ArgSpec& a) {
        if (found == nullptr && !a.positional && long_name(a.id).substr(2) == long_option) found = &a;
    });
    return found;
}

}  // namespace qenc::cli
