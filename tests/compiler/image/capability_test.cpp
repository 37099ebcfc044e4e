/*
 * Checks which compiled image resources a target's capability document admits, and the exact error
 * for those it refuses. A fixture loads the built-in format table, turns codec and alpha mode
 * names into the numeric codes resources carry, and runs validate_capability on them with a parsed
 * JSON document or none. A table of cases compares the resulting error text, and separate tests
 * cover codes that have no name, the fields an error carries, and the maps from code to name.
 * Messages are compared whole, so a change of wording in the validator shows up here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/layout.hpp"
#include "format/spec.hpp"
#include "image/capability.hpp"
#include "json/json.hpp"

namespace qenc::image {
namespace {

// GoogleTest builds a new fixture for each test, so each one works on its own freshly loaded spec.
class ImageCapabilityTest : public ::testing::Test {
protected:
    format::FormatSpec spec = format::FormatSpec::load_builtin();

    // The name must exist in the format table, because the lookup result is dereferenced directly.
    // The same holds for alpha below.
    std::uint8_t codec(const char* name) { return static_cast<std::uint8_t>(*spec.common_enum_value("codec", name)); }
    std::uint8_t alpha(const char* name) {
        return static_cast<std::uint8_t>(*spec.common_enum_value("alpha_mode", name));
    }

    // The default data of three bytes ends before the flags of an animation header, so a resource
    // is taken to have JPEG frames only when a case passes a payload that says so.
    ResourceRecord resource(std::uint32_t id, const char* codec_name, const char* alpha_name = "opaque",
                            std::vector<std::uint8_t> data = {1, 2, 3}) {
        EncodedImage img;
        img.codec = codec(codec_name);
        img.alpha_mode = alpha(alpha_name);
        img.data = ByteBuffer(data);
        return {id, img};
    }

    // An animation payload whose anim_header flags carry `flags`.
    static std::vector<std::uint8_t> anim_payload(std::uint16_t flags) {
        // The flags sit at offsets 4 and 5, low byte first: flags of 5 give the bytes 5 and 0
        // there.
        return {2, 0, 0, 0, static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8), 0, 0, 0, 0, 0, 0};
    }

    // The error text, or "" on success.
    std::string check(const char* document, const std::vector<ResourceRecord>& resources) {
        // No document and an empty document are different inputs: a null pointer reaches the
        // validator as null, while "{}" reaches it as a parsed object. The text must be valid
        // JSON, since the parse result is dereferenced unchecked.
        std::optional<json::Value> doc;
        if (document != nullptr) doc = *json::parse(document);
        auto r = validate_capability(resources, doc ? &*doc : nullptr);
        return r ? std::string{} : r.error().message;
    }
};

// A list limits a target only once it holds at least one string: [5] still accepts qoi, while [5,
// "store"] refuses it. Declared names match in any letter case. When several checks or resources
// would fail, the expected text fixes which is reported: resources go in order, and within one the
// codec comes before the JPEG frame check and the alpha mode.
TEST_F(ImageCapabilityTest, Table) {
    struct Row {
        const char* document;
        std::vector<ResourceRecord> resources;
        std::string expected;  // "" = accepted
    };
    // Bit 4 is what marks JPEG frames: 4 | 1 has it set, and 1 | 2 below leaves it clear, so only
    // the first payload calls for a second codec. Opaque animations then need jpeg, those with
    // straight or a8_plane alpha jpeg_a8.
    const std::vector<std::uint8_t> jpeg_frames = anim_payload(4 | 1);
    const std::vector<std::uint8_t> plain_frames = anim_payload(1 | 2);
    const Row rows[] = {
        {nullptr, {resource(1, "rle16")}, ""},
        {R"({})", {resource(1, "rle16")}, ""},
        {R"([1, 2])", {resource(1, "rle16")}, ""},
        {R"({"codecs": ["QOI", "store"]})", {resource(1, "qoi"), resource(2, "store")}, ""},
        {R"({"codecs": ["QOI", "store"]})", {resource(1, "qoi"), resource(5, "rle16")},
         "target unknown does not support codec rle16 (resource 5)"},
        {R"({"board": "esp-box", "codecs": ["qoi"]})", {resource(9, "jpeg")},
         "target esp-box does not support codec jpeg (resource 9)"},
        {R"({"board": 7, "codecs": ["qoi"]})", {resource(9, "jpeg")},
         "target unknown does not support codec jpeg (resource 9)"},
        // Not an array: declares nothing.
        {R"({"codecs": "qoi"})", {resource(1, "rle16")}, ""},
        {R"({"codecs": [], "alpha_modes": []})", {resource(1, "rle16")}, ""},
        // Non-string elements are skipped.
        {R"({"codecs": [5, "qoi", null]})", {resource(1, "qoi")}, ""},
        {R"({"codecs": [5]})", {resource(1, "qoi")}, ""},
        {R"({"codecs": [5, "store"]})", {resource(1, "qoi")}, "target unknown does not support codec qoi (resource 1)"},
        // Vector drawings always pass.
        {R"({"codecs": ["qoi"], "alpha_modes": ["opaque"]})", {resource(4, "vector", "straight")}, ""},
        // Animations with JPEG frames need the JPEG codec of their alpha mode, after their own codec.
        {R"({"codecs": ["anim_qoi", "jpeg"]})", {resource(3, "anim_qoi", "opaque", jpeg_frames)}, ""},
        {R"({"codecs": ["anim_qoi"]})", {resource(3, "anim_qoi", "opaque", jpeg_frames)},
         "animation frames are JPEG but target unknown does not support codec jpeg (resource 3)"},
        {R"({"codecs": ["anim_qoi", "jpeg"]})", {resource(3, "anim_qoi", "straight", jpeg_frames)},
         "animation frames are JPEG but target unknown does not support codec jpeg_a8 (resource 3)"},
        {R"({"codecs": ["anim_qoi", "JPEG_A8"]})", {resource(3, "anim_qoi", "a8_plane", jpeg_frames)}, ""},
        {R"({"codecs": ["jpeg", "jpeg_a8"]})", {resource(3, "anim_qoi", "opaque", jpeg_frames)},
         "target unknown does not support codec anim_qoi (resource 3)"},
        {R"({"codecs": ["anim_qoi"]})", {resource(3, "anim_qoi", "opaque", plain_frames)}, ""},
        // Too short to carry the flags: no frame check.
        {R"({"codecs": ["anim_qoi"]})", {resource(3, "anim_qoi", "opaque", {2, 0, 0, 0, 4})}, ""},
        // Alpha modes.
        {R"({"alpha_modes": ["OPAQUE"]})", {resource(1, "qoi", "opaque")}, ""},
        {R"({"board": "b", "alpha_modes": ["opaque"]})", {resource(1, "qoi", "opaque"), resource(2, "qoi", "a8_plane")},
         "target b does not support alpha mode a8_plane (resource 2)"},
        // A resource failing both checks reports its codec.
        {R"({"codecs": ["qoi"], "alpha_modes": ["opaque"]})", {resource(6, "rle16", "straight")},
         "target unknown does not support codec rle16 (resource 6)"},
        // The first failing resource is reported.
        {R"({"codecs": ["qoi"]})", {resource(1, "qoi"), resource(2, "jpeg"), resource(3, "rle16")},
         "target unknown does not support codec jpeg (resource 2)"},
    };
    for (const Row& row : rows) {
        // The document text labels a failing row, with "none" for the row that passes no document.
        EXPECT_EQ(check(row.document, row.resources), row.expected) << (row.document ? row.document : "none");
    }
}

TEST_F(ImageCapabilityTest, ValuesWithoutANameAreComparedAsUnknown) {
    // The built-in table has no name for alpha mode 99 or codec 200, so each is given a name made
    // from its number. That name behaves like any other, and a document that lists unknown_99
    // admits the resource.
    ResourceRecord r = resource(8, "qoi");
    r.second.alpha_mode = 99;
    EXPECT_EQ(check(R"({"alpha_modes": ["opaque"]})", {r}), "target unknown does not support alpha mode unknown_99 (resource 8)");
    EXPECT_EQ(check(R"({"alpha_modes": ["unknown_99"]})", {r}), "");
    r.second.codec = 200;
    // The alpha mode is still 99 here, but this document lists no alpha modes, so only the codec
    // can fail.
    EXPECT_EQ(check(R"({"codecs": ["qoi"]})", {r}), "target unknown does not support codec unknown_200 (resource 8)");
}

TEST_F(ImageCapabilityTest, ErrorsCarryTheirFields) {
    std::optional<json::Value> doc = *json::parse(R"({"board": "dev", "codecs": ["qoi"], "alpha_modes": ["opaque"]})");
    // Its alpha mode is the default opaque, which the document lists, so the codec is the only
    // cause of failure.
    const std::vector<ResourceRecord> codec_fail{resource(4, "rle16")};
    auto e = validate_capability(codec_fail, &*doc);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().kind, ImageErrorKind::UnsupportedCodec);
    EXPECT_EQ(e.error().board, "dev");
    EXPECT_EQ(e.error().codec, "rle16");
    EXPECT_EQ(e.error().resource_id, 4u);
    // The codec is one the document lists, so the check gets past it and fails on the alpha mode.
    const std::vector<ResourceRecord> alpha_fail{resource(5, "qoi", "straight")};
    e = validate_capability(alpha_fail, &*doc);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().kind, ImageErrorKind::UnsupportedAlphaMode);
    EXPECT_EQ(e.error().alpha_mode, "straight");
    EXPECT_EQ(e.error().resource_id, 5u);
}

TEST_F(ImageCapabilityTest, NameMapsNameEveryCodeOfTheFormatTable) {
    const format::CommonLayout& views = format::layouts().common;
    for (const auto& [enum_name, names] :
         {std::pair{"codec", capability_name_map(views.codec.entries())},
          std::pair{"alpha_mode", capability_name_map(views.alpha_mode.entries())}}) {
        // The spec maps names to codes, so it is inverted for the comparison. emplace keeps the
        // first name for a code where capability_name_map keeps the last, so the comparison counts
        // on each code having a single name.
        std::map<std::uint32_t, std::string> expected;
        for (const auto& [name, code] : spec.common_enums.at(enum_name)) expected.emplace(code, name);
        EXPECT_EQ(names, expected) << enum_name;
    }
    // Names are lower-cased, and of two names with one code the later wins.
    const format::EnumEntry values[] = {{"A8_Plane", 42}, {"first", 7}, {"second", 7}};
    EXPECT_EQ(capability_name_map(values), (std::map<std::uint32_t, std::string>{{7, "second"}, {42, "a8_plane"}}));
    EXPECT_TRUE(capability_name_map({}).empty());
}

}  // namespace
}  // namespace qenc::image
