#pragma once
// Resource states over real font packs and hand-made encoded images, for the
// resource tests of the lowering context.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/font/test_font.hpp"
#include "font/manager.hpp"
#include "image/encode_auto.hpp"
#include "image/encoded_image.hpp"
#include "lowering/context/resources.hpp"

namespace qenc::context::test {

// resource_kind codes of the qsb family.
inline constexpr std::uint8_t kFontKind = 2;
inline constexpr std::uint8_t kImageKind = 0;

struct FontRequest {
    std::uint16_t size = 12;
    std::string text = "Ab";
    std::optional<std::string> link;
};

// A manager whose requests (DejaVu Sans at the given sizes) are built.
inline font::FontManager built_fonts(const std::vector<FontRequest>& requests) {
    font::FontManager fonts;
    for (const FontRequest& r : requests) {
        auto key = fonts.request_with_options(font::testing::dejavu_sans(), r.size, r.text, std::nullopt, r.link, false);
        if (!key) {
            ADD_FAILURE() << key.error().message;
            std::abort();
        }
    }
    if (auto built = fonts.build(32); !built) {
        ADD_FAILURE() << built.error().message;
        std::abort();
    }
    return fonts;
}

inline font::FontKey dejavu_key(std::uint16_t size) { return font::FontKey{font::testing::dejavu_sans(), size}; }

inline ResourceContext resource_state(font::FontManager fonts = {}, std::uint32_t first_id = 1,
                                      image::AutoCodecConfig codec = {}) {
    return ResourceContext(std::move(fonts), kFontKind, kImageKind, 4, codec, first_id);
}

// A small stored image; `seed` changes its bytes.
inline image::EncodedImage encoded(const char* source, std::uint8_t seed, std::uint8_t cache_policy = 0) {
    image::EncodedImage e;
    e.source = source;
    const std::vector<std::uint8_t> bytes{seed, 1, 2, 3, 4, 5, 6, 7};
    e.data = ByteBuffer(std::span<const std::uint8_t>(bytes));
    e.content_hash = 0x1234;  // shared on purpose: equal hashes still compare bytes
    e.raw_size = 8;
    e.stride = 4;
    e.width = 2;
    e.height = 2;
    e.cache_policy = cache_policy;
    return e;
}

}  // namespace qenc::context::test
