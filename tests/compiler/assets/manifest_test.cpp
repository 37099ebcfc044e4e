// The asset manifest: strict typed reading (every refusal names its key),
// and the rules that resolve an entry into encoding parameters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/manifest.hpp"
#include "compiler/image/encode_test_support.hpp"
#include "core/crc32.hpp"
#include "json/json.hpp"

namespace qenc::assets {
namespace {

using qenc::test::TempDir;
namespace fs = std::filesystem;

// ---- typed reading --------------------------------------------------------

TEST(ManifestRead, FullEntryAndDefaults) {
    // The entries reach their values in different ways: optional keys left out, keys set to the
    // ends of their ranges, and keys set to null. The null entry omits `codec` and `max_fps`,
    // since null is refused for those two.
    const std::string text = R"({"assets": [
        {"name": "logo", "src": "img/logo.png"},
        {"name": "spin", "src": "spin.gif", "width": 0, "height": 65535,
         "target": {"scene": "main.json", "image": "hero"}, "codec": "qoi", "quality": 255,
         "animation_codec": "jpeg", "max_fps": 65535},
        {"name": "n", "src": "n.png", "width": null, "height": null, "target": null, "quality": null,
         "animation_codec": null}
    ]})";
    auto manifest = parse_manifest(text, "m.json");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
    ASSERT_EQ(manifest->assets.size(), 3u);

    // The expected entry sets just name and src on a default-built Asset, so one comparison shows
    // that the omitted keys kept the struct's own defaults.
    Asset first;
    first.name = "logo";
    first.src = "img/logo.png";
    EXPECT_EQ(manifest->assets[0], first);
    EXPECT_EQ(manifest->assets[0].codec, auto_codec);
    EXPECT_EQ(manifest->assets[0].max_fps, 0);

    // Reading checks that a number fits its integer type, not that it makes sense. Quality 255 and
    // a frame rate of 65535 pass here, though resolve_asset later refuses a quality above 100 and
    // a rate above 120.
    const Asset& second = manifest->assets[1];
    EXPECT_EQ(second.width, std::optional<std::uint16_t>(0));
    EXPECT_EQ(second.height, std::optional<std::uint16_t>(65535));
    EXPECT_EQ(second.target, (std::optional<TargetHint>(TargetHint{"main.json", "hero"})));
    EXPECT_EQ(second.codec, "qoi");
    EXPECT_EQ(second.quality, std::optional<std::uint8_t>(255));
    EXPECT_EQ(second.animation_codec, std::optional<std::string>("jpeg"));
    EXPECT_EQ(second.max_fps, 65535);

    // An explicit null must leave the same entry as a missing key, so the comparison is again with
    // an Asset that has nothing but its name and source.
    Asset third;
    third.name = "n";
    third.src = "n.png";
    EXPECT_EQ(manifest->assets[2], third);
}

// `text` is a whole manifest and `message` the complete error expected for it, file name included,
// so a change in wording or in the reported path fails the row.
struct RefusalRow {
    std::string text;
    std::string message;
};

