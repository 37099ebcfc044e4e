// The asset package export: the bundle read back field by field, the header
// text, the dependency list, the package-level refusals, and the atomic
// write of package files.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assets/export.hpp"
#include "compiler/image/encode_test_support.hpp"
#include "core/crc32.hpp"
#include "core/read_record.hpp"
#include "image/encode_auto.hpp"
#include "image/encode_full.hpp"
#include "json/json.hpp"
#include "support/le.hpp"
#include "support/peak_memory.hpp"

namespace qenc::assets {
namespace {

using image::testing::Bytes;
using qenc::test::TempDir;
using qenc::test::u16_at;
using qenc::test::u32_at;
namespace fs = std::filesystem;

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// One bundle entry as written.
struct Entry {
    std::uint32_t kind, id, offset, size, content_id, name_hash, reserved;
};
Entry entry_at(const Bytes& bundle, std::size_t index) {
    const std::size_t at = 32 + index * 24;
    return Entry{u16_at(bundle, at),      u16_at(bundle, at + 2),  u32_at(bundle, at + 4), u32_at(bundle, at + 8),
                 u32_at(bundle, at + 12), u32_at(bundle, at + 16), u32_at(bundle, at + 20)};
}

class ExportTest : public image::testing::EncodeTest {
protected:
    ExportTest() : profile_(profile::Profile::default_host(profile::PixelFormat::Rgb565)) {}

    fs::path manifest(const std::string& text) {
        return dir_.write("m.json", text);
    }
    void write_text(const std::string& name, const std::string& text) {
        dir_.write(name, text);
    }

    TempDir dir_;
    profile::Profile profile_;
    format::FormatSpec spec_ = format::FormatSpec::load_builtin();
};

TEST_F(ExportTest, OneStillAssetFieldByField) {
    const image::RgbaImage pixels = image::testing::solid(5, 3, 200, 100, 50);
    const fs::path src = dir_.write("logo.png", image::testing::png_of(pixels));
    auto package = export_package(manifest(R"({"assets": [{"name": "logo", "src": "logo.png"}]})"), profile_, "ui");
    ASSERT_TRUE(package.has_value()) << package.error().message;
    const Bytes& bundle = package->bundle;
    const std::uint32_t id = crc32::of(std::string_view("logo"));

    // What the automatic encoder makes of the source on this profile.
    auto expected_image = image::encode_image_auto(src, 5, 3, profile_.pixel_format,
                                                   image::AutoCodecConfig::from_profile(profile_),
                                                   profile_.stride_alignment);
    ASSERT_TRUE(expected_image.has_value());

    // Bundle header.
    ASSERT_GE(bundle.size(), 32u + 24u);
    EXPECT_EQ(std::string(bundle.begin(), bundle.begin() + 4), "QENB");
    EXPECT_EQ(u16_at(bundle, 4), 1u);   // version_major
    EXPECT_EQ(u16_at(bundle, 6), 2u);   // version_minor: no animation frame
    EXPECT_EQ(u32_at(bundle, 8), bundle.size());
    EXPECT_EQ(u16_at(bundle, 16), 1u);  // one member
    EXPECT_EQ(u32_at(bundle, 20), profile_.target_profile_id);
    Bytes zeroed = bundle;
    std::memset(zeroed.data() + 12, 0, 4);
    EXPECT_EQ(u32_at(bundle, 12), crc32::of(zeroed));

    // Its one entry.
    const Entry e = entry_at(bundle, 0);
    EXPECT_EQ(e.kind, 2u);  // member_kind qrb
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.offset % 64, 0u);
    EXPECT_EQ(e.offset + e.size, bundle.size());
    EXPECT_EQ(e.content_id, id);
    EXPECT_EQ(e.name_hash, id);
    EXPECT_EQ(e.reserved, 0u);

