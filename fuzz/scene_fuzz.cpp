// Fuzzes scene text, the input authors write most: through the build core,
// through the lint alone (what the editor service reports at schema level),
// and through `qenc diagnose`'s per-scene road (lint, then a real build),
// once as it is and once with a components folder merged in. The scene sits
// in a folder holding the example's pictures and font, so that texts naming
// them reach the image and font code.
//
// Every step may refuse the text; none may crash, hang or blow up memory, and
// the answers must agree: a text the lint refuses does not build, diagnose
// reports an error exactly when the build fails, and a merge that fails
// reports its one error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/crc32.hpp"
#include "diagnostics/diagnostics.hpp"
#include "fuzz_temp.hpp"
#include "headers/scene_headers.hpp"
#include "main/diagnose_cmd.hpp"
#include "profile/profile.hpp"
#include "project/components.hpp"
#include "lint/lint.hpp"
#include "scene_fixture.hpp"
#include "scene/mod/build.hpp"

namespace {

using qenc::diagnostics::Diagnostic;
using qenc::diagnostics::Severity;
using List = std::vector<Diagnostic>;

// Scenes larger than this add run time, not coverage.
constexpr std::size_t kMaxInput = 64 * 1024;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "scene fuzz mismatch: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

const qenc::fuzz::TempFolder& folder() {
    static const qenc::fuzz::TempFolder dir("scene");
    return dir;
}

const qenc::profile::Profile& profile() {
    static const qenc::profile::Profile host = qenc::profile::Profile::default_host(qenc::profile::PixelFormat::Rgb565);
    return host;
}

// Every diagnostic is named and worded, and the list writes as the JSON
// array `diagnose` prints, one element per diagnostic.
void check_list(const List& list, const char* road) {
    for (const Diagnostic& d : list) {
        if (!d.code.starts_with("QENC-") || d.message.empty()) fail(road, d.code + ": " + d.message);
    }
    std::string written;
    qenc::diagnostics::write_diagnostics_pretty(written, list);
    const auto back = nlohmann::json::parse(written, nullptr, false);
    if (!back.is_array() || back.size() != list.size()) fail("diagnostics do not write as an array", written);
}

List diagnose(const std::filesystem::path& scene, bool with_components) {
    qenc::lower::SlotLimits limits;
    std::optional<qenc::cli::Path> components;
    if (with_components) components = folder().path() / "components";
    const qenc::cli::Path scenes[] = {scene};
    const qenc::cli::DiagnoseContext context{scenes, profile(), limits, components, {}};
    return qenc::cli::diagnose_one_scene(scene, context);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    qenc::fuzz::write_scene_fixture(folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path scene = folder().write("scene.json", text);

    const List lint = qenc::project::diagnose_scene_core(text, scene);
    check_list(lint, "lint");

    // As `qenc build` runs it: a scene whose headers cannot be generated fails.
    qenc::scene::BuildOptions options;
    options.check_output = qenc::codegen::check_scene_headers;
    const auto built = qenc::scene::build_scene_core(text, scene, profile(), options, 1);
    if (built) {
        if (qenc::diagnostics::has_error(lint)) fail("a scene the lint refuses builds");
        if (built->qsb.size() < 4 || std::string_view(reinterpret_cast<const char*>(built->qsb.data()), 4) != "QSB1")
            fail("scene binary without its magic");
        if (built->content_id != qenc::crc32::of(text)) fail("content id is not the text's CRC-32");
        if (qenc::diagnostics::has_error(built->warnings)) fail("a successful build carries an error");
        check_list(built->warnings, "build warnings");
    } else {
        if (!qenc::diagnostics::has_error(built.error())) fail("a failed build reports no error");
        check_list(built.error(), "build");
    }

    const List plain = diagnose(scene, false);
    check_list(plain, "diagnose");
    if (qenc::diagnostics::has_error(plain) == built.has_value()) fail("diagnose and the build disagree");

    const auto merge = qenc::project::merge_components_into_scene(text, scene, folder().path() / "components");
    if (!merge && (merge.error().size() != 1 || !qenc::diagnostics::has_error(merge.error())))
        fail("a failed merge does not report one error");
    const List merged = diagnose(scene, true);
    check_list(merged, "diagnose with components");
    return 0;
}