TEST(ManifestRead, RefusalsNameTheKey) {
    // The unknown-field message lists the accepted keys in this order. A new key in the manifest
    // has to be added here as well.
    const std::string kAssetKeys =
        "one of `name`, `src`, `width`, `height`, `target`, `codec`, `quality`, `animation_codec`, `max_fps`";
    const std::vector<RefusalRow> rows = {
        // unlisted keys
        {R"({"assets": [{"name": "a", "src": "a.png"}], "version": 1})",
         "m.json: unknown field `version`, expected `assets`"},
        {R"({"assets": [{"name": "a", "src": "a.png", "format": "rgb565"}]})",
         "m.json: assets[0]: unknown field `format`, expected " + kAssetKeys},
        {R"({"assets": [{"name": "a", "src": "a.png", "target": {"scene": "s", "image": "i", "w": 1}}]})",
         "m.json: assets[0].target: unknown field `w`, expected `scene` or `image`"},
        // repeated keys, at every level
        {R"({"assets": [{"name": "a", "name": "b", "src": "a.png"}]})",
         "m.json: duplicate field `name` at line 1 column 32"},
        {R"({"assets": [], "assets": []})", "m.json: duplicate field `assets` at line 1 column 23"},
        {R"({"assets": [{"name": "a", "src": "a.png", "target": {"scene": "s", "scene": "t", "image": "i"}}]})",
         "m.json: duplicate field `scene` at line 1 column 74"},
        // missing required keys
        {R"({})", "m.json: missing field `assets`"},
        {R"({"assets": [{"src": "a.png"}]})", "m.json: assets[0]: missing field `name`"},
        {R"({"assets": [{"name": "a", "src": "a.png"}, {"name": "b"}]})", "m.json: assets[1]: missing field `src`"},
        {R"({"assets": [{"name": "a", "src": "a.png", "target": {"image": "i"}}]})",
         "m.json: assets[0].target: missing field `scene`"},
        {R"({"assets": [{"name": "a", "src": "a.png", "target": {"scene": "s"}}]})",
         "m.json: assets[0].target: missing field `image`"},
        // wrong types
        {R"([])", "m.json: invalid type: sequence, expected a manifest object with the key `assets`"},
        {R"({"assets": {}})", "m.json: assets: invalid type: map, expected an array of asset objects"},
        {R"({"assets": [1]})", "m.json: assets[0]: invalid type: integer `1`, expected an asset object"},
        {R"({"assets": [{"name": 5, "src": "a.png"}]})",
         "m.json: assets[0].name: invalid type: integer `5`, expected a string"},
        {R"({"assets": [{"name": "a", "src": null}]})",
         "m.json: assets[0].src: invalid type: null, expected a string"},
        {R"({"assets": [{"name": "a", "src": "a.png", "width": "10"}]})",
         "m.json: assets[0].width: invalid type: string \"10\", expected an integer 0..65535 or null"},
        {R"({"assets": [{"name": "a", "src": "a.png", "height": 10.0}]})",
         "m.json: assets[0].height: invalid type: floating point `10.0`, expected an integer 0..65535 or null"},
        {R"({"assets": [{"name": "a", "src": "a.png", "target": "main.json"}]})",
         "m.json: assets[0].target: invalid type: string \"main.json\", expected a target object or null"},
        {R"({"assets": [{"name": "a", "src": "a.png", "target": {"scene": "s", "image": true}}]})",
         "m.json: assets[0].target.image: invalid type: boolean `true`, expected a string"},
        {R"({"assets": [{"name": "a", "src": "a.png", "codec": null}]})",
         "m.json: assets[0].codec: invalid type: null, expected a string"},
        {R"({"assets": [{"name": "a", "src": "a.png", "quality": "85"}]})",
         "m.json: assets[0].quality: invalid type: string \"85\", expected an integer 0..255 or null"},
        {R"({"assets": [{"name": "a", "src": "a.png", "animation_codec": ["jpeg"]}]})",
         "m.json: assets[0].animation_codec: invalid type: sequence, expected a string or null"},
        {R"({"assets": [{"name": "a", "src": "a.png", "max_fps": null}]})",
         "m.json: assets[0].max_fps: invalid type: null, expected an integer 0..65535"},
        // integers out of their type's range
        {R"({"assets": [{"name": "a", "src": "a.png", "width": 65536}]})",
         "m.json: assets[0].width: invalid value: integer `65536`, expected an integer 0..65535 or null"},
        {R"({"assets": [{"name": "a", "src": "a.png", "height": -1}]})",
         "m.json: assets[0].height: invalid value: integer `-1`, expected an integer 0..65535 or null"},
        {R"({"assets": [{"name": "a", "src": "a.png", "quality": 256}]})",
         "m.json: assets[0].quality: invalid value: integer `256`, expected an integer 0..255 or null"},
        {R"({"assets": [{"name": "a", "src": "a.png", "max_fps": 65536}]})",
         "m.json: assets[0].max_fps: invalid value: integer `65536`, expected an integer 0..65535"},
        // a NUL would end the path early at the system's interface
        {R"({"assets": [{"name": "a", "src": "rgba.png\u0000.evil"}]})",
         "m.json: assets[0].src: path must not contain a NUL character"},
        {R"({"assets": [{"name": "a", "src": "a.png"}, {"name": "b", "src": "b.png", "target": {"scene": "\u0000", "image": "i"}}]})",
         "m.json: assets[1].target.scene: path must not contain a NUL character"},
    };
    // Refusals about keys, types and ranges carry the same Json kind as syntax errors, so callers
    // can tell them apart by the message alone.
    for (const RefusalRow& row : rows) {
        auto manifest = parse_manifest(row.text, "m.json");
        ASSERT_FALSE(manifest.has_value()) << row.text;
        EXPECT_EQ(manifest.error().kind, AssetErrorKind::Json) << row.text;
        EXPECT_EQ(manifest.error().message, row.message) << row.text;
    }
}