    // The member: a resource blob holding one resource, the asset.
    const Bytes member = slice(bundle, e.offset, e.size);
    EXPECT_EQ(std::string(member.begin(), member.begin() + 4), "QRB1");
    EXPECT_EQ(u16_at(member, 4), 1u);
    EXPECT_EQ(u16_at(member, 6), 4u);
    EXPECT_EQ(u32_at(member, 20), profile_.target_profile_id);
    EXPECT_EQ(u32_at(member, 24), id);  // content_id = asset id
    ASSERT_EQ(u16_at(member, 16), 2u);  // res_table, res_data
    EXPECT_EQ(u16_at(member, 32), 257u);
    EXPECT_EQ(u32_at(member, 32 + 12), 1u);  // one entry
    const std::uint32_t table = u32_at(member, 32 + 4);
    EXPECT_EQ(u32_at(member, 32 + 8), 40u);
    EXPECT_EQ(u16_at(member, 48), 258u);
    const std::uint32_t data = u32_at(member, 48 + 4);
    EXPECT_EQ(data % 64, 0u);
    EXPECT_EQ(u32_at(member, table + 0), id);  // resource_id
    EXPECT_EQ(member.at(table + 4), expected_image->codec);
    EXPECT_EQ(member.at(table + 5), expected_image->pixel_format);
    EXPECT_EQ(member.at(table + 6), expected_image->alpha_mode);
    EXPECT_EQ(member.at(table + 7), expected_image->cache_policy);
    EXPECT_EQ(u16_at(member, table + 8), 5u);
    EXPECT_EQ(u16_at(member, table + 10), 3u);
    EXPECT_EQ(u32_at(member, table + 12), expected_image->stride);
    EXPECT_EQ(u32_at(member, table + 16), 0u);  // data_off: the only payload
    EXPECT_EQ(u32_at(member, table + 20), expected_image->data.size());
    EXPECT_EQ(u32_at(member, table + 24), expected_image->raw_size);
    EXPECT_EQ(u32_at(member, table + 28), crc32::of(expected_image->data));
    EXPECT_EQ(slice(member, data, expected_image->data.size()), expected_image->data);

