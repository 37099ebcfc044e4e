/*
 * Checks how registered images and requested fonts turn into the members of a compiled scene, and
 * how a failure is tied to the scene object that caused it. Most tests fill a resource state, run
 * it through compile() and compare the members with bytes or facts built directly by build_qrb,
 * build_qfb and describe_image_resource. Failures come on two levels: the outer result holds
 * internal errors, the inner one holds the Diagnostic that stops a scene, and warnings are
 * collected beside both. Describing, cache rules and locating are driven by tables of rows, where
 * a null expectation means that the row passes or keeps its old path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/lowering/context/resources_fixture.hpp"
#include "core/files.hpp"
#include "font/qfb.hpp"
#include "format/spec.hpp"
#include "image/capability.hpp"
#include "image/qrb.hpp"
#include "scene/resources/compile.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"

namespace qenc::context::test {
namespace {

namespace scene_json = qenc::test::scene;
using diagnostics::Diagnostic;

// Loaded on the first call and then shared by reference, so a test that needs a different table
// has to change a copy.
const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}

// Looks the code up by name so that the tests follow the format table. An unknown name records a
// failure but does not stop the test, which goes on with code 0.
std::uint8_t codec(std::string_view name) {
    const auto value = spec().common_enum_value("codec", name);
    EXPECT_TRUE(value.has_value()) << name;
    return static_cast<std::uint8_t>(value.value_or(0));
}

// A scene folder with image files the objects name relative to scene.json.
struct SceneDir {
    // Must stay declared before scene: members are initialised in declaration order and scene is
    // built from dir.
    qenc::test::TempDir dir;
    std::filesystem::path scene = dir / "scene.json";

    // canonical() fails on a path that does not exist, so the file is written first. One byte is
    // enough, because the encoded data comes from image_of() and not from this file.
    std::filesystem::path image_file(std::string_view name) const {
        return std::filesystem::canonical(dir.write(name, std::string_view("x")));
    }
};

// Replaces only the source and the codec; the data, sizes and frame count stay as encoded() made
// them. A test that depends on raw_size or frame_count has to set it itself, as CacheChecks does.
image::EncodedImage image_of(const std::filesystem::path& source, std::uint8_t codec_code, std::uint8_t seed = 0) {
    image::EncodedImage e = encoded("", seed);
    e.source = source;
    e.codec = codec_code;
    return e;
}

// Reading a member takes two checks: result must hold a value, and so must the expected inside it.
// An error in the outer one is a ContextError, in the inner one a Diagnostic.
struct Compiled {
    std::expected<CompiledResources, ContextError> result;
    helpers::Diagnostics warnings;
};

Compiled compile(const ResourceContext& res, const std::vector<json::Value>& objects,
                 const std::set<std::uint32_t>& fit, const helpers::SceneFile& file,
                 const json::Value* capability = nullptr) {
    // The result needs some value before the call; an error is used so that it could not pass for
    // a success.
    Compiled out{std::unexpected(ContextError::internal("not run")), {}};
    // The tests that rebuild expected bytes repeat 7, 4 and 0xC0DE, so a change here must be made
    // there too. build_qrb takes them in another order: 0xC0DE, 7, 4.
    const ResourceCompileInput input{spec(), capability, objects, fit, 7, 4, 0xC0DE, file};
    out.result = compile_resources(res, input, out.warnings);
    return out;
}

// Unwraps the inner error of a compilation that should have stopped. If either level is not as
// expected, the test is marked failed and a dummy diagnostic comes back, so callers can go on
// comparing without reading an error that is not there.
Diagnostic failure_of(const Compiled& compiled) {
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a result that holds a value.
    EXPECT_TRUE(compiled.result.has_value()) << compiled.result.error().message;
    if (!compiled.result || compiled.result->has_value()) {
        ADD_FAILURE() << "the compilation did not stop";
        return Diagnostic::error("none", "none");
    }
    return compiled.result->error();
}

// One row pairs the numeric codes put into an image with the texts expected in its description.
struct DescribeRow {
    const char* name;
    std::uint8_t pixel_format, alpha_mode, codec, cache_policy;
    std::optional<std::uint8_t> flags;  // byte 4 of the data, for animations
    const char *pixel_text, *alpha_text, *codec_text, *cache_text;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const DescribeRow& row, std::ostream* os) { *os << row.name; }

class DescribeImage : public ::testing::TestWithParam<DescribeRow> {};

TEST_P(DescribeImage, NamesTheCodes) {
    const DescribeRow& row = GetParam();
    image::EncodedImage e = encoded("pics/a.png", 1, row.cache_policy);
    e.pixel_format = row.pixel_format;
    e.alpha_mode = row.alpha_mode;
    e.codec = row.codec;
    // Rows without flags keep the data from encoded().
    if (row.flags) {
        // Eight bytes long, so that encoded_bytes is 8 for these rows as well; only byte 4 carries
        // information.
        std::vector<std::uint8_t> bytes{0, 0, 0, 0, *row.flags, 0, 0, 0};
        e.data = ByteBuffer(std::span<const std::uint8_t>(bytes));
    }
    e.patch_pixels = 11;
    e.full_frame_pixels = 12;
    e.frame_count = 3;
    const scene::ResourceMeta meta = describe_image_resource(e, files::PathResolver());
    EXPECT_EQ(meta.kind, scene::ResourceKind::Image);
    EXPECT_EQ(meta.source_path, "pics/a.png");
    EXPECT_EQ(meta.pixel_format, row.pixel_text);
    EXPECT_EQ(meta.alpha_mode, row.alpha_text);
    EXPECT_EQ(meta.codec, row.codec_text);
    EXPECT_EQ(meta.cache_policy, row.cache_text);
    EXPECT_EQ(meta.requested_codec, "generated");
    EXPECT_EQ(meta.selected_by, "generated_resource");
    EXPECT_EQ(meta.charset, std::nullopt);
    EXPECT_EQ(meta.link, std::nullopt);
    EXPECT_EQ(meta.vector, std::nullopt);
    EXPECT_EQ(meta.encoded_bytes, 8u);
    EXPECT_EQ(meta.patch_pixels, 11u);
    EXPECT_EQ(meta.full_frame_pixels, 12u);
    // Expected for every row, argb8888 included, where 2 x 2 pixels of 4 bytes would be 16. The
    // figure therefore does not follow from the pixel format.
    EXPECT_EQ(meta.decoded_bytes, 8u);
    EXPECT_EQ(meta.content_hash, 0x1234u);
    EXPECT_EQ(meta.frame_count, 3u);
    EXPECT_EQ(meta.width, 2);
    EXPECT_EQ(meta.height, 2);
}

// Unlisted codes fall back instead of failing: pixel format 5 reads as rgb565, codecs 3 and 42 as
// store, cache policy 9 as mmap_direct. Alpha modes 1 and 2 are both straight. Codec 6 needs more
// than its own code: flags 3 give anim_qoi, flags 4 give anim_jpeg, and flags 4 with alpha mode 1
// give anim_jpeg_a8.
INSTANTIATE_TEST_SUITE_P(
    Codes, DescribeImage,
    ::testing::Values(
        DescribeRow{"rgb565_store", 0, 0, 0, 0, {}, "rgb565", "opaque", "store", "mmap_direct"},
        DescribeRow{"rgb888_rle16", 1, 1, 1, 1, {}, "rgb888", "straight", "rle16", "decode_lru"},
        DescribeRow{"argb_jpeg", 2, 2, 2, 2, {}, "argb8888", "straight", "jpeg", "preload"},
        DescribeRow{"other_formats_are_rgb565", 5, 3, 3, 9, {}, "rgb565", "a8_plane", "store", "mmap_direct"},
        DescribeRow{"rgb565_a8_qoi", 7, 3, 5, 0, {}, "rgb565_a8", "a8_plane", "qoi", "mmap_direct"},
        DescribeRow{"anim_qoi", 0, 0, 6, 0, std::uint8_t{3}, "rgb565", "opaque", "anim_qoi", "mmap_direct"},
        DescribeRow{"anim_jpeg", 0, 0, 6, 0, std::uint8_t{4}, "rgb565", "opaque", "anim_jpeg", "mmap_direct"},
        DescribeRow{"anim_jpeg_a8", 0, 1, 6, 0, std::uint8_t{4}, "rgb565", "straight", "anim_jpeg_a8", "mmap_direct"},
        DescribeRow{"jpeg_a8", 0, 3, 7, 0, {}, "rgb565", "a8_plane", "jpeg_a8", "mmap_direct"},
        DescribeRow{"rle16_a8", 0, 3, 8, 0, {}, "rgb565", "a8_plane", "rle16_a8", "mmap_direct"},
        DescribeRow{"rle32", 2, 1, 9, 0, {}, "argb8888", "straight", "rle32", "mmap_direct"},
        DescribeRow{"unknown_codec_is_store", 0, 0, 42, 0, {}, "rgb565", "opaque", "store", "mmap_direct"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty state succeeds on both levels and gives an empty list, not an image blob without
// entries.
TEST(CompileResources, NothingRegisteredGivesNoMember) {
    const auto res = resource_state();
    const auto compiled = compile(res, {}, {}, std::nullopt);
    ASSERT_TRUE(compiled.result.has_value());
    ASSERT_TRUE(compiled.result->has_value());
    EXPECT_TRUE(compiled.result->value().empty());
    EXPECT_TRUE(compiled.warnings.empty());
}

TEST(CompileResources, BlobHoldsEveryImageInRegistrationOrderBeforeTheFonts) {
    SceneDir scene;
    auto res = resource_state(built_fonts({{12, "Ab", std::nullopt}}));
    // The font is referenced before any image is registered, yet the blob must still come first in
    // the list.
    ASSERT_TRUE(res.font_resource_ref(dejavu_key(12)).has_value());
    const auto a = image_of(scene.image_file("a.png"), codec("store"), 1);
    const auto b = image_of(scene.image_file("b.png"), codec("qoi"), 2);
    const std::uint32_t id_a = res.register_image(a);
    const std::uint32_t id_b = res.register_image(b);
    const auto compiled = compile(res, {}, {}, scene.scene);
    ASSERT_TRUE(compiled.result.has_value() && compiled.result->has_value());
    const auto& members = compiled.result->value();
    ASSERT_EQ(members.size(), 2u);
    const scene::CompiledResource& blob = members[0];
    EXPECT_EQ(blob.name, "images.qrb");
    // The blob itself has id 0; the ids of the images are found in its entries.
    EXPECT_EQ(blob.resource_id, 0u);
    // Same ids and same order as the registration, since the blob is compared byte for byte.
    const std::vector<image::ResourceRecord> records{{id_a, a}, {id_b, b}};
    EXPECT_EQ(blob.bytes, image::build_qrb(records, 0xC0DE, 7, 4).value());
    ASSERT_EQ(blob.entries.size(), 2u);
    EXPECT_EQ(blob.entries[0], std::pair(id_a, describe_image_resource(a, res.paths())));
    EXPECT_EQ(blob.entries[1], std::pair(id_b, describe_image_resource(b, res.paths())));
    // With several images in the blob, its own meta is that of the first one registered.
    EXPECT_EQ(blob.meta, describe_image_resource(a, res.paths()));
    EXPECT_EQ(members[1].name, "font0.qfb");
}

TEST(CompileResources, FontsAreNamedInReferenceOrderWithTheirFacts) {
    // The 20 px font is referenced first; the 12 px one only requested.
    auto res = resource_state(built_fonts({{12, "Ab", std::nullopt}, {20, "xy", "external"}}));
    // This one reference puts the 20 px font ahead of the 12 px font, although it was requested
    // second. The 12 px font is still written, after it.
    ASSERT_TRUE(res.font_resource_ref(dejavu_key(20)).has_value());
    const auto compiled = compile(res, {}, {}, std::nullopt);
    ASSERT_TRUE(compiled.result.has_value() && compiled.result->has_value());
    const auto& members = compiled.result->value();
    ASSERT_EQ(members.size(), 2u);
    struct Expect {
        const char* name;
        std::uint16_t size;
        const char* charset;
        const char* link;
    };
    // U+003F is part of every pack.
    const Expect expected[] = {{"font0.qfb", 20, "?xy", "external"}, {"font1.qfb", 12, "?Ab", "embedded"}};
    for (std::size_t n = 0; n < 2; ++n) {
        const scene::CompiledResource& member = members[n];
        const font::FontPack& pack = res.fonts().pack(dejavu_key(expected[n].size));
        EXPECT_EQ(member.name, expected[n].name);
        // A font's id is its content id from the font manager, not its position in the list.
        EXPECT_EQ(member.resource_id, res.fonts().content_ids().at(dejavu_key(expected[n].size)));
        EXPECT_EQ(member.bytes, font::build_qfb(pack, 7, 4, pack.content_hash).value());
        EXPECT_TRUE(member.entries.empty());
        ASSERT_TRUE(member.meta.has_value());
        // The whole struct is compared, so fields not set below, such as width or frame_count,
        // must keep their defaults in the compiled meta.
        scene::ResourceMeta meta;
        meta.kind = scene::ResourceKind::Font;
        meta.glyph_count = pack.glyphs->size();
        meta.source_path = files::display_path(font::testing::dejavu_sans());
        meta.pixel_format = "font";
        meta.alpha_mode = "opaque";
        meta.codec = "font";
        meta.cache_policy = "mmap_direct";
        meta.requested_codec = "generated";
        meta.selected_by = "generated_resource";
        meta.charset = expected[n].charset;
        // The 12 px font was requested without a link mode and is reported as embedded; the 20 px
        // font keeps the external it asked for.
        meta.link = expected[n].link;
        // The size of the finished qfb member, not of the pack it was built from.
        meta.encoded_bytes = member.bytes.size();
        // The pixel size of the font is reported as the height.
        meta.height = expected[n].size;
        EXPECT_EQ(*member.meta, meta);
    }
    EXPECT_TRUE(compiled.warnings.empty());
}

// Of the four characters requested, A and U+00E9 are in the font and the two CJK ones are not. The
// font is still written, and one warning lists both missing code points.
TEST(CompileResources, MissingFontCharactersOnlyWarn) {
    auto res = resource_state(built_fonts({{12, "A\u4E00\u00E9\u4E8C", std::nullopt}}));
    const auto compiled = compile(res, {}, {}, std::filesystem::path("scenes/main.json"));
    ASSERT_TRUE(compiled.result.has_value() && compiled.result->has_value());
    EXPECT_EQ(compiled.result->value().size(), 1u);
    ASSERT_EQ(compiled.warnings.size(), 1u);
    const Diagnostic& warning = compiled.warnings[0];
    EXPECT_EQ(warning.code, "QENC-RS-FONT-MISSING");
    EXPECT_EQ(warning.severity, diagnostics::Severity::Warning);
    EXPECT_EQ(warning.message, fmt::format("font {} @12px is missing 2 codepoint(s): U+4E00, U+4E8C",
                                           files::display_path(font::testing::dejavu_sans())));
    // The scene path comes back as it was given, still relative.
    EXPECT_EQ(warning.file, "scenes/main.json");
}

TEST(CompileResources, FormatTableWithoutTheCodecNamesIsInternal) {
    SceneDir scene;
    auto res = resource_state({});
    res.register_image(image_of(scene.image_file("a.png"), codec("store")));
    // A copy, because erasing from the shared spec() would break the tests that run later in this
    // process.
    format::FormatSpec without_codecs = spec();
    // erase() returns the number of entries removed, so 1 proves that the enum was there to begin
    // with.
    ASSERT_EQ(without_codecs.common_enums.erase("codec"), 1u);
    const auto objects = scene_json::objects(R"([{"type": "image", "image": "a.png"}])");
    const std::set<std::uint32_t> fit;
    const ResourceCompileInput input{without_codecs, nullptr, objects, fit, 7, 4, 0xC0DE, scene.scene};
    helpers::Diagnostics warnings;
    // Called directly because the compile() helper always passes the full table.
    const auto compiled = compile_resources(res, input, warnings);
    // Only the outer level exists as a failure here: no scene object is to blame, so no Diagnostic
    // is made.
    ASSERT_FALSE(compiled.has_value());
    EXPECT_EQ(compiled.error().kind, ContextErrorKind::Internal);
}

TEST(CompileResources, FontWithoutPackIsInternal) {
    font::FontManager fonts;
    // The font is only requested and nothing here builds its pack. Compiling must then report an
    // internal error instead of leaving the font out.
    ASSERT_TRUE(fonts.request_with_options(font::testing::dejavu_sans(), 12, "A", std::nullopt, std::nullopt, false));
    const auto res = resource_state(std::move(fonts));
    const auto compiled = compile(res, {}, {}, std::nullopt);
    ASSERT_FALSE(compiled.result.has_value());
    EXPECT_EQ(compiled.result.error().kind, ContextErrorKind::Internal);
}

// budget and raw_size are in bytes. fit decides whether the image's id goes into the fit set, and
// a row with a null code has a null message too.
struct CacheRow {
    const char* name;
    const char* codec;
    bool cache;
    std::uint32_t budget;
    std::uint32_t raw_size;
    std::uint32_t frames;
    bool fit;
    const char* code;  // nullptr: passes
    const char* message;
};

void PrintTo(const CacheRow& row, std::ostream* os) { *os << row.name; }

class CacheChecks : public ::testing::TestWithParam<CacheRow> {};

constexpr const char* kJpegNeedsCache =
    "JPEG requires the decoded image cache; enable image_cache_enabled or use a lossless codec for region decoding";
constexpr const char* kFitNeedsCache =
    "Image fit/rotation needs native pixels or the decoded image cache; use codec: raw or enable image_cache_enabled";
// The two numbers repeat raw_size and budget of the qoi_over_budget row; change them together.
constexpr const char* kOverBudget =
    "Decoded image needs 131072 bytes, exceeding the declared image cache budget of 65536; reduce image "
    "dimensions/store_scale, increase the cache budget, or use raw pixels/region decoding where supported";

TEST_P(CacheChecks, FirstBrokenRuleStopsTheScene) {
    const CacheRow& row = GetParam();
    SceneDir scene;
    image::AutoCodecConfig config;
    config.image_cache_enabled = row.cache;
    config.image_cache_budget_bytes = row.budget;
    auto res = resource_state({}, 1, config);
    auto e = image_of(scene.image_file("a.png"), codec(row.codec));
    e.raw_size = row.raw_size;
    e.frame_count = row.frames;
    // The id is known only after registration, and the fit set below is made from it.
    const std::uint32_t id = res.register_image(e);
    // The object sets no codec, so the error is expected at its image key.
    const auto objects = scene_json::objects(R"([{"type": "image", "image": "a.png"}])");
    const auto compiled = compile(res, objects, row.fit ? std::set<std::uint32_t>{id} : std::set<std::uint32_t>{},
                                  scene.scene);
    ASSERT_TRUE(compiled.result.has_value());
    if (row.code == nullptr) {
        ASSERT_TRUE(compiled.result->has_value()) << compiled.result->error().message;
        EXPECT_EQ(compiled.result->value().size(), 1u);
        // Passing rows must leave here, since their code and message are null and cannot be
        // compared or formatted.
        return;
    }
    const Diagnostic d = failure_of(compiled);
    EXPECT_EQ(d.code, row.code);
    EXPECT_EQ(d.severity, diagnostics::Severity::Error);
    EXPECT_EQ(d.message, fmt::format("{}; image {}", row.message, files::display_path(e.source)));
    EXPECT_EQ(d.path, "$.objects[0].image");
}

// The jpeg codecs need the cache even for a plain blit, qoi only when fitted, and store in neither
// case. The budget is an inclusive limit: 65536 bytes pass against 65536, while 131072 fail. A
// budget of 0 switches the limit off, and store is exempt from it. The animation row has the cache
// off, fit set and twice the budget, and still passes because it has 2 frames.
INSTANTIATE_TEST_SUITE_P(
    Images, CacheChecks,
    ::testing::Values(
        CacheRow{"jpeg_without_cache", "jpeg", false, 0, 8, 0, false, "QENC-RS-IMAGE-CACHE-REQUIRED", kJpegNeedsCache},
        CacheRow{"jpeg_a8_without_cache", "jpeg_a8", false, 0, 8, 0, false, "QENC-RS-IMAGE-CACHE-REQUIRED",
                 kJpegNeedsCache},
        CacheRow{"jpeg_with_cache", "jpeg", true, 0, 8, 0, true, nullptr, nullptr},
        CacheRow{"qoi_fit_without_cache", "qoi", false, 0, 8, 0, true, "QENC-RS-IMAGE-CACHE-REQUIRED", kFitNeedsCache},
        CacheRow{"qoi_plain_blit_without_cache", "qoi", false, 0, 8, 0, false, nullptr, nullptr},
        CacheRow{"store_fit_without_cache", "store", false, 0, 8, 0, true, nullptr, nullptr},
        CacheRow{"qoi_over_budget", "qoi", true, 65536, 131072, 0, false, "QENC-RS-IMAGE-CACHE-BUDGET", kOverBudget},
        CacheRow{"qoi_at_budget", "qoi", true, 65536, 65536, 0, false, nullptr, nullptr},
        CacheRow{"budget_zero_means_no_limit", "qoi", true, 0, 131072, 0, false, nullptr, nullptr},
        CacheRow{"store_over_budget", "store", true, 65536, 131072, 0, false, nullptr, nullptr},
        CacheRow{"animation_never_checked", "qoi", false, 65536, 131072, 2, true, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A null path means that no object matches, so the diagnostic must keep the path it came with and
// get no index.
struct LocateRow {
    const char* name;
    const char* objects;
    const char* path;  // nullptr: left unlocated
    std::optional<std::uint32_t> index;
};

void PrintTo(const LocateRow& row, std::ostream* os) { *os << row.name; }

class LocateImage : public ::testing::TestWithParam<LocateRow> {};

TEST_P(LocateImage, LastObjectShowingTheSourceCarriesTheError) {
    const LocateRow& row = GetParam();
    SceneDir scene;
    const auto source = scene.image_file("a.png");
    // The second file exists so that objects naming b.png point to a real image that is not the
    // registered one.
    scene.image_file("b.png");
    auto res = resource_state();
    const std::uint32_t id = res.register_image(image_of(source, codec("qoi")));
    // The order is a priority: the first of these keys present in the matching object ends the
    // path.
    constexpr std::string_view kProperties[] = {"animation_codec", "codec", "image"};
    // Starts with a path of its own, to show whether it is replaced or kept.
    Diagnostic given = Diagnostic::error("X", "broken").at_path("$.old");
    const Diagnostic d =
        locate_image_diagnostic(res, scene_json::objects(row.objects), scene.scene, given, id, kProperties);
    // The image is added to the message in every row, even when no object shows it.
    EXPECT_EQ(d.message, "broken; image " + files::display_path(source));
    EXPECT_EQ(d.path, row.path != nullptr ? std::optional<std::string>(row.path) : std::optional<std::string>("$.old"));
    EXPECT_EQ(d.object_index, row.index);
    // The scene file is used to resolve the image names, but is not recorded in the diagnostic.
    EXPECT_EQ(d.file, std::nullopt);
}

// A key counts when it is present, whatever its value: a null animation_codec and a codec of 5 are
// both chosen. Names are compared after resolving, so ./a.png at index 2 matches a.png and wins
// over index 0. The bare 3 and the image value 4 are passed over without an error.
INSTANTIATE_TEST_SUITE_P(
    Objects, LocateImage,
    ::testing::Values(
        LocateRow{"image_key", R"([{"image": "a.png"}])", "$.objects[0].image", 0u},
        LocateRow{"first_given_property_present",
                  R"([{"image": "a.png", "codec": "qoi", "animation_codec": null}])", "$.objects[0].animation_codec", 0u},
        LocateRow{"codec_when_set", R"([{"image": "a.png", "codec": 5}])", "$.objects[0].codec", 0u},
        LocateRow{"higher_index_wins", R"([{"image": "a.png"}, {"image": "b.png"}, {"image": "./a.png"}, 3])",
                  "$.objects[2].image", 2u},
        LocateRow{"other_source_only", R"([{"image": "b.png"}, {"image": 4}])", nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocateImageDiagnostic, UnknownOrNoIdLeavesItAlone) {
    auto res = resource_state();
    res.register_image(encoded("a.png", 1));
    const auto objects = scene_json::objects(R"([{"image": "a.png"}])");
    constexpr std::string_view kProperties[] = {"image"};
    // Tries no id at all and then 99, which is not registered. The diagnostic must come back
    // equal, without even the image suffix in its message.
    for (const std::optional<std::uint32_t> id : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{99}}) {
        const Diagnostic d = locate_image_diagnostic(res, objects, std::nullopt, Diagnostic::error("X", "m"), id, kProperties);
        EXPECT_EQ(d, Diagnostic::error("X", "m"));
    }
}

TEST(CompileResources, UnsupportedCodecNamesTargetAndObject) {
    SceneDir scene;
    auto res = resource_state();
    const auto e = image_of(scene.image_file("a.png"), codec("qoi"));
    const std::uint32_t id = res.register_image(e);
    // A target that lists only store, so the registered qoi image cannot be used on it.
    const json::Value capability = scene_json::value(R"({"board": "tiny", "codecs": ["store"]})");
    const std::vector<image::ResourceRecord> records{{id, e}};
    // The first part of the message is taken from the validator itself, so the test pins only the
    // advice and the image name added after it.
    const auto expected_error = image::validate_capability(records, &capability);
    ASSERT_FALSE(expected_error.has_value());
    const auto objects = scene_json::objects(R"([{"type": "image", "image": "a.png", "codec": "qoi"}])");
    const Diagnostic d = failure_of(compile(res, objects, {}, scene.scene, &capability));
    EXPECT_EQ(d.code, "QENC-RS-CAPABILITY");
    EXPECT_EQ(d.message, expected_error.error().message +
                             "; use codec: auto for target-compatible encoding, or select a profile that supports "
                             "the explicit codec; image " +
                             files::display_path(e.source));
    // The object sets codec, so the path points there and not to image as in CacheChecks.
    EXPECT_EQ(d.path, "$.objects[0].codec");
}

}  // namespace
}  // namespace qenc::context::test
