#pragma once
// One scene build: the authored text in, the scene binary with its
// resources, the tables the code generators need, report figures and the
// runtime requirements out; or the diagnostics that stopped it. Every way of
// building a scene (a file, a text, a file with a components folder, the
// linked compile, the editor's preview) ends here. Nothing is printed or
// written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/object_props.hpp"
#include "frontend/origins.hpp"
#include "core/files.hpp"
#include "core/path_resolver.hpp"
#include "profile/profile.hpp"
#include "requirements/requirements.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/options.hpp"
#include "lowering/records/templates.hpp"
#include "lowering/records/resources.hpp"
#include "scene/mod/tiles.hpp"

namespace qenc::scene {

// The sizes and figures the build manifest reports, in its order.
struct ReportCounts {
    std::uint64_t commands = 0;
    std::uint64_t state_slots = 0;
    std::uint64_t binds = 0;
    std::uint64_t actions = 0;
    std::uint64_t hits = 0;
    std::uint64_t vis_groups = 0;
    std::uint64_t resource_refs = 0;
    std::uint64_t glyph_run_pool_bytes = 0;
    std::uint64_t text_defaults_pool_bytes = 0;
    std::uint64_t dead_objects_removed = 0;
    std::uint64_t zero_area_skipped = 0;  // always 0: such commands are never made
    std::uint64_t occluded = 0;
    std::uint64_t background_fills_removed = 0;
    std::uint64_t rects_merged = 0;
    std::uint32_t animation_players = 0;
    std::uint32_t animation_frame_bytes = 0;

    bool operator==(const ReportCounts&) const = default;
};

// What one successful build returns.
struct BuildOutput {
    std::uint16_t scene_id = 0;
    std::string screen;  // the scene's "screen", default "scene"
    std::string stem;    // identifier stem of `screen`: file and header names
    std::uint16_t screen_w = 0;
    std::uint16_t screen_h = 0;
    std::uint32_t content_id = 0;  // CRC-32 of the source text
    std::vector<std::uint8_t> qsb;
    std::vector<CompiledResource> resources;
    helpers::Diagnostics warnings;  // lint and frontend first, then lowering
    std::vector<lower::TemplateDef> templates;
    std::vector<codegen::ObjectProps> objects;
    std::map<std::string, std::uint16_t> binds;
    std::map<std::string, std::uint16_t> actions;
    std::uint64_t dynamic_image_targets = 0;
    std::uint64_t text_slots = 0;
    std::optional<std::string> static_bake;
    std::optional<TileSummary> tile_summary;
    ReportCounts report_counts;
    requirements::BundleRequirements requirements;
};

// What every build reads besides the text and the target profile.
struct BuildOptions {
    std::uint32_t scene_id = 0;  // 0..65535
    lower::LowerOptions lower;
    lower::SlotLimits limits;
    bool debug = false;
    // The resolver of the command or request the build is part of, so that
    // its other work finds the files the build resolved; without one the
    // build resolves with its own. Either way each file once per build.
    const files::PathResolver* paths = nullptr;
    // Whether a scene file may be one of the process's own streams
    // (/dev/stdin through a pipe): only for the paths a user gives the
    // command line, never for those a request names.
    files::Streams scene_streams = files::Streams::Refused;
    // What a layer above the build finds wrong with what it built (the names
    // of the C headers written beside it, which only that layer generates),
    // as scene diagnostics: any it returns end the build like its own
    // errors, given the scene file and placed in the text the same way.
    // Without one the build checks nothing more.
    std::function<std::vector<diagnostics::Diagnostic>(const BuildOutput&)> check_output;
};

using BuildResult = std::expected<BuildOutput, helpers::Diagnostics>;

// Lint, parse, frontend, screen settings, lowering, image capacity, format
// table, tile index, scene binary, requirements: in that order, stopping at
// the first phase with an error. `resource_id_base` is the scene's index in
// a linked compile << 16 | 1, else 1; the entry points below pass 1.
BuildResult build_scene_core(std::string_view text, const std::filesystem::path& path, const profile::Profile& profile,
                             const BuildOptions& options, std::uint32_t resource_id_base);
// The same after the lint, for a caller that has linted this very text with
// this path already: `lint` is what it found, none of it an error.
BuildResult build_linted_scene(std::string_view text, const std::filesystem::path& path, const profile::Profile& profile,
                               const BuildOptions& options, std::uint32_t resource_id_base, helpers::Diagnostics lint);

// The file's text built as it is; an unreadable file is one "QENC-RS-IO".
BuildResult build_scene_file_with_opts(const std::filesystem::path& path, const profile::Profile& profile,
                                       const BuildOptions& options);
// Text already held; `path` is what diagnostics name and where assets are found.
BuildResult build_scene_text_with_opts(std::string_view text, const std::filesystem::path& path,
                                       const profile::Profile& profile, const BuildOptions& options);
// The file's text with the components folder merged in; the merged text is
// what is built and checksummed.
BuildResult build_scene_file_with_components_opts(const std::filesystem::path& path,
                                                  const std::filesystem::path& components_dir,
                                                  const profile::Profile& profile, const BuildOptions& options);

// Points the object index of every component record (where a problem with
// its generated names is reported) through `to`; dropped where it leads
// nowhere.
void remap_object_indices(std::span<codegen::ObjectProps> objects, const frontend::ObjectIndexMap& to);

}  // namespace qenc::scene