    // The header names the package and the asset.
    const std::uint32_t open_check = crc32::of(slice(bundle, 0, 32 + 24));
    EXPECT_EQ(package->header,
              fmt::format("/* Generated by qenc assets. Do not edit. */\n"
                          "#pragma once\n"
                          "#include \"nox_qen_assets.h\"\n"
                          "\n"
                          "static inline nox_qen_err_t qen_ui_open(const char *path, const nox_qen_assets_config_t "
                          "*config, nox_qen_assets_t **out)\n"
                          "{{\n"
                          "    return nox_qen_assets_open(path, UINT32_C(0x{:08x}), config, out);\n"
                          "}}\n"
                          "\n"
                          "static const nox_qen_asset_ref_t qen_ui_logo = {{ UINT32_C(0xe48e9a13), 0, 1 }};\n",
                          open_check));
    EXPECT_EQ(package->dependencies, std::vector<std::string>{src.string()});
}

TEST(ExportHeader, ReferencesAndZeroPaddedHex) {
    const std::vector<AssetRef> refs{{"spin", 0x1u, 0, 12}, {"logo", 0xABCDEF12u, 12, 1}};
    EXPECT_EQ(header_text("app", 0x00000abcu, refs),
              "/* Generated by qenc assets. Do not edit. */\n#pragma once\n#include \"nox_qen_assets.h\"\n\n"
              "static inline nox_qen_err_t qen_app_open(const char *path, const nox_qen_assets_config_t *config, "
              "nox_qen_assets_t **out)\n{\n    return nox_qen_assets_open(path, UINT32_C(0x00000abc), config, out);\n}\n"
              "\nstatic const nox_qen_asset_ref_t qen_app_spin = { UINT32_C(0x00000001), 0, 12 };\n"
              "\nstatic const nox_qen_asset_ref_t qen_app_logo = { UINT32_C(0xabcdef12), 12, 1 };\n");
}

TEST_F(ExportTest, SeveralAssetsMembersInOrderAndDependencies) {
    dir_.write("a.png", image::testing::png_of(image::testing::solid(4, 4, 1, 2, 3)));
    dir_.write("b.png", image::testing::png_of(image::testing::solid(6, 2, 9, 8, 7)));
    dir_.write("ph.png", image::testing::png_of(image::testing::solid(3, 3, 4, 5, 6)));
    write_text("s.json", R"({"objects": [{"type": "image", "name": "slot", "w": 3, "h": 3, "image": "ph.png"}]})");
    files::ReadRecord read;
    std::expected<AssetPackage, AssetError> package;
    {
        const files::RecordingReads recording(read);
        package = export_package(manifest(R"({"assets": [
            {"name": "first", "src": "a.png", "codec": "qoi"},
            {"name": "second", "src": "b.png", "target": {"scene": "s.json", "image": "slot"}, "codec": "store"},
            {"name": "third", "src": "a.png"}
        ]})"),
                                 profile_, "pkg");
    }
    ASSERT_TRUE(package.has_value()) << package.error().message;
    const Bytes& bundle = package->bundle;
    ASSERT_EQ(u16_at(bundle, 16), 3u);
    const char* names[] = {"first", "second", "third"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Entry e = entry_at(bundle, i);
        EXPECT_EQ(e.id, i);
        EXPECT_EQ(e.kind, 2u);
        EXPECT_EQ(e.name_hash, crc32::of(std::string_view(names[i])));
        EXPECT_EQ(e.content_id, e.name_hash);
        const Bytes member = slice(bundle, e.offset, e.size);
        const std::uint32_t table = u32_at(member, 32 + 4);
        EXPECT_EQ(u32_at(member, table), e.name_hash);
    }
    // The target's box gave the second asset its size; codecs as named.
    const Entry second = entry_at(bundle, 1);
    const Bytes member = slice(bundle, second.offset, second.size);
    const std::uint32_t table = u32_at(member, 32 + 4);
    EXPECT_EQ(u16_at(member, table + 8), 3u);
    EXPECT_EQ(u16_at(member, table + 10), 3u);
    EXPECT_EQ(member.at(table + 4), spec_.common_enum_value("codec", "store").value());
    const Entry first = entry_at(bundle, 0);
    EXPECT_EQ(bundle.at(first.offset + u32_at(slice(bundle, first.offset, first.size), 36) + 4),
              spec_.common_enum_value("codec", "qoi").value());

    EXPECT_NE(package->header.find("qen_pkg_first = { UINT32_C(0x"), std::string::npos);
    EXPECT_NE(package->header.find(", 1, 1 };\n\nstatic const nox_qen_asset_ref_t qen_pkg_third"), std::string::npos);
    EXPECT_TRUE(package->header.ends_with(", 2, 1 };\n"));
    const std::vector<std::string> deps{(dir_.path() / "a.png").string(), (dir_.path() / "b.png").string(),
                                        (dir_.path() / "s.json").string(), (dir_.path() / "a.png").string()};
    EXPECT_EQ(package->dependencies, deps);
    // Every file read is noted where it is read, once, the manifest first:
    // the placeholder's picture too, which is no dependency.
    const std::vector<fs::path> inputs{dir_.path() / "m.json", dir_.path() / "a.png", dir_.path() / "b.png",
                                       dir_.path() / "s.json", dir_.path() / "ph.png"};
    EXPECT_EQ(read.files(), inputs);
}

TEST_F(ExportTest, OpenCheckFollowsMembersAndHashes) {
    dir_.write("a.png", image::testing::png_of(image::testing::solid(4, 4, 1, 2, 3)));
    auto one = export_package(manifest(R"({"assets": [{"name": "a", "src": "a.png"}]})"), profile_, "p");
    auto renamed = export_package(manifest(R"({"assets": [{"name": "b", "src": "a.png"}]})"), profile_, "p");
    auto recoded = export_package(manifest(R"({"assets": [{"name": "a", "src": "a.png", "codec": "qoi"}]})"),
                                  profile_, "p");
    ASSERT_TRUE(one && renamed && recoded);
    auto check = [](const AssetPackage& p) { return p.header.substr(p.header.find("UINT32_C(0x"), 20); };
    EXPECT_NE(check(*one), check(*renamed));
    EXPECT_NE(check(*one), check(*recoded));
    EXPECT_EQ(check(*one), fmt::format("UINT32_C(0x{:08x})", crc32::of(slice(one->bundle, 0, 56))));
}

