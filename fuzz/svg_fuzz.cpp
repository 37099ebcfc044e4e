// Fuzzes the SVG reader and what runs on its trees: parse, selection of the
// canvas and of the first few ids, the vector encoder (whose payload must
// read back), the inspection entries and the rasteriser. Every step may
// refuse the input; none may crash, hang or blow up memory.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vector/encode.hpp"
#include "vector/inspect.hpp"
#include "vector/prescan.hpp"
#include "vector/qsv.hpp"
#include "vector/render.hpp"
#include "vector/selection.hpp"

namespace {

// Larger inputs only slow the runs down; the parser's own limits are
// exercised by repetition within this size.
constexpr std::size_t kMaxInput = 64 * 1024;
// Ids beyond the first few add run time but little coverage.
constexpr std::size_t kMaxIds = 4;
constexpr std::uint32_t kCanvasSide = 32;

[[noreturn]] void mismatch(const char* what, std::string_view detail) {
    std::fprintf(stderr, "svg fuzz mismatch: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check_payload(std::span<const std::uint8_t> payload) {
    const auto decoded = qenc::vector::decode_payload(payload);
    if (!decoded) mismatch("encoder output does not decode", decoded.error().message);
    const auto read = qenc::vector::read_payload(payload);
    if (!read) mismatch("encoder output does not read", read.error().message);
    const std::size_t records = read->version == qenc::vector::kMorphVersion ? read->morph_paths.size()
                                                                              : read->paths.size();
    if (records != decoded->records.size()) mismatch("record counts differ", "");
    if (read->version != qenc::vector::kPlainVersion) mismatch("encoder wrote a morph payload", "");
}

void encode_selection(const std::filesystem::path& path, const qenc::vector::svg::Tree& tree,
                      std::optional<std::string_view> id) {
    const auto selection = qenc::vector::find_element(path, tree, id);
    if (!selection) return;
    const auto encoded = qenc::vector::encode_vector_image(path, tree, id, *selection, std::nullopt);
    if (!encoded) return;
    if (encoded->raw_size != encoded->data.size()) mismatch("raw size differs from the payload", "");
    check_payload(encoded->data);
}

void render_small(const qenc::vector::svg::Tree& tree) {
    auto canvas = qenc::vector::RenderCanvas::create(kCanvasSide, kCanvasSide);
    if (!canvas) mismatch("32x32 canvas refused", "");
    qenc::vector::svg::Transform fit;
    const float w = tree.width();
    const float h = tree.height();
    if (std::isfinite(w) && std::isfinite(h) && w > 0.0f && h > 0.0f) {
        fit = qenc::vector::svg::Transform::scale(static_cast<float>(kCanvasSide) / w,
                                                  static_cast<float>(kCanvasSide) / h);
    }
    const auto before = canvas->pixels;
    const auto drawn = qenc::vector::render_tree(tree, fit, *canvas);
    if (canvas->pixels.size() != std::size_t{kCanvasSide} * kCanvasSide * 4) mismatch("canvas resized", "");
    if (!drawn && canvas->pixels != before) mismatch("failed render changed the canvas", drawn.error().message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path path = "fuzz.svg";

    auto tree = qenc::vector::parse_svg_source(path, text);
    if (!tree) {
        if (tree.error().message.empty()) mismatch("empty parse error", text);
        return 0;
    }

    encode_selection(path, *tree, std::nullopt);
    std::vector<std::string> ids;
    bool truncated = false;
    qenc::vector::collect_inspect_elements(tree->root(), ids, truncated);
    if (ids.size() > qenc::vector::kInspectElementLimit) mismatch("too many ids collected", "");
    ids.resize(std::min(ids.size(), kMaxIds));
    for (const std::string& id : ids) encode_selection(path, *tree, id);

    // The report entry for the canvas; reading the whole report needs a file.
    const nlohmann::json entry = qenc::vector::inspect_element(path, *tree, std::nullopt);
    if (!entry.contains("supported")) mismatch("inspect entry without supported", "");

    render_small(*tree);
    return 0;
}