// An empty list is well-formed JSON with the required key present, so it has an error kind of its
// own instead of Json.
TEST(ManifestRead, EmptyListAndBrokenJson) {
    auto empty = parse_manifest(R"({"assets": []})", "m.json");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, AssetErrorKind::EmptyAssets);
    EXPECT_EQ(empty.error().message, "m.json: assets must not be empty");

    // The text is 12 characters long and ends inside the list, hence column 12. The name passed in
    // goes into the message unchanged, with its folder.
    auto broken = parse_manifest("{\"assets\": [", "dir/m.json");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, AssetErrorKind::Json);
    EXPECT_EQ(broken.error().message, "dir/m.json: EOF while parsing a list at line 1 column 12");
}

// read_manifest takes a path where parse_manifest takes text, and failures to read that path are
// reported as Io, before there is any JSON to complain about.
TEST(ManifestRead, FileErrorsNameThePath) {
    TempDir dir;
    auto missing = read_manifest(dir.path() / "none.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, AssetErrorKind::Io);
    EXPECT_EQ(missing.error().message, "cannot read " + (dir.path() / "none.json").string() +
                                           ": No such file or directory");
    // A directory exists, so this gets past the missing-file case and fails as something that
    // cannot be read as a file. Just the kind is checked here, not the system's wording.
    auto folder = read_manifest(dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, AssetErrorKind::Io);
}

// ---- package checks -------------------------------------------------------

TEST(ManifestPackage, CIdentifiers) {
    // A single letter or a lone underscore is enough, and digits are accepted after the first
    // character.
    for (const char* ok : {"a", "_", "ui", "Logo_2", "_x9"}) EXPECT_TRUE(is_c_identifier(ok)) << ok;
    // The refusals cover the empty string, a leading digit, punctuation, a space and the two UTF-8
    // bytes of an accented letter. Refusing dots and slashes also keeps a name such as `../x` from
    // acting as a path.
    for (const char* bad : {"", "1a", "a-b", "a b", "caf\xC3\xA9", "a.b", "a/b", "../x"}) {
        EXPECT_FALSE(is_c_identifier(bad)) << bad;
    }
}

TEST(ManifestPackage, ProfileAndSymbolChecks) {
    EXPECT_TRUE(check_package(profile::Profile::default_host(profile::PixelFormat::Rgb565), "ui").has_value());
    EXPECT_TRUE(check_package(profile::Profile::default_host(profile::PixelFormat::Rgb888), "ui").has_value());
    // Both arguments are wrong here, the pixel format and the symbol `1bad`. The message is about
    // the profile, which fixes the order of the two checks.
    auto argb = check_package(profile::Profile::default_host(profile::PixelFormat::Argb8888), "1bad");
    ASSERT_FALSE(argb.has_value());
    EXPECT_EQ(argb.error().message, "external assets require an RGB565 or RGB888 scene profile");
    auto symbol = check_package(profile::Profile::default_host(profile::PixelFormat::Rgb565), "my-assets");
    ASSERT_FALSE(symbol.has_value());
    EXPECT_EQ(symbol.error().message, "asset symbol must be a C identifier");
}

TEST(ManifestPackage, BaseDirectory) {
    // A bare file name has an empty parent path, which is turned into "." so that the result can
    // be joined with a source path like any other folder.
    EXPECT_EQ(base_directory("m.json"), fs::path("."));
    EXPECT_EQ(base_directory("ui/m.json"), fs::path("ui"));
    EXPECT_EQ(base_directory("/abs/ui/m.json"), fs::path("/abs/ui"));
    // A stream named as one of the process's descriptors has no folder: its
    // files are found from the working folder, as a streamed scene's are.
    for (const char* stream : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        EXPECT_EQ(base_directory(stream), fs::path(".")) << stream;
    }
}

// ---- target lookup ---------------------------------------------------------

TEST(ManifestTarget, CollectsImagesByNameOrBindAtAnyDepth) {
    // The entries that must not match each differ in one point: a label, the name `Hero` in
    // another case, the type `imagex`, and a type that is a number. The type is compared without
    // regard to case, while the name or bind has to match exactly.
    const json::Value scene = json::parse(R"({
        "objects": [
            {"type": "image", "name": "hero"},
            {"type": "Image", "bind": "hero"},
            {"type": "label", "name": "hero"},
            {"type": "container", "children": [{"type": "IMAGE", "name": "hero", "inner": {"type": "image", "bind": "hero"}}]},
            {"type": "image", "name": "Hero"},
            {"type": "imagex", "name": "hero"},
            {"type": 3, "name": "hero"}
        ]
    })").value();
    // The results are pointers to nodes of the parsed scene, not copies, so the scene has to stay
    // alive and unchanged while they are used.
    std::vector<const json::Value*> found;
    collect_target_images(scene, "hero", found);
    ASSERT_EQ(found.size(), 4u);
    // Matches come in document order. The third lies under `children` and the fourth under
    // `inner`, an arbitrary key, so the search descends into nested values whatever key holds
    // them.
    EXPECT_EQ(found[0]->at("type"), "image");
    EXPECT_EQ(found[1]->at("type"), "Image");
    EXPECT_EQ(found[2]->at("type"), "IMAGE");
    // The match nested inside a match is found after it.
    EXPECT_EQ(found[3]->at("bind"), "hero");
}