TEST_F(ExportTest, CodecNames) {
    dir_.write("a.png", image::testing::png_of(image::testing::noise(16, 16)));
    const auto codec_of = [&](const std::string& codec) -> std::expected<std::uint8_t, std::string> {
        auto package = export_package(
            manifest(R"({"assets": [{"name": "a", "src": "a.png", "codec": ")" + codec + R"("}]})"), profile_, "p");
        if (!package) return std::unexpected(package.error().message);
        const Entry e = entry_at(package->bundle, 0);
        const Bytes member = slice(package->bundle, e.offset, e.size);
        return member.at(u32_at(member, 36) + 4);
    };
    const auto code = [&](const char* name) { return spec_.common_enum_value("codec", name).value(); };
    struct Row {
        std::string codec;
        const char* produced;
    };
    const std::vector<Row> rows = {
        {"store", "store"}, {"raw", "store"},    {"qoi", "qoi"},   {"lossless", "qoi"},
        {"rle16", "rle16"}, {"jpeg", "jpeg"},    {"auto", "store"}, {"size", nullptr},
        {"speed", nullptr}, {"hardware_jpeg", "qoi"},
    };
    for (const Row& row : rows) {
        auto got = codec_of(row.codec);
        ASSERT_TRUE(got.has_value()) << row.codec << ": " << got.error();
        if (row.produced != nullptr) {
            EXPECT_EQ(*got, code(row.produced)) << row.codec;
        }
    }
    profile_.hardware_jpeg = true;
    auto hw = codec_of("hardware_jpeg");
    ASSERT_TRUE(hw.has_value());
    EXPECT_EQ(*hw, code("jpeg"));

    for (const char* bad : {"png", "AUTO", "", "rle16_a8"}) {
        auto got = codec_of(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        if (std::string(bad) == "rle16_a8") {
            // A listed name that the opaque image cannot take: the encoder's refusal.
            EXPECT_EQ(got.error(), "target Rgb565 image with alpha=false does not support codec Rle16A8 (resource 0)");
        } else {
            EXPECT_EQ(got.error(), std::string("target external assets does not support codec ") + bad +
                                       " (resource 0)");
        }
    }
}

TEST_F(ExportTest, PackageRefusals) {
    dir_.write("a.png", image::testing::png_of(image::testing::solid(4, 4, 1, 2, 3)));
    dir_.write("alpha.png", image::testing::png_of(image::testing::solid(4, 4, 1, 2, 3, 100)));
    write_text("s.json", R"({"objects": [{"type": "image", "name": "slot", "w": 4, "h": 4, "image": "alpha.png"}]})");
    // Checks before the manifest is read.
    const fs::path none = dir_.path() / "none.json";
    auto argb = export_package(none, profile::Profile::default_host(profile::PixelFormat::Argb8888), "ui");
    ASSERT_FALSE(argb.has_value());
    EXPECT_EQ(argb.error().message, "external assets require an RGB565 or RGB888 scene profile");
    auto symbol = export_package(none, profile_, "9ui");
    ASSERT_FALSE(symbol.has_value());
    EXPECT_EQ(symbol.error().message, "asset symbol must be a C identifier");

    // An opaque asset for a placeholder with transparency.
    auto mismatch = export_package(
        manifest(R"({"assets": [{"name": "a", "src": "a.png", "target": {"scene": "s.json", "image": "slot"}}]})"),
        profile_, "ui");
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().message,
              "asset a: transparency/pixel format does not match its target placeholder; use a matching placeholder");
    // The same asset with transparency of its own matches it.
    auto match = export_package(
        manifest(R"({"assets": [{"name": "a", "src": "alpha.png", "target": {"scene": "s.json", "image": "slot"}}]})"),
        profile_, "ui");
    ASSERT_TRUE(match.has_value()) << match.error().message;
    // The placeholder image is no dependency.
    EXPECT_EQ(match->dependencies.size(), 2u);

    // The target's capability document is checked per resource.
    profile_.capability = profile::OptionalJson(json::parse(R"({"board": "tiny", "codecs": ["QOI"]})").value());
    auto unsupported = export_package(manifest(R"({"assets": [{"name": "a", "src": "a.png"}]})"), profile_, "ui");
    ASSERT_FALSE(unsupported.has_value());
    EXPECT_EQ(unsupported.error().message,
              fmt::format("target tiny does not support codec store (resource {})",
                          crc32::of(std::string_view("a"))));
    auto qoi = export_package(manifest(R"({"assets": [{"name": "a", "src": "a.png", "codec": "qoi"}]})"), profile_,
                              "ui");
    EXPECT_TRUE(qoi.has_value());
}

