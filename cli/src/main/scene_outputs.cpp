/*
 * Gathers what one built scene produces into the caller's OutputFiles and reports its warnings on
 * standard error. add_scene_outputs generates the headers first, then adds the binary, resources
 * and descriptor, and last the documents derived from the same build. The bind map is computed
 * once for the manifest, and its warnings pass the same severity test that print_warnings applies.
 */
#include "main/scene_outputs.hpp"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon/agent/api.hpp"
#include "headers/scene_headers.hpp"
#include "reports/manifest.hpp"
#include "reports/plan.hpp"
#include "core/files.hpp"

namespace qenc::cli {

namespace {

// The plan's file name: the source's last component when it is UTF-8 text.
std::string source_file_name(const std::filesystem::path& source) {
    // "ui/home.json" gives "home.json". A path ending in a separator has an empty last component,
    // and a name that display_path would alter is not plain text; both fall back to "scene.json".
    const std::string name = source.filename().string();
    if (name.empty() || files::display_path(name) != name) return "scene.json";
    return name;
}

void add_resources(OutputFiles& out, const scene::BuildOutput& build, const std::filesystem::path& dir,
                   std::string_view stem) {
    // Advances for fonts only, so other resources between them leave no gaps: with stem "home",
    // two .qfb members become home_font0.qfb and home_font1.qfb.
    std::uint64_t fonts = 0;
    for (const scene::CompiledResource& resource : build.resources) {
        const std::string_view member = resource.name;
        std::string name;
        if (member.size() >= 4 && member.ends_with(".qrb")) {
            name = fmt::format("{}.qrb", stem);
        } else if (member.ends_with(".qfb")) {
            name = fmt::format("{}_font{}.qfb", stem, fonts++);
        } else {
            name = std::string(member);
        }
        out.add_view(dir / name, resource.bytes);
    }
}

}  // namespace

std::expected<codegen::SceneHeaders, DriverError> add_scene_outputs(
    OutputFiles& out, const scene::BuildOutput& build, const std::vector<std::uint8_t>* qmd,
    const std::filesystem::path& dir, const profile::Profile& profile, const std::filesystem::path& source,
    std::string_view stem) {
    auto headers = codegen::build_scene_headers(build, stem);
    // Leaves before the first add, so a failure here keeps `out` as it was.
    if (!headers) return failed(headers.error());
    const std::map<std::string, std::uint16_t> binds = codegen::public_binds(build);

    const std::filesystem::path qsb = dir / fmt::format("{}.qsb", stem);
    out.add_view(qsb, build.qsb);
    add_resources(out, build, dir, stem);
    if (qmd != nullptr) out.add_view(dir / fmt::format("{}.qmd", stem), *qmd);

    // The slots are positional: binds, actions, objects, templates. They hold what out.add
    // returns, because the generated strings themselves are moved away.
    codegen::SceneHeaders texts;
    texts[0] = out.add(dir / fmt::format("{}_binds.h", stem), std::move(headers->binds));
    texts[1] = out.add(dir / fmt::format("{}_actions.h", stem), std::move(headers->actions));
    texts[2] = out.add(dir / fmt::format("{}_objects.h", stem), std::move(headers->objects));
    texts[3] = out.add(dir / fmt::format("{}_templates.h", stem), std::move(headers->templates));

    // The manifest's output list names the .qsb file alone; resources are passed to manifest_text
    // separately.
    const codegen::ManifestOutput listed[] = {{"qsb", qsb, build.qsb.size()}};
    std::vector<std::string> warnings;
    for (const diagnostics::Diagnostic& d : build.warnings) {
        if (d.severity == diagnostics::Severity::Warning) warnings.push_back(d.message);
    }
    out.add(dir / fmt::format("{}.manifest.md", stem),
            codegen::manifest_text(build.screen, files::display_path(source), profile, build, binds, build.actions,
                                   listed, build.content_id, build.templates, build.resources, warnings));
    // The plan receives only the source's file name, while the manifest above receives its whole
    // display path.
    out.add(dir / fmt::format("{}.execution.json", stem),
            codegen::execution_plan_text(build.screen, source_file_name(source), profile, build.content_id,
                                         build.requirements, build.resources));
    // The API generator takes a span of builds, so the single build is wrapped as a span of length
    // one.
    out.add(dir / fmt::format("{}.api.json", stem),
            agent::json_document_text(agent::scene_api_document(std::span(&build, 1))));
    return texts;
}

void print_warnings(std::span<const diagnostics::Diagnostic> diagnostics) {
    std::vector<diagnostics::Diagnostic> warnings;
    for (const diagnostics::Diagnostic& d : diagnostics) {
        if (d.severity == diagnostics::Severity::Warning) warnings.push_back(d);
    }
    // Returning here keeps standard error silent instead of printing an empty array. A single
    // warning is still printed as an array of one.
    if (warnings.empty()) return;
    const std::string text = pretty_json_bytes(warnings) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace qenc::cli