// ---- resolution ------------------------------------------------------------

class ResolveTest : public image::testing::EncodeTest {
protected:
    // Rgb565 is one of the two formats that check_package accepts. The profile is an ordinary
    // member, so a test can change it before it resolves anything.
    ResolveTest() : profile_(profile::Profile::default_host(profile::PixelFormat::Rgb565)) {}

    // Makes the smallest valid entry. The default source `a.png` is not created here; a test that
    // relies on it writes the file first.
    Asset asset(std::string name, std::string src = "a.png") {
        Asset a;
        a.name = std::move(name);
        a.src = std::move(src);
        return a;
    }
    // Resolves against the temporary folder, as if the manifest lay there. Calls in one test share
    // state_, so an earlier call can make a later one fail, for example by taking its name.
    std::expected<ResolvedAsset, AssetError> resolve(const Asset& a) {
        return resolve_asset(profile_, dir_.path(), a, state_);
    }
    void write_scene(const std::string& name, const std::string& text) {
        dir_.write(name, text);
    }

    TempDir dir_;
    // Used to look up the expected format numbers by name, so the tests don't hard-code them.
    format::FormatSpec spec_ = format::FormatSpec::load_builtin();
    profile::Profile profile_;
    // Carries the accepted names and the list of dependencies from one resolve call to the next.
    // GoogleTest builds a new fixture for each test, so nothing leaks between tests.
    ResolveState state_;
};