// A manifest of `count` assets that all name `src`.
std::string assets_of(std::size_t count, std::string_view src) {
    std::string text = R"({"assets": [)";
    for (std::size_t i = 0; i < count; ++i) {
        text += fmt::format(R"({}{{"name": "a{}", "src": "{}"}})", i == 0 ? "" : ", ", i, src);
    }
    return text + "]}";
}

// A small PNG that declares 8192 x 8192 pixels (a 256 MiB image) and breaks
// off: reading it costs that much and fails.
image::testing::Bytes big_truncated_png() {
    image::testing::Bytes png = image::testing::png_of(image::testing::solid(1, 1, 1, 2, 3));
    for (const std::size_t at : {16u, 20u}) {  // IHDR width and height
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = 0x20;
        png[at + 3] = 0;
    }
    const std::uint32_t crc = crc32::of(std::span<const std::uint8_t>(png).subspan(12, 17));
    for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    return png;
}

// More assets than a package holds members are refused before any source
// is read or encoded; at the limit the first asset is read.
TEST_F(ExportTest, MemberLimitIsCheckedBeforeEncoding) {
    dir_.write("big.png", big_truncated_png());
    const fs::path over = manifest(assets_of(65536, "big.png"));
    std::optional<std::expected<AssetPackage, AssetError>> refused;
    qenc::test::expect_peak_below(128 * 1024, [&] { refused = export_package(over, profile_, "ui"); });
    ASSERT_FALSE(refused->has_value());
    EXPECT_EQ(refused->error().message,
              "asset package exceeds 65535 frame members; split it into multiple packages");

    auto at_limit = export_package(manifest(assets_of(65535, "missing.png")), profile_, "ui");
    ASSERT_FALSE(at_limit.has_value());
    EXPECT_TRUE(at_limit.error().message.starts_with("cannot read image " + (dir_.path() / "missing.png").string()))
        << at_limit.error().message;
}

}  // namespace
}  // namespace qenc::assets

namespace qenc::assets {
namespace {

// A GIF of `colours.size()` full-screen frames, each one colour, 100 ms each.
Bytes gif_frames(int w, int h, const std::vector<std::array<std::uint8_t, 3>>& colours) {
    std::vector<image::testing::GifFrameSpec> frames;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        image::testing::GifFrameSpec f;
        f.width = w;
        f.height = h;
        f.indices.assign(static_cast<std::size_t>(w * h), static_cast<std::uint8_t>(i));
        f.delay_cs = 10;
        frames.push_back(std::move(f));
    }
    std::vector<std::array<std::uint8_t, 3>> map = colours;
    while (map.size() < 4) map.push_back({0, 0, 0});
    return image::testing::write_gif(w, h, map, frames, 0);
}

class AnimationExportTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        dir_.write("spin.gif", gif_frames(8, 8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}));
        dir_.write("still.png", image::testing::png_of(image::testing::solid(4, 4, 1, 2, 3)));
    }
    std::uint16_t anim_flags(const Bytes& bundle, std::size_t member_index) const {
        const Entry e = entry_at(bundle, member_index);
        const Bytes member = slice(bundle, e.offset, e.size);
        const std::uint32_t table = u32_at(member, 36);
        const std::uint32_t data = u32_at(member, 52);
        return static_cast<std::uint16_t>(u16_at(member, data + u32_at(member, table + 16) + 4));
    }
};

