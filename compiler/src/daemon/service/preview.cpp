/*
 * Compiles scenes for preview and answers with the bundle, its API document and the diagnostics. A
 * single preview takes its scene from the request text, the text held by a project, or the file,
 * in that order, and all three end in preview_success or compile_failure. These two share the last
 * good preview kept in the service. The project preview instead works through a project's dirty
 * screens and neither reads nor changes that kept preview.
 */
#include "daemon/service/preview.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "daemon/agent/api.hpp"
#include "core/files.hpp"
#include "daemon/service/deliver.hpp"
#include "diagnostics/diagnostics.hpp"
#include "daemon/service/params.hpp"
#include "scene/pack/pack.hpp"

namespace qenc::daemon {

namespace {

using Result = std::expected<json::Value, ServiceError>;

json::Value changed_bundle() {
    json::Value changed = json::Value::array();
    changed.push_back("bundle");
    return changed;
}

// A scene that does not compile is answered with the last good preview, so
// the editor can keep showing it, marked stale.
json::Value compile_failure(const QenService& service, const helpers::Diagnostics& diagnostics) {
    // A failed compile is a normal reply with diagnostics, not a ServiceError. The kept bundle is
    // sent as Base64 even if streaming was asked for, so "binary" is null here. With nothing kept,
    // "stale" is false and there is no reason.
    json::Value result = json::Value::object();
    const bool stale = service.last_preview_base64.has_value();
    result["apiJson"] = service.last_preview_api.value_or(json::Value(nullptr));
    put_delivery(result, BinaryDelivery{.base64 = service.last_preview_base64});
    result["changed"] = json::Value::array();
    result["diagnostics"] = diagnostics::to_value(diagnostics);
    result["stale"] = stale;
    result["staleReason"] = stale ? json::Value("compile_failed") : json::Value(nullptr);
    return result;
}

json::Value no_scene_result() {
    json::Value result = json::Value::object();
    put_delivery(result, BinaryDelivery{});
    result["changed"] = json::Value::array();
    const diagnostics::Diagnostic missing =
        diagnostics::Diagnostic::error("QENC-RS-PREVIEW-INPUT", "preview requires scene text or a scene path");
    result["diagnostics"] = diagnostics::to_value(std::span(&missing, 1));
    result["stale"] = false;
    return result;
}

// Delivers a compiled preview, keeps it (or forgets the last one when the
// bundle was asked for on a descriptor) and answers with it.
json::Value preview_success(QenService& service, const json::Value& params, std::span<const std::uint8_t> bundle,
                            json::Value document, const helpers::Diagnostics& warnings) {
    BinaryDelivery delivery = deliver_binary(bundle, params, service.streams);
    // The request decides this, not the outcome: the kept preview is dropped even when streaming
    // fell back to Base64. A later compile failure then reports no stale bundle instead of one
    // older than what the editor last received.
    if (streaming_asked(params)) {
        service.last_preview_base64.reset();
        service.last_preview_api.reset();
    } else {
        service.last_preview_base64 = delivery.base64 ? *delivery.base64 : base64_encode(bundle);
        // This has to be a copy, because the document is moved into the reply below.
        service.last_preview_api = document;
    }
    json::Value result = json::Value::object();
    result["apiJson"] = std::move(document);
    put_delivery(result, delivery);
    result["changed"] = changed_bundle();
    result["diagnostics"] = diagnostics::to_value(warnings);
    result["stale"] = false;
    return result;
}

// Builds from text in memory; without a path the scene gets an empty file name. Compile errors
// become a reply through compile_failure, while a failure to form the bundle is returned as a
// ServiceError. The dirty mark is cleared only after a successful preview, so a scene that fails
// stays dirty.
Result text_road(QenService& service, const json::Value& params, const ServiceTarget& target, std::string_view text,
                 const std::optional<std::string>& path) {
    const std::filesystem::path file = path ? std::filesystem::path(*path) : std::filesystem::path();
    auto built = scene::build_scene_text_with_opts(text, file, target.profile, build_options(target));
    if (!built) return compile_failure(service, built.error());
    auto bundle = scene_output_set(*built);
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    json::Value document = agent::bundle_api_document(std::span(&*built, 1), *bundle);
    json::Value result = preview_success(service, params, *bundle, std::move(document), built->warnings);
    // The path as given: an editor that previews what it holds marks that
    // screen as seen in every project.
    if (path) {
        for (auto& [root, project] : service.projects) project.dirty.erase(file);
    }
    return result;
}

// Reads the scene from disk through the packer. No dirty set is touched, because the text a
// project holds was not what got previewed.
Result file_road(QenService& service, const json::Value& params, const ServiceTarget& target,
                 const std::filesystem::path& path) {
    auto packed = scene::pack_scene_files_with_deployable_opts(std::span(&path, 1), target.profile,
                                                               scene::PackOptions{build_options(target)});
    if (!packed) return compile_failure(service, packed.error());
    json::Value document = agent::bundle_api_document(packed->outputs, packed->bundle);
    return preview_success(service, params, packed->bundle, std::move(document), packed->warnings);
}

// The text an open project holds for the screen, when there is one.
const std::string* held_screen(const QenService& service, const std::string& root, const std::string& path) {
    // Projects and screens are both looked up by canonical path, so a relative spelling of either
    // still finds the held text.
    const auto project = service.projects.find(canonical_path(root));
    if (project == service.projects.end()) return nullptr;
    const auto screen = project->second.screens.find(canonical_path(path));
    return screen == project->second.screens.end() ? nullptr : &screen->second;
}

// One screen of a project preview, made before any is delivered.
struct ScreenPreview {
    // For a build that failed, bundle stays empty and document stays null; build then holds the
    // diagnostics.
    std::filesystem::path path;
    scene::BuildResult build;
    std::vector<std::uint8_t> bundle;
    json::Value document;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, ServiceError> scene_output_set(const scene::BuildOutput& build) {
    auto bundle = scene::single_scene_bundle(build, std::nullopt);
    if (!bundle) return std::unexpected(ServiceError::binary(std::move(bundle.error().message)));
    return std::move(*bundle);
}

// The target is checked first, so a bad pixelFormat fails even when no scene is given. A root
// without a path has no effect, and a root with a path that no open project holds falls through to
// the file.
std::expected<json::Value, ServiceError> handle_compile_preview(QenService& service, const json::Value& params) {
    auto target = service_target(params);
    if (!target) return std::unexpected(std::move(target.error()));
    const auto path = optional_str_param(params, "path");
    if (const auto text = optional_str_param(params, "text")) return text_road(service, params, *target, *text, path);
    if (const auto root = optional_str_param(params, "root"); root && path) {
        // Only dirty sets change on the way, so the held text stays valid.
        if (const std::string* held = held_screen(service, *root, *path)) {
            return text_road(service, params, *target, *held, path);
        }
    }
    if (path) return file_road(service, params, *target, *path);
    return no_scene_result();
}

// Works in two passes. The first builds each dirty screen and forms its bundle, changing no state;
// the second delivers the bundles, fills the reply and clears dirty marks.
std::expected<json::Value, ServiceError> handle_compile_preview_project(QenService& service,
                                                                        const json::Value& params) {
    auto target = service_target(params);
    if (!target) return std::unexpected(std::move(target.error()));
    auto root = required_str_param(params, "root");
    if (!root) return std::unexpected(std::move(root.error()));

    json::Value result = json::Value::object();
    result["changed"] = json::Value::array();
    result["screens"] = json::Value::array();
    const auto found = service.projects.find(canonical_path(*root));
    // An unknown root is not an error: the answer has empty lists, and only this answer has a
    // top-level "diagnostics" field.
    if (found == service.projects.end()) {
        result["diagnostics"] = json::Value::array();
        return result;
    }
    ProjectState& project = found->second;

    // Every bundle is made before any is delivered: a failure part-way must
    // not leave bundles on the descriptor that no entry describes.
    std::vector<ScreenPreview> previews;
    const std::vector<std::filesystem::path> dirty(project.dirty.begin(), project.dirty.end());
    for (const std::filesystem::path& path : dirty) {
        const auto held = project.screens.find(path);
        // A dirty path without held text gets no entry in the reply and keeps its mark.
        if (held == project.screens.end()) continue;
        ScreenPreview preview{path, scene::build_scene_text_with_opts(held->second, path, target->profile,
                                                                      build_options(*target)),
                              {}, nullptr};
        if (preview.build) {
            auto bundle = scene_output_set(*preview.build);
            // This ends the whole request, unlike a scene that does not compile, which just gets
            // its own entry. No bundle has been sent and no mark cleared at this point, so the
            // same request can be repeated.
            if (!bundle) return std::unexpected(std::move(bundle.error()));
            preview.bundle = std::move(*bundle);
            preview.document = agent::bundle_api_document(std::span(&*preview.build, 1), preview.bundle);
        }
        previews.push_back(std::move(preview));
    }

    // Entries appear in the order their bundles are written, and a reader of the descriptor
    // depends on that. With lengths 100 and 40, the first 100 bytes belong to the first streamed
    // entry and the next 40 to the second.
    for (ScreenPreview& preview : previews) {
        json::Value entry = json::Value::object();
        entry["path"] = files::display_path(preview.path);
        if (!preview.build) {
            // The screen is not removed from the dirty set, so the next project preview tries it
            // again.
            put_delivery(entry, BinaryDelivery{});
            entry["diagnostics"] = diagnostics::to_value(preview.build.error());
            entry["name"] = nullptr;
        } else {
            // If a write breaks off after 10 bytes, this entry gets "binary" false, "binaryLength"
            // 10 and the full bundle as Base64. The descriptor is then marked spoiled, and the
            // remaining screens of this loop arrive as Base64 too.
            put_delivery(entry, deliver_binary(preview.bundle, params, service.streams));
            entry["apiJson"] = std::move(preview.document);
            entry["diagnostics"] = diagnostics::to_value(preview.build->warnings);
            entry["name"] = preview.build->stem;
            result["changed"].push_back(preview.build->stem);
            // The mark goes once the bundle is in the reply or on the descriptor, so a second call
            // without new edits skips this screen.
            project.dirty.erase(preview.path);
        }
        result["screens"].push_back(std::move(entry));
    }
    return result;
}

}  // namespace qenc::daemon