TEST_F(ResolveTest, PlainAssetTakesNaturalSizeAndProfileQuality) {
    // The sides differ, 12 by 7, so a swapped width and height would show.
    dir_.write("a.png", image::testing::png_of(image::testing::solid(12, 7, 10, 20, 30)));
    // The asset sets no quality of its own, so the 85 expected below can be traced to this profile
    // value.
    profile_.jpeg_quality = 85;
    auto r = resolve(asset("logo"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->name, "logo");
    // The id is the CRC-32 of the name alone. Renaming an asset therefore changes its id, while
    // changing its source does not.
    EXPECT_EQ(r->id, crc32::of(std::string_view("logo")));
    EXPECT_EQ(r->source, dir_.path() / "a.png");
    EXPECT_EQ(r->width, 12u);
    EXPECT_EQ(r->height, 7u);
    EXPECT_EQ(r->quality, 85);
    EXPECT_EQ(r->codec, "auto");
    EXPECT_FALSE(r->animation_codec.has_value());
    EXPECT_FALSE(r->placeholder.has_value());
    // The path is recorded joined with the base folder, not as it was written in the manifest.
    EXPECT_EQ(state_.dependencies, std::vector<std::string>{(dir_.path() / "a.png").string()});
}

TEST_F(ResolveTest, NameRules) {
    dir_.write("a.png", image::testing::png_of(image::testing::solid(2, 2, 0, 0, 0)));
    // Takes the name `logo`, which makes the first row below a duplicate.
    ASSERT_TRUE(resolve(asset("logo")).has_value());
    // "al98cu" and "apvdba" have the same CRC-32.
    ASSERT_EQ(crc32::of(std::string_view("al98cu")), crc32::of(std::string_view("apvdba")));
    // Takes the id that `apvdba` would also get. That row's name is new and well-formed, and it
    // fails because the CRC-32 values are equal.
    ASSERT_TRUE(resolve(asset("al98cu")).has_value());
    // One message serves bad syntax, duplicates, colliding ids and the reserved word, so the rows
    // differ in nothing but the quoted name at the end.
    const std::string kText = "invalid, duplicate or colliding asset name (open is reserved): ";
    struct Row {
        std::string name;
        std::string shown;  // the name in the message: its quoted form, never raw
    };
    const std::vector<Row> rows = {
        {"logo", "\"logo\""},   {"apvdba", "\"apvdba\""}, {"open", "\"open\""},
        {"1logo", "\"1logo\""}, {"lo-go", "\"lo-go\""},   {"", "\"\""},
        {"../up", "\"../up\""}, {"a b", "\"a b\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"a\nb\x1b[31m", "\"a\\nb\\u{1b}[31m\""},
    };
    for (const Row& row : rows) {
        auto r = resolve(asset(row.name));
        ASSERT_FALSE(r.has_value()) << row.shown;
        EXPECT_EQ(r.error().kind, AssetErrorKind::AssetName);
        EXPECT_EQ(r.error().message, kText + row.shown);
    }
    // The reserved word is matched by case, so `Open` remains usable. The refusals above also
    // leave the state fit for further names.
    EXPECT_TRUE(resolve(asset("Open")).has_value());
}

TEST_F(ResolveTest, CodecFrameRateAndQualityChecksInOrder) {
    dir_.write("a.png", image::testing::png_of(image::testing::solid(2, 2, 0, 0, 0)));
    struct Row {
        std::optional<std::string> animation_codec;
        std::uint16_t max_fps;
        std::optional<std::uint8_t> quality;
        std::string message;  // empty: accepted
    };
    // Rows with several faults fix the order of the checks. An empty codec with rate 500 and
    // quality 0 reports the codec, and rate 121 with quality 0 reports the rate, so quality comes
    // last. An empty codec string is refused and not treated as unset. The accepted rows hold the
    // limits: rates 0, 1 and 120, and qualities 1 and 100.
    const std::vector<Row> rows = {
        {"lossless", 0, std::nullopt, ""},
        {"jpeg", 120, 1, ""},
        {"hardware_jpeg", 1, 100, ""},
        {"JPEG", 0, std::nullopt, "animation_codec must be lossless, jpeg or hardware_jpeg"},
        {"", 500, 0, "animation_codec must be lossless, jpeg or hardware_jpeg"},
        {std::nullopt, 121, 0, "max_fps must be 0 (uncapped) or 1..120"},
        {std::nullopt, 0, 0, "quality must be 1..100"},
        {std::nullopt, 0, 101, "quality must be 1..100"},
    };
    int n = 0;
    for (const Row& row : rows) {
        // A new name per row, `a0`, `a1` and so on, keeps a row from failing as a duplicate of an
        // earlier one.
        Asset a = asset("a" + std::to_string(n++));
        a.animation_codec = row.animation_codec;
        a.max_fps = row.max_fps;
        a.quality = row.quality;
        auto r = resolve(a);
        if (row.message.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error().message;
            EXPECT_EQ(r->animation_codec, row.animation_codec);
            EXPECT_EQ(r->max_fps, row.max_fps);
            // When the row gives no quality the result holds the profile's value, which this test
            // does not set, so there is nothing to compare.
            if (row.quality) {
                EXPECT_EQ(r->quality, *row.quality);
            }
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, row.message);
        }
    }
}

TEST_F(ResolveTest, SourceIsReadEvenWithExplicitSize) {
    // Three bytes that are no image in any format, so the file can be read but not decoded.
    dir_.write("bad.png", image::testing::Bytes{'n', 'o', 't'});
    // With both sides given, the size could be settled without opening the file. It must still be
    // read, so that a missing source is reported here and not later during encoding.
    Asset a = asset("x", "missing.png");
    a.width = 10;
    a.height = 10;
    auto missing = resolve(a);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, AssetErrorKind::Image);
    EXPECT_EQ(missing.error().message,
              "cannot read image " + (dir_.path() / "missing.png").string() + ": No such file or directory");

    Asset b = asset("y", "bad.png");
    b.width = 10;
    b.height = 10;
    auto bad = resolve(b);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, AssetErrorKind::Image);
    // The asset error carries the image error that caused it. Its kind separates a file that
    // exists but cannot be decoded from one that cannot be read.
    EXPECT_EQ(bad.error().image->kind, image::ImageErrorKind::Decode);
    // Both sources were recorded before they failed.
    EXPECT_EQ(state_.dependencies.size(), 2u);
}