TEST_F(AnimationExportTest, FramesBecomeOneMemberEach) {
    auto package = export_package(manifest(R"({"assets": [
        {"name": "spin", "src": "spin.gif"},
        {"name": "still", "src": "still.png"}
    ]})"),
                                  profile_, "ui");
    ASSERT_TRUE(package.has_value()) << package.error().message;
    const Bytes& bundle = package->bundle;
    ASSERT_EQ(u16_at(bundle, 16), 4u);
    // Lossless frames are deltas against the device's frame buffer.
    EXPECT_EQ(u16_at(bundle, 6), 3u);
    const std::uint32_t spin = crc32::of(std::string_view("spin"));
    const auto anim_qoi = spec_.common_enum_value("codec", "anim_qoi").value();
    const auto external_delta = spec_.family(format::kFamilyQrb).enum_value("anim_flag", "external_delta").value();
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Entry e = entry_at(bundle, i);
        EXPECT_EQ(e.id, i);
        EXPECT_EQ(e.name_hash, spin);
        const Bytes member = slice(bundle, e.offset, e.size);
        const std::uint32_t table = u32_at(member, 36);
        const std::uint32_t data = u32_at(member, 52);
        EXPECT_EQ(u32_at(member, table), spin);
        EXPECT_EQ(member.at(table + 4), anim_qoi);
        const std::size_t payload = data + u32_at(member, table + 16);
        EXPECT_EQ(u16_at(member, payload), 1u);        // frame_count
        EXPECT_EQ(u32_at(member, payload + 12 + 12), 32u);  // the frame's data follows its record
        EXPECT_NE(anim_flags(bundle, i) & external_delta, 0u);
    }
    EXPECT_NE(package->header.find("qen_ui_spin = { UINT32_C(0x"), std::string::npos);
    EXPECT_NE(package->header.find(", 0, 3 };\n"), std::string::npos);
    EXPECT_TRUE(package->header.ends_with(", 3, 1 };\n"));
}

TEST_F(AnimationExportTest, JpegFramesKeepTheBaseVersion) {
    auto package = export_package(
        manifest(R"({"assets": [{"name": "spin", "src": "spin.gif", "animation_codec": "jpeg"}]})"), profile_, "ui");
    ASSERT_TRUE(package.has_value()) << package.error().message;
    EXPECT_EQ(u16_at(package->bundle, 6), 2u);
    const auto jpeg_frames = spec_.family(format::kFamilyQrb).enum_value("anim_flag", "jpeg_frames").value();
    EXPECT_NE(anim_flags(package->bundle, 0) & jpeg_frames, 0u);

    // hardware_jpeg without hardware JPEG on the profile codes lossless frames.
    auto lossless = export_package(
        manifest(R"({"assets": [{"name": "spin", "src": "spin.gif", "codec": "hardware_jpeg"}]})"), profile_, "ui");
    ASSERT_TRUE(lossless.has_value()) << lossless.error().message;
    EXPECT_EQ(anim_flags(lossless->bundle, 0) & jpeg_frames, 0u);
    EXPECT_EQ(u16_at(lossless->bundle, 6), 3u);
}

TEST_F(AnimationExportTest, FrameBufferBudgetAndSizes) {
    profile_.animation_frame_budget_bytes = 100;  // one 8 x 8 rgb565 frame needs 128
    auto over = export_package(manifest(R"({"assets": [{"name": "spin", "src": "spin.gif"}]})"), profile_, "ui");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "animation " + (dir_.path() / "spin.gif").string() +
                                        " needs 128 frame bytes, exceeding profile budget 100");

    profile_.animation_frame_budget_bytes = 128;
    auto fits = export_package(manifest(R"({"assets": [{"name": "spin", "src": "spin.gif"}]})"), profile_, "ui");
    EXPECT_TRUE(fits.has_value());

    auto zero = export_package(manifest(R"({"assets": [{"name": "spin", "src": "spin.gif", "width": 0}]})"),
                               profile_, "ui");
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().message, (dir_.path() / "spin.gif").string() + ": zero target size");
}

}  // namespace
}  // namespace qenc::assets
