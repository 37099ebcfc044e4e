/*
 * Pins down what callers can observe of AssetError: the kind, the exact message, the kind's
 * printed name and the fields each factory fills. The first test walks a table with one row per
 * factory call, and the second looks at the payloads and cause chains that a message alone doesn't
 * prove. Messages are compared whole, so any change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "assets/error.hpp"

namespace qenc::assets {
namespace {

TEST(AssetError, DisplayTextsAndKindNames) {
    struct Row {
        AssetError error;
        AssetErrorKind kind;
        std::string name;
        std::string text;
    };
    // Each row pairs a factory call with its expected kind, name and text. The last three wrap
    // errors of other modules and expect their text unchanged, with no prefix added. The height
    // 4294967295 is the largest 32-bit unsigned value, which would print as -1 if it were
    // formatted as signed.
    const std::vector<Row> rows = {
        {AssetError::pixel_format(), AssetErrorKind::PixelFormat, "PixelFormat",
         "external assets require an RGB565 or RGB888 scene profile"},
        {AssetError::symbol(), AssetErrorKind::Symbol, "Symbol", "asset symbol must be a C identifier"},
        {AssetError::io_error("m/assets.json",
                              files::IoError{std::make_error_code(std::errc::permission_denied), "Permission denied"}),
         AssetErrorKind::Io, "Io", "cannot read m/assets.json: Permission denied"},
        {AssetError::json_error("m.json", "expected value at line 1 column 1"), AssetErrorKind::Json, "Json",
         "m.json: expected value at line 1 column 1"},
        {AssetError::empty_assets("m.json"), AssetErrorKind::EmptyAssets, "EmptyAssets",
         "m.json: assets must not be empty"},
        {AssetError::asset_name("open"), AssetErrorKind::AssetName, "AssetName",
         "invalid, duplicate or colliding asset name (open is reserved): \"open\""},
        {AssetError::animation_codec(), AssetErrorKind::AnimationCodec, "AnimationCodec",
         "animation_codec must be lossless, jpeg or hardware_jpeg"},
        {AssetError::max_fps(), AssetErrorKind::MaxFps, "MaxFps", "max_fps must be 0 (uncapped) or 1..120"},
        {AssetError::quality(), AssetErrorKind::Quality, "Quality", "quality must be 1..100"},
        {AssetError::target_lookup("logo", "hero", "s/main.json"), AssetErrorKind::TargetLookup, "TargetLookup",
         "asset logo: target \"hero\" must identify exactly one Image in s/main.json"},
        {AssetError::target_width("logo", 64, 32), AssetErrorKind::TargetWidth, "TargetWidth",
         "asset logo: width 64 does not match target width 32"},
        {AssetError::target_height("logo", 48, 4294967295u), AssetErrorKind::TargetHeight, "TargetHeight",
         "asset logo: height 48 does not match target height 4294967295"},
        {AssetError::no_frames("spin"), AssetErrorKind::NoFrames, "NoFrames", "asset spin has no frames"},
        {AssetError::too_many_members(), AssetErrorKind::TooManyMembers, "TooManyMembers",
         "asset package exceeds 65535 frame members; split it into multiple packages"},
        {AssetError::placeholder_mismatch("logo"), AssetErrorKind::PlaceholderMismatch, "PlaceholderMismatch",
         "asset logo: transparency/pixel format does not match its target placeholder; use a matching placeholder"},
        {AssetError::from_image(image::ImageError::zero_size("a.png")), AssetErrorKind::Image, "Image",
         "a.png: zero target size"},
        {AssetError::from_binary(binary::BinaryError::empty_bundle()), AssetErrorKind::Binary, "Binary",
         "bundle requires at least one member"},
        {AssetError::from_format(format::FormatError::unknown_structure("asset")), AssetErrorKind::Format, "Format",
         "unknown structure: asset"},
    };
    for (const Row& r : rows) {
        // Names the row by its text when a check fails, since the loop's checks share the same
        // source lines.
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.error.kind, r.kind);
        EXPECT_EQ(r.error.message, r.text);
        EXPECT_EQ(asset_error_kind_name(r.kind), r.name);
    }
    // The 18 rows make this a cast of 18, expected to lie just past the last kind. That holds
    // while the kinds count up from zero and each has one row, so a new kind needs a row too.
    EXPECT_EQ(asset_error_kind_name(static_cast<AssetErrorKind>(rows.size())), "Unknown");
}

TEST(AssetError, PayloadsKeepTheirFields) {
    const AssetError io = AssetError::io_error(
        "m.json", files::IoError{std::make_error_code(std::errc::no_such_file_or_directory), "No such file"});
    EXPECT_EQ(io.path, std::filesystem::path("m.json"));
    // Checks that the original IoError is kept as a value besides its text.
    ASSERT_TRUE(io.io.has_value());
    // The chain holds only the inner text; the path belongs to the message, as in the table's
    // "cannot read" row.
    EXPECT_EQ(cause_chain(io.cause), std::vector<std::string>{"No such file"});

    const AssetError lookup = AssetError::target_lookup("logo", "hero", "s.json");
    EXPECT_EQ(lookup.name, "logo");
    EXPECT_EQ(lookup.target, "hero");
    EXPECT_EQ(lookup.path, std::filesystem::path("s.json"));
    // A failed lookup has no underlying error, so its cause stays null.
    EXPECT_EQ(lookup.cause, nullptr);

    const AssetError width = AssetError::target_width("logo", 64, 32);
    // Distinct sizes catch swapped arguments: 64 is the asset's own width and 32 the
    // placeholder's.
    EXPECT_EQ(width.requested, 64u);
    EXPECT_EQ(width.placeholder, 32u);
    EXPECT_EQ(AssetError::json_error("m.json", "x").path, std::filesystem::path("m.json"));
    EXPECT_EQ(AssetError::empty_assets("m.json").path, std::filesystem::path("m.json"));
    // The rejected name is kept exactly as given, space included.
    EXPECT_EQ(AssetError::asset_name("a b").name, "a b");

    const AssetError image = AssetError::from_image(
        image::ImageError::decode_error("a.png", image::DecodeError{"PNG: truncated"}));
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(image.image.has_value());
    EXPECT_EQ(image.image->kind, image::ImageErrorKind::Decode);
    // Wrapping an image error carries its decoder cause along, so the chain still reaches "PNG:
    // truncated" and gains no entry for the wrapping itself.
    EXPECT_EQ(cause_chain(image.cause), std::vector<std::string>{"PNG: truncated"});
}

}  // namespace
}  // namespace qenc::assets