TEST_F(ResolveTest, TargetPlaceholderSize) {
    // The natural size, 30 by 20, differs from the target boxes on both sides, so the rows show
    // which of the two was used.
    dir_.write("a.png", image::testing::png_of(image::testing::solid(30, 20, 0, 0, 0)));
    // A box counts when the image is drawn at exactly that size. A `contain` fit or a scale of 0.5
    // rules it out, and so does a `rotation` key even when its value is null. A `fit` that is not
    // a string has no effect, but a `store_scale` given as the text "1" does not count as 1.
    write_scene("s.json", R"({"objects": [
        {"type": "image", "name": "plain", "w": 120, "h": 80},
        {"type": "image", "name": "fill", "w": 120, "h": 80, "fit": "fill"},
        {"type": "image", "name": "stretch", "w": 120, "h": 80, "fit": "stretch"},
        {"type": "image", "name": "contain", "w": 120, "h": 80, "fit": "contain"},
        {"type": "image", "name": "fitnum", "w": 120, "h": 80, "fit": 3},
        {"type": "image", "name": "rotated", "w": 120, "h": 80, "rotation": null},
        {"type": "image", "name": "unit", "w": 120, "h": 80, "scale": 1.0, "store_scale": 1},
        {"type": "image", "name": "half", "w": 120, "h": 80, "scale": 0.5},
        {"type": "image", "name": "textscale", "w": 120, "h": 80, "store_scale": "1"},
        {"type": "image", "name": "onlyw", "w": 64},
        {"type": "image", "name": "badw", "w": -5, "h": 70000},
        {"type": "image", "bind": "bound", "w": 50, "h": 40}
    ]})");
    struct Row {
        std::string image;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Each side falls back to the natural size by itself: `onlyw` gives 64 from the scene and 20
    // from the file. In `badw` neither -5 nor 70000 is a usable 16-bit size, so the result is 30
    // by 20.
    const std::vector<Row> rows = {
        {"plain", 120, 80},  {"fill", 120, 80},     {"stretch", 120, 80}, {"contain", 30, 20},
        {"fitnum", 120, 80}, {"rotated", 30, 20},   {"unit", 120, 80},    {"half", 30, 20},
        {"textscale", 30, 20}, {"onlyw", 64, 20},   {"badw", 30, 20},     {"bound", 50, 40},
    };
    int n = 0;
    for (const Row& row : rows) {
        Asset a = asset("t" + std::to_string(n++));
        a.target = TargetHint{"s.json", row.image};
        auto r = resolve(a);
        ASSERT_TRUE(r.has_value()) << row.image << ": " << r.error().message;
        EXPECT_EQ(r->width, row.width) << row.image;
        EXPECT_EQ(r->height, row.height) << row.image;
    }
    // Each asset recorded its source, then its scene.
    ASSERT_EQ(state_.dependencies.size(), rows.size() * 2);
    // Repeated paths are kept, so the 12 rows leave 24 entries although just two files are
    // involved. Code that needs a set has to remove the duplicates itself.
    EXPECT_EQ(state_.dependencies[0], (dir_.path() / "a.png").string());
    EXPECT_EQ(state_.dependencies[1], (dir_.path() / "s.json").string());
}

