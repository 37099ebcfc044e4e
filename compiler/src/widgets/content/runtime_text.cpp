/*
 * Lays out an object's initial text for its box and returns the fields of the command that draws
 * it, leaving the push to the caller. The font key leads to a built pack, the pack's metrics
 * decide whether a multi-line text is acceptable, and only then are glyphs placed and stored in
 * the shared resource state. An empty optional means there is nothing to draw, while an unexpected
 * value carries an internal or resource error up.
 */
#include "widgets/content/runtime_text.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lowering/helpers/fields.hpp"
#include "lowering/helpers/text.hpp"
#include "widgets/content/text_lines.hpp"

namespace qenc::content {

namespace {

// The box sides as the runtime computes them: 16-bit and wrapping.
std::int32_t side16(std::int16_t from, std::int16_t to) {
    // Subtracting as unsigned keeps the wrap well defined: from -20000 to 20000 the difference
    // 40000 comes back as -25536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(to) -
                                                                static_cast<std::uint16_t>(from)));
}

}  // namespace

std::expected<std::optional<scene::ir::DrawGlyphRun>, context::ContextError> lower_runtime_text(
    context::ResourceContext& res, const json::Value& scene, const json::Value& object,
    const helpers::SceneFile& file, const scene::ir::Box& box, std::uint32_t color, std::uint8_t opacity,
    std::optional<std::uint16_t> state, std::size_t index, helpers::Diagnostics& out) {
    const json::Value* text_value = json::member(object, "text");
    if (text_value == nullptr || !text_value->is_string()) return std::nullopt;
    const std::string& text = text_value->get_ref<const std::string&>();

    // The font pass reports a missing font; nothing is said twice here.
    helpers::Diagnostics ignored;
    const auto key = helpers::resolve_object_font(scene, object, index, file, res.paths(), ignored);
    if (!key) return std::nullopt;
    const font::FontPack* pack = res.fonts().find_pack(*key);
    if (pack == nullptr) {
        return std::unexpected(context::ContextError::internal(
            fmt::format("font {} @{}px has no built pack for runtime text", key->path.string(), key->size_px)));
    }

    const std::uint8_t align = helpers::read_text_align(object);
    const std::int32_t width = side16(box.x1, box.x2);
    const std::int32_t height = side16(box.y1, box.y2);
    const json::Value* overflow = json::member(object, "overflow");
    // Any other value, or none, counts as clipping.
    const bool ellipsis = overflow != nullptr && overflow->is_string() && *overflow == "ellipsis";
    const std::int32_t line = std::int32_t{pack->ascent} - std::int32_t{pack->descent};
    // An ascent of 20 and a descent of -5 give a line of 25 and a minimum height of 50. The floor
    // of 2 matches `fit_text_lines`, which treats a line height below 1 as 1.
    const std::int32_t min_h = line >= 2 ? 2 * line : 2;

    // A lone carriage return counts too, since `fit_text_lines` turns it into a line feed.
    const bool multi_line = text.find_first_of("\n\r") != std::string::npos;
    // These conditions mirror the paragraph test in `fit_text_lines`. A text with line breaks that
    // failed it would be laid out as a single line, with the breaks skipped.
    if (multi_line && (align != helpers::kAlignLeft || ellipsis || height < min_h)) {
        helpers::push_object_diagnostic(
            diagnostics::Diagnostic::error_with(
                "QENC-RS-TEXT-MULTILINE-BIND",
                fmt::format("runtime multiline text requires left alignment, clip overflow and h >= {} px", min_h)),
            fmt::format("$.objects[{}].text", index), "text", {index, out, file});
        return std::nullopt;
    }

    const auto glyphs = fit_text_lines(*pack, text, width, height, align, ellipsis);
    // The reference must exist before the run is interned, because the run is stored together with
    // it.
    const auto font_ref = res.font_resource_ref(*key);
    if (!font_ref) return std::unexpected(font_ref.error());
    // A full reference table or glyph pool leaves its capacity error in `res`.
    if (*font_ref == scene::ir::kNone16) return std::nullopt;
    const std::uint32_t run_off = res.intern_glyph_run(*font_ref, glyphs);
    if (run_off == context::kNoGlyphRun) return std::nullopt;
    // The glyph positions are relative to the box's corner, so the command carries the box along
    // with the run.
    return scene::ir::DrawGlyphRun{state, run_off, color, box, *font_ref, opacity};
}

}  // namespace qenc::content
