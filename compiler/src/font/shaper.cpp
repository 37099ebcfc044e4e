// The shaping context of a font pack, on HarfBuzz's OpenType shaper.

#include <hb-ot.h>
#include <hb.h>

#include <array>
#include <utility>

#include "core/num.hpp"
#include "font/types.hpp"

namespace qenc::font {

namespace {

struct BlobFree {
    void operator()(hb_blob_t* p) const noexcept { hb_blob_destroy(p); }
};
struct FaceFree {
    void operator()(hb_face_t* p) const noexcept { hb_face_destroy(p); }
};
struct FontFree {
    void operator()(hb_font_t* p) const noexcept { hb_font_destroy(p); }
};
struct BufferFree {
    void operator()(hb_buffer_t* p) const noexcept { hb_buffer_destroy(p); }
};

// Ligatures off; kerning and every other default feature stay on.
std::array<hb_feature_t, 4> ligatures_off() noexcept {
    std::array<hb_feature_t, 4> features{};
    const char* const tags[] = {"liga", "clig", "dlig", "hlig"};
    for (std::size_t i = 0; i < features.size(); ++i) {
        features[i].tag = hb_tag_from_string(tags[i], 4);
        features[i].value = 0;
        features[i].start = HB_FEATURE_GLOBAL_START;
        features[i].end = HB_FEATURE_GLOBAL_END;
    }
    return features;
}

}  // namespace

struct ShapingContext::State {
    std::unique_ptr<hb_blob_t, BlobFree> blob;
    std::unique_ptr<hb_face_t, FaceFree> face;
    std::unique_ptr<hb_font_t, FontFree> font;
    std::unique_ptr<hb_buffer_t, BufferFree> buffer;
    std::array<hb_feature_t, 4> features = ligatures_off();
    double px_per_unit = 1.0;
};

ShapingContext::ShapingContext() noexcept = default;

ShapingContext::ShapingContext(SharedBytes font_data, std::uint16_t size_px, std::uint16_t units_per_em) noexcept
    : font_data_(std::move(font_data)), size_px_(size_px), units_per_em_(units_per_em) {}

ShapingContext::~ShapingContext() = default;

ShapingContext::ShapingContext(const ShapingContext& other) noexcept
    : font_data_(other.font_data_), size_px_(other.size_px_), units_per_em_(other.units_per_em_) {}

ShapingContext& ShapingContext::operator=(const ShapingContext& other) noexcept {
    if (this != &other) {
        font_data_ = other.font_data_;
        size_px_ = other.size_px_;
        units_per_em_ = other.units_per_em_;
        state_.reset();
    }
    return *this;
}

ShapingContext::ShapingContext(ShapingContext&& other) noexcept = default;
ShapingContext& ShapingContext::operator=(ShapingContext&& other) noexcept = default;

ShapingContext::State* ShapingContext::ensure_state() {
    if (state_) return state_.get();
    if (!font_data_ || font_data_->empty()) return nullptr;
    unsigned int length = 0;
    if (auto n = num::checked_narrow<unsigned int>(font_data_->size(), "font data length")) {
        length = *n;
    } else {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    // The bytes stay alive with font_data_, which outlives the state.
    state->blob.reset(hb_blob_create(reinterpret_cast<const char*>(font_data_->data()), length,
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    state->face.reset(hb_face_create(state->blob.get(), 0));
    state->font.reset(hb_font_create(state->face.get()));
    state->buffer.reset(hb_buffer_create());
    if (!hb_buffer_allocation_successful(state->buffer.get())) return nullptr;
    if (units_per_em_ > 0) {
        // Positions in font units of the pack's own em, so that pixels are
        // units x size / em, the same rule as the pack's metrics.
        hb_font_set_scale(state->font.get(), units_per_em_, units_per_em_);
        state->px_per_unit = static_cast<double>(size_px_) / static_cast<double>(units_per_em_);
    } else {
        state->px_per_unit = 1.0;
    }
    state_ = std::move(state);
    return state_.get();
}

std::vector<ShapedGlyph> ShapingContext::run(State& state) {
    hb_buffer_t* buffer = state.buffer.get();
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(state.font.get(), buffer, state.features.data(), static_cast<unsigned int>(state.features.size()));
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    std::vector<ShapedGlyph> out;
    if (info == nullptr || pos == nullptr) return out;
    out.reserve(count);
    const double k = state.px_per_unit;
    for (unsigned int i = 0; i < count; ++i) {
        ShapedGlyph g;
        g.glyph_id = info[i].codepoint;
        g.cluster = info[i].cluster;
        g.x_advance = static_cast<double>(pos[i].x_advance) * k;
        g.y_advance = static_cast<double>(pos[i].y_advance) * k;
        g.x_offset = static_cast<double>(pos[i].x_offset) * k;
        g.y_offset = static_cast<double>(pos[i].y_offset) * k;
        out.push_back(g);
    }
    return out;
}

std::vector<ShapedGlyph> ShapingContext::shape_utf8(std::string_view text) {
    State* state = ensure_state();
    if (state == nullptr || text.empty()) return {};
    const auto length = num::checked_narrow<int>(text.size(), "text length");
    if (!length) return {};
    hb_buffer_clear_contents(state->buffer.get());
    hb_buffer_add_utf8(state->buffer.get(), text.data(), *length, 0, *length);
    return run(*state);
}

std::vector<ShapedGlyph> ShapingContext::shape_codepoints(std::span<const char32_t> text) {
    State* state = ensure_state();
    if (state == nullptr || text.empty()) return {};
    const auto length = num::checked_narrow<int>(text.size(), "text length");
    if (!length) return {};
    hb_buffer_clear_contents(state->buffer.get());
    static_assert(sizeof(char32_t) == sizeof(hb_codepoint_t));
    hb_buffer_add_codepoints(state->buffer.get(), reinterpret_cast<const hb_codepoint_t*>(text.data()), *length, 0,
                             *length);
    return run(*state);
}

}  // namespace qenc::font