TEST_F(ResolveTest, TargetSizeConflictsAndLookupFailures) {
    dir_.write("a.png", image::testing::png_of(image::testing::solid(30, 20, 0, 0, 0)));
    // The two images named `twice` spell their type differently and still count as two matches,
    // which makes the name ambiguous.
    write_scene("s.json", R"({"objects": [
        {"type": "image", "name": "box", "w": 120, "h": 80},
        {"type": "image", "name": "twice"},
        {"type": "IMAGE", "name": "twice"}
    ]})");
    write_scene("broken.json", "{");

    // A size given in the manifest is accepted alongside a target as long as both agree. It need
    // not equal the source's own 30 by 20.
    Asset same = asset("same");
    same.width = 120;
    same.height = 80;
    same.target = TargetHint{"s.json", "box"};
    EXPECT_TRUE(resolve(same).has_value());

    // Only the width is given, so the conflict is found per side and the unset height takes no
    // part in it.
    Asset wide = asset("wide");
    wide.width = 100;
    wide.target = TargetHint{"s.json", "box"};
    auto w = resolve(wide);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().message, "asset wide: width 100 does not match target width 120");

    Asset tall = asset("tall");
    tall.height = 81;
    tall.target = TargetHint{"s.json", "box"};
    auto h = resolve(tall);
    ASSERT_FALSE(h.has_value());
    EXPECT_EQ(h.error().message, "asset tall: height 81 does not match target height 80");

    const fs::path scene = dir_.path() / "s.json";
    // Two matches and no match give the same error, because the rule is exactly one. The message
    // shows the full path of the scene, not the relative one from the manifest.
    for (const char* target : {"twice", "nothing"}) {
        Asset a = asset(std::string("look_") + target);
        a.target = TargetHint{"s.json", target};
        auto r = resolve(a);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, AssetErrorKind::TargetLookup);
        EXPECT_EQ(r.error().message, "asset look_" + std::string(target) + ": target \"" + target +
                                         "\" must identify exactly one Image in " + scene.string());
    }

    // A syntax error is reported under the path of the scene that holds it, so it cannot be
    // mistaken for an error in the manifest.
    Asset broken = asset("broken");
    broken.target = TargetHint{"broken.json", "x"};
    auto b = resolve(broken);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().kind, AssetErrorKind::Json);
    EXPECT_EQ(b.error().message, (dir_.path() / "broken.json").string() + ": EOF while parsing an object at line 1 column 1");

    // A missing scene is an Io error, whereas a missing source picture is an Image error.
    Asset absent = asset("absent");
    absent.target = TargetHint{"none.json", "x"};
    auto m = resolve(absent);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind, AssetErrorKind::Io);
}

