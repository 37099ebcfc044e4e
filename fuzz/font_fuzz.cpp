// Fuzzes the font compiler with the bytes of a user's font file: the face
// layer on its own, then the way scene compilation uses a font (packs built
// at two pixel sizes for the code points the font manager collects from a
// line of text), the font binary of each pack and the shaping of that line
// into a glyph run. Each step may refuse the font with an error; none may
// crash, hang or blow up memory, and what is built must hold together.
//
// The bytes go to the pack builder in memory, as the font manager hands it
// a file it has already read: no file is written per input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "font/face.hpp"
#include "font/libraries.hpp"
#include "font/manager.hpp"
#include "font/pack.hpp"
#include "font/qfb.hpp"
#include "font/shaping.hpp"
#include "font/types.hpp"
#include "format/layout.hpp"

namespace {

// Larger inputs only slow the runs down.
constexpr std::size_t kMaxInput = 256 * 1024;

// A small size and one whose glyphs may exceed the per-glyph bitmap cap.
constexpr std::uint16_t kSizes[] = {11, 40};

// Latin with a combining mark and a ligature, Arabic (joining forms) and
// Devanagari (reordering): shaping reaches glyphs no code point maps to.
constexpr std::string_view kText = "Afi g\u00e9 e\u0301 \uFB01 \u0644\u0627\u0644 \u0915\u094D\u0937\u093F";
// Characters probed directly on the face.
constexpr std::uint32_t kProbe[] = {0x20, 0x3F, 0x41, 0x67, 0xE9, 0x301, 0x627, 0x915, 0xF041, 0xFB01, 0x1F600};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "font fuzz mismatch: %s\n", what);
    std::abort();
}

void probe_face(const qenc::font::SharedBytes& bytes) {
    // Loaded once per process; every pack build below needs them too.
    const auto libraries = qenc::font::text_libraries();
    if (!libraries) fail("the text libraries cannot be loaded");
    auto face = qenc::font::FontFace::open(*libraries, bytes);
    if (!face) return;
    static_cast<void>(face->units_per_em());
    static_cast<void>(face->vertical_metrics());
    static_cast<void>(face->is_symbol_encoded());
    const std::uint32_t count = face->glyph_count();
    for (const std::uint32_t c : kProbe) {
        const std::uint32_t g = face->glyph_for(c);
        if (g != 0 && g >= count) fail("mapped glyph id beyond the glyph count");
        static_cast<void>(face->advance_units(g));
    }
    // Past the last glyph: an error or nothing, never a read out of bounds.
    static_cast<void>(face->advance_units(count));
    if (!face->set_pixel_size(kSizes[0])) return;
    for (const std::uint32_t g : {std::uint32_t{0}, face->glyph_for(0x41), count}) {
        const qenc::font::RenderedGlyph r = face->render(g);
        if (r.status == qenc::font::RenderedGlyph::Status::Image) {
            if (r.width == 0 || r.height == 0 || r.width > 255 || r.height > 255) fail("rendered size");
            if (r.coverage.size() != std::size_t{r.width} * r.height) fail("coverage size");
        } else if (!r.coverage.empty()) {
            fail("coverage without an image");
        }
    }
}

void check_pack(const qenc::font::FontPack& pack) {
    const auto& glyphs = *pack.glyphs;
    if (glyphs.empty() || glyphs.size() > qenc::font::kMaxGlyphs) fail("glyph count");
    if (pack.atlas->size() != std::size_t{pack.atlas_width} * pack.atlas_height) fail("atlas size");
    if (pack.line_height == 0) fail("zero line height");
    if (pack.default_glyph >= glyphs.size()) fail("default glyph out of range");
    if (pack.cmap->size() != glyphs.size()) fail("cmap size");
    if (!pack.cmap->contains(0x3F)) fail("no U+003F");
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const qenc::font::Glyph& g = glyphs[i];
        if (i > 0 && glyphs[i - 1].codepoint >= g.codepoint) fail("glyphs out of code point order");
        if (g.coverage.size() != std::size_t{g.width} * g.height) fail("glyph coverage size");
        if (g.width == 0 || g.height == 0) continue;
        if (std::uint32_t{g.atlas_x} + g.width > pack.atlas_width ||
            std::uint32_t{g.atlas_y} + g.height > pack.atlas_height) {
            fail("glyph outside the atlas");
        }
    }
    for (const auto& [id, index] : *pack.glyph_index) {
        if (index >= glyphs.size()) fail("glyph index out of range");
    }
}

void use_pack(const qenc::font::FontPack& pack) {
    check_pack(pack);
    const auto qfb = qenc::font::build_qfb(pack, 0x5150u, 16, pack.content_hash);
    if (!qfb) fail("font binary of a built pack refused");
    if (qfb->empty()) fail("empty font binary");

    const qenc::font::ShapedText shaped = pack.shape_text(kText);
    for (const qenc::font::PlacedGlyph& g : shaped.glyphs) {
        if (g.glyph >= pack.glyphs->size()) fail("shaped glyph out of range");
    }
    const auto run = qenc::font::build_glyph_run(3, shaped.glyphs);
    if (!run) fail("glyph run of a short line refused");
    const auto& layout = qenc::format::layouts().qsb;
    if (run->size() != layout.glyph_run_header.size_bytes + layout.glyph_run_glyph.size_bytes * shaped.glyphs.size()) {
        fail("glyph run size");
    }
}

// The code points the font manager asks of a pack for a label showing kText
// (U+003F included), at each size; worked out once.
const std::vector<std::pair<qenc::font::FontKey, std::set<std::uint32_t>>>& requests() {
    static const auto table = [] {
        qenc::font::FontManager manager;
        for (const std::uint16_t size : kSizes) {
            auto key = manager.request_with_options(std::filesystem::path("font.ttf"), size, kText, std::nullopt,
                                                    std::string(qenc::font::kLinkEmbedded), false);
            if (!key) fail("request refused");
        }
        std::vector<std::pair<qenc::font::FontKey, std::set<std::uint32_t>>> out;
        for (const auto& [key, codepoints] : manager.charsets()) {
            std::set<std::uint32_t> with_fallback = codepoints;
            with_fallback.insert(0x3F);
            out.emplace_back(key, std::move(with_fallback));
        }
        return out;
    }();
    return table;
}

void compile_with_font(const qenc::font::SharedBytes& bytes) {
    for (const auto& [key, codepoints] : requests()) {
        const auto pack = qenc::font::build_font_pack_uncached(key, codepoints, bytes);
        if (!pack) {
            if (pack.error().message.empty()) fail("empty font error");
            return;
        }
        if (pack->content_hash != qenc::font::pack_content_hash(key.size_px, *bytes, codepoints)) {
            fail("content hash differs from the pack's bytes");
        }
        use_pack(*pack);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    probe_face(bytes);
    compile_with_font(bytes);
    return 0;
}
