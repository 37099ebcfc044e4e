// The shaping context of a font pack, on HarfBuzz's OpenType shaper, called
// through the loaded text libraries.

#include <array>
#include <utility>

#include "core/num.hpp"
#include "font/library_functions.hpp"
#include "font/types.hpp"

namespace qenc::font {

namespace {

// Releases one HarfBuzz object through the library's own function.
template <class T>
struct Destroy {
    // Held per object because the function's address is known only once the library is loaded.
    // Null is fine for an empty owner: unique_ptr does not call its deleter on a null pointer.
    void (*destroy)(T*) = nullptr;
    void operator()(T* p) const noexcept { destroy(p); }
};

// Move assignment carries the deleter along with the pointer, which is how the empty members of
// State receive their destroy functions.
template <class T>
using Owned = std::unique_ptr<T, Destroy<T>>;

template <class T>
Owned<T> owned(T* p, void (*destroy)(T*)) noexcept {
    return Owned<T>(p, Destroy<T>{destroy});
}

// Ligatures off; kerning and every other default feature stay on.
std::array<hb_feature_t, 4> ligatures_off() noexcept {
    // A value of 0 turns a feature off, and the global start and end apply that to the whole
    // buffer rather than to a range of clusters.
    std::array<hb_feature_t, 4> features{};
    const hb_tag_t tags[] = {HB_TAG('l', 'i', 'g', 'a'), HB_TAG('c', 'l', 'i', 'g'), HB_TAG('d', 'l', 'i', 'g'),
                             HB_TAG('h', 'l', 'i', 'g')};
    for (std::size_t i = 0; i < features.size(); ++i) {
        features[i].tag = tags[i];
        features[i].value = 0;
        features[i].start = HB_FEATURE_GLOBAL_START;
        features[i].end = HB_FEATURE_GLOBAL_END;
    }
    return features;
}

}  // namespace

// Declared in this order so that the buffer and font are released before the
// face and the blob they read.
struct ShapingContext::State {
    Owned<hb_blob_t> blob;
    Owned<hb_face_t> face;
    Owned<hb_font_t> font;
    Owned<hb_buffer_t> buffer;
    std::array<hb_feature_t, 4> features = ligatures_off();
    // Factor from HarfBuzz position units to pixels, set together with the font's scale in
    // ensure_state.
    double px_per_unit = 1.0;
};

ShapingContext::ShapingContext() noexcept = default;

// Only stores its arguments. Nothing is parsed until the first shaping call, so unusable font data
// shows up there as an empty result.
ShapingContext::ShapingContext(std::shared_ptr<const TextLibraries> libraries, SharedBytes font_data,
                               std::uint16_t size_px, std::uint16_t units_per_em) noexcept
    : libraries_(std::move(libraries)),
      font_data_(std::move(font_data)),
      size_px_(size_px),
      units_per_em_(units_per_em) {}

// Defined here because deleting a State needs its full definition. state_ is the last member of
// the class and so is destroyed first, while the libraries and font bytes it depends on are still
// held.
ShapingContext::~ShapingContext() = default;

// state_ is left out of the list and starts null, so the copy builds its own on first use.
ShapingContext::ShapingContext(const ShapingContext& other) noexcept
    : libraries_(other.libraries_),
      font_data_(other.font_data_),
      size_px_(other.size_px_),
      units_per_em_(other.units_per_em_) {}

ShapingContext& ShapingContext::operator=(const ShapingContext& other) noexcept {
    // Self-assignment must keep the existing state. For any other source the state belongs to the
    // former font and size, so it is dropped and the next shaping call builds a new one.
    if (this != &other) {
        libraries_ = other.libraries_;
        font_data_ = other.font_data_;
        size_px_ = other.size_px_;
        units_per_em_ = other.units_per_em_;
        state_.reset();
    }
    return *this;
}

// The state can move along with its font bytes because moving a shared_ptr does not relocate the
// vector that the blob points into. The moved-from context has neither libraries nor data and
// shapes nothing.
ShapingContext::ShapingContext(ShapingContext&& other) noexcept = default;
ShapingContext& ShapingContext::operator=(ShapingContext&& other) noexcept = default;

// Returns the cached state or builds it. Construction happens in a local object that is stored
// only once complete, so a failed attempt leaves state_ null, frees the partial objects and is
// tried again on the next call.
ShapingContext::State* ShapingContext::ensure_state() {
    if (state_) return state_.get();
    if (!libraries_ || !font_data_ || font_data_->empty()) return nullptr;
    unsigned int length = 0;
    // HarfBuzz takes the blob length as unsigned int; a larger file is refused rather than cut
    // short.
    if (auto n = num::checked_narrow<unsigned int>(font_data_->size(), "font data length")) {
        length = *n;
    } else {
        return nullptr;
    }
    const HarfBuzzFunctions& hb = libraries_->hb;
    auto state = std::make_unique<State>();
    // The bytes stay alive with font_data_, which outlives the state.
    state->blob = owned(hb.hb_blob_create(reinterpret_cast<const char*>(font_data_->data()), length,
                                          HB_MEMORY_MODE_READONLY, nullptr, nullptr),
                        hb.hb_blob_destroy);
    state->face = owned(hb.hb_face_create(state->blob.get(), 0), hb.hb_face_destroy);
    state->font = owned(hb.hb_font_create(state->face.get()), hb.hb_font_destroy);
    state->buffer = owned(hb.hb_buffer_create(), hb.hb_buffer_destroy);
    // hb_buffer_create does not return null when memory runs out but an inert buffer, so failure
    // has to be asked for.
    if (!hb.hb_buffer_allocation_successful(state->buffer.get())) return nullptr;
    if (units_per_em_ > 0) {
        // Positions in font units of the pack's own em, so that pixels are
        // units x size / em, the same rule as the pack's metrics.
        hb.hb_font_set_scale(state->font.get(), units_per_em_, units_per_em_);
        // At 16 px and 1000 units per em the factor is 0.016, so an advance of 500 units becomes 8
        // pixels.
        state->px_per_unit = static_cast<double>(size_px_) / static_cast<double>(units_per_em_);
    } else {
        state->px_per_unit = 1.0;
    }
    state_ = std::move(state);
    return state_.get();
}

// Expects the buffer to hold just the text of this run. Shaping works in place and replaces those
// characters with glyphs, so the callers clear and refill the buffer each time.
std::vector<ShapedGlyph> ShapingContext::run(State& state) {
    const HarfBuzzFunctions& hb = libraries_->hb;
    hb_buffer_t* buffer = state.buffer.get();
    // Must follow the adding of text, which the guess reads, and precede hb_shape, which needs a
    // direction to be set.
    hb.hb_buffer_guess_segment_properties(buffer);
    hb.hb_shape(state.font.get(), buffer, state.features.data(), static_cast<unsigned int>(state.features.size()));
    // Filled in by the glyph info call. The position array has the same length, so its own count
    // is not requested.
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb.hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb.hb_buffer_get_glyph_positions(buffer, nullptr);
    std::vector<ShapedGlyph> out;
    if (info == nullptr || pos == nullptr) return out;
    out.reserve(count);
    const double k = state.px_per_unit;
    for (unsigned int i = 0; i < count; ++i) {
        ShapedGlyph g;
        // After shaping, the field named codepoint holds a font glyph id, no longer a character.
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
    // HarfBuzz takes text lengths as int. Text too long for that gives no glyphs at all, not a
    // truncated run.
    const auto length = num::checked_narrow<int>(text.size(), "text length");
    if (!length) return {};
    // The buffer is reused between calls and still holds the glyphs of the previous run; new text
    // would otherwise be added to them.
    libraries_->hb.hb_buffer_clear_contents(state->buffer.get());
    libraries_->hb.hb_buffer_add_utf8(state->buffer.get(), text.data(), *length, 0, *length);
    return run(*state);
}

std::vector<ShapedGlyph> ShapingContext::shape_codepoints(std::span<const char32_t> text) {
    State* state = ensure_state();
    if (state == nullptr || text.empty()) return {};
    const auto length = num::checked_narrow<int>(text.size(), "text length");
    if (!length) return {};
    libraries_->hb.hb_buffer_clear_contents(state->buffer.get());
    // Equal sizes let the code points be passed as they lie in memory, without a converted copy.
    static_assert(sizeof(char32_t) == sizeof(hb_codepoint_t));
    libraries_->hb.hb_buffer_add_codepoints(state->buffer.get(), reinterpret_cast<const hb_codepoint_t*>(text.data()),
                                            *length, 0, *length);
    return run(*state);
}

}  // namespace qenc::font