TEST_F(ResolveTest, PlaceholderImageGivesTheFormatToMatch) {
    dir_.write("a.png", image::testing::png_of(image::testing::solid(8, 8, 0, 0, 0)));
    // The placeholder lies under `scenes/img` and the scene calls it `img/ph.png`, so the test
    // passes only if the path is taken from the scene's folder and not from the manifest's.
    fs::create_directories(dir_.path() / "scenes" / "img");
    // The alpha of 128 makes the picture translucent, which is what calls for a format with an
    // alpha plane below.
    dir_.write("scenes/img/ph.png", image::testing::png_of(image::testing::solid(4, 4, 9, 9, 9, 128)));
    write_scene("scenes/main.json",
                R"({"objects": [{"type": "image", "name": "slot", "w": 16, "h": 16, "image": "img/ph.png"},
                                {"type": "image", "name": "blank", "w": 16, "h": 16}]})");
    Asset a = asset("withph");
    a.target = TargetHint{"scenes/main.json", "slot"};
    auto r = resolve(a);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_TRUE(r->placeholder.has_value());
    // rgb565 with alpha: an A8 plane.
    EXPECT_EQ(r->placeholder->pixel_format, spec_.common_enum_value("pixel_format", "rgb565_a8").value());
    EXPECT_EQ(r->placeholder->alpha_mode, spec_.common_enum_value("alpha_mode", "a8_plane").value());
    // The placeholder file is not a dependency.
    EXPECT_EQ(state_.dependencies.size(), 2u);

    // This image has a box but no `image` key. That is no error; the result just has no format to
    // match.
    Asset b = asset("noph");
    b.target = TargetHint{"scenes/main.json", "blank"};
    auto without = resolve(b);
    ASSERT_TRUE(without.has_value());
    EXPECT_FALSE(without->placeholder.has_value());

    write_scene("scenes/gone.json", R"({"objects": [{"type": "image", "name": "slot", "image": "img/none.png"}]})");
    // Once a scene names a placeholder, the file has to be readable. A missing one fails the asset
    // instead of being treated as if no placeholder had been given.
    Asset c = asset("gone");
    c.target = TargetHint{"scenes/gone.json", "slot"};
    auto gone = resolve(c);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().kind, AssetErrorKind::Image);

    // A placeholder path with NUL in the scene is refused, naming the key.
    write_scene("scenes/nul.json", R"({"objects": [{"type": "image", "name": "slot", "image": "img/ph.png\u0000x"}]})");
    // The image was found by searching the scene, so the message names it by the target name and
    // then gives the key, where manifest errors give an index such as `assets[0]`.
    Asset n = asset("nul");
    n.target = TargetHint{"scenes/nul.json", "slot"};
    auto nul = resolve(n);
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().kind, AssetErrorKind::Json);
    EXPECT_EQ(nul.error().message, (dir_.path() / "scenes" / "nul.json").string() +
                                       ": Image \"slot\": image: path must not contain a NUL character");
}

}  // namespace
}  // namespace qenc::assets
