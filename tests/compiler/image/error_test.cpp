/*
 * Pins down the error values of the image module: the display text, the kind, the payload fields
 * and the chain of causes. Errors are built through the ImageError factories, which fill in the
 * kind, the message and the fields that belong to that kind. An underlying error becomes a cause
 * that cause_chain walks as a list of texts, while wrapped format and binary errors lend their own
 * message instead. The texts are compared in full, so rewording a message means changing the
 * expectations here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/error.hpp"

namespace qenc::image {
namespace {

// Builds errors through their factories and compares the complete message, so the punctuation and
// the order of the inserted values count as well.
TEST(ImageError, DisplayTexts) {
    struct Row {
        ImageError error;
        ImageErrorKind kind;
        std::string text;
    };
    // The largest 32-bit id must print as 4294967295 and not as a negative number. The last row
    // passes a reason that does not appear in the text: the JPEG message is fixed, and the reason
    // is kept elsewhere in the error.
    const std::vector<Row> rows = {
        {ImageError::vector("bad path data"), ImageErrorKind::Vector, "vector image: bad path data"},
        {ImageError::opacity_bake_unsupported("icons/a.svg", 128, "vector source"),
         ImageErrorKind::OpacityBakeUnsupported, "cannot bake opacity 128 into image icons/a.svg: vector source"},
        {ImageError::io_error("a.png",
                              files::IoError{std::make_error_code(std::errc::permission_denied), "Permission denied"}),
         ImageErrorKind::Io, "cannot read image a.png: Permission denied"},
        {ImageError::decode_error("a.png", DecodeError{"PNG: truncated data"}), ImageErrorKind::Decode,
         "cannot decode image a.png: PNG: truncated data"},
        {ImageError::zero_size("img/b.jpg"), ImageErrorKind::ZeroSize, "img/b.jpg: zero target size"},
        {ImageError::size_range("img/b.jpg"), ImageErrorKind::SizeRange, "img/b.jpg: target size exceeds u16"},
        {ImageError::animation_budget("a.gif", 900, 512), ImageErrorKind::AnimationBudget,
         "animation a.gif needs 900 frame bytes, exceeding profile budget 512"},
        {ImageError::duplicate_resource(7), ImageErrorKind::DuplicateResource, "duplicate image resource_id 7"},
        {ImageError::empty_resource_list(), ImageErrorKind::EmptyResourceList, "resource list must not be empty"},
        {ImageError::malformed_qrb(), ImageErrorKind::MalformedQrb,
         "cannot merge QRB resources: malformed container"},
        {ImageError::merge_conflict(4294967295u), ImageErrorKind::MergeConflict,
         "cannot merge QRB resources: conflicting resource_id 4294967295"},
        {ImageError::from_format(format::FormatError::unknown_enum_value("codec", "webp")), ImageErrorKind::Format,
         "unknown enum value: codec.webp"},
        {ImageError::unsupported_codec("esp32", "jpeg", 3), ImageErrorKind::UnsupportedCodec,
         "target esp32 does not support codec jpeg (resource 3)"},
        {ImageError::invalid_cache_policy("mmap_direct", "qoi"), ImageErrorKind::InvalidCachePolicy,
         "cache_policy mmap_direct is incompatible with codec qoi"},
        {ImageError::animation_cache_policy(), ImageErrorKind::AnimationCachePolicy,
         "compiled animations use a persistent frame buffer; cache_policy does not apply"},
        {ImageError::animation_store_scale(), ImageErrorKind::AnimationStoreScale,
         "store_scale is not supported for compiled animations"},
        {ImageError::animation_dim(), ImageErrorKind::AnimationDim,
         "pressed_dim requires a static image; supply pressed_image for animations"},
        {ImageError::overlay_store_scale(), ImageErrorKind::OverlayStoreScale,
         "store_scale requires a compressed raster codec; the ARGB8888 overlay profile stores native pixels only"},
        {ImageError::unsupported_alpha_mode("esp32", "a8_plane", 9), ImageErrorKind::UnsupportedAlphaMode,
         "target esp32 does not support alpha mode a8_plane (resource 9)"},
        {ImageError::unsupported_animation_codec("esp32", "jpeg_a8", 2), ImageErrorKind::UnsupportedAnimationCodec,
         "animation frames are JPEG but target esp32 does not support codec jpeg_a8 (resource 2)"},
        {ImageError::jpeg_encode("bad row"), ImageErrorKind::JpegEncode,
         "JPEG encoding should not fail for valid RGB data"},
    };
    for (const Row& r : rows) {
        // Names the row in the output of a failed check, which the loop alone would not reveal.
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.error.kind, r.kind);
        EXPECT_EQ(r.error.message, r.text);
    }
}

// The position in this list is the numeric value of the kind, so an enumerator inserted in the
// middle shifts all the later names and fails here.
TEST(ImageError, KindNamesInDeclarationOrder) {
    const std::vector<std::string> names = {
        "Vector", "OpacityBakeUnsupported", "Io", "Decode", "ZeroSize", "SizeRange", "AnimationBudget",
        "DuplicateResource", "EmptyResourceList", "MalformedQrb", "MergeConflict", "Format", "Binary",
        "UnsupportedCodec", "InvalidCachePolicy", "AnimationCachePolicy", "AnimationStoreScale", "AnimationDim",
        "OverlayStoreScale", "UnsupportedAlphaMode", "UnsupportedAnimationCodec", "JpegEncode",
    };
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(image_error_kind_name(static_cast<ImageErrorKind>(i)), names[i]);
    // The list has 22 names, so value 22 is the first one past the end and must give Unknown. A
    // named kind added at the end fails this check until the list includes it.
    EXPECT_EQ(image_error_kind_name(static_cast<ImageErrorKind>(names.size())), "Unknown");
}

// Callers read these fields instead of parsing the message, so each factory has to put its
// arguments in the right ones.
TEST(ImageError, PayloadsKeepTheirFields) {
    const ImageError bake = ImageError::opacity_bake_unsupported("p.svg", 64, "why");
    EXPECT_EQ(bake.path, std::filesystem::path("p.svg"));
    EXPECT_EQ(bake.opacity, 64);
    EXPECT_EQ(bake.reason, "why");
    const ImageError budget = ImageError::animation_budget("a.gif", 900, 512);
    // The two numbers differ, so swapped arguments would be noticed: 900 bytes are needed and 512
    // are allowed.
    EXPECT_EQ(budget.required, 900u);
    EXPECT_EQ(budget.budget, 512u);
    const ImageError anim = ImageError::unsupported_animation_codec("b", "jpeg", 1);
    // For animations the codec that the frames need is kept in required_codec.
    EXPECT_EQ(anim.required_codec, "jpeg");
    const ImageError io = ImageError::io_error("c.png", files::IoError{std::make_error_code(std::errc::io_error), "EIO"});
    EXPECT_EQ(io.path, std::filesystem::path("c.png"));
    // The original I/O error is optional, since other kinds have none, and it must be present
    // before its message is read.
    ASSERT_TRUE(io.io.has_value());
    EXPECT_EQ(io.io->message, "EIO");
    const ImageError alpha = ImageError::unsupported_alpha_mode("b", "a8_plane", 5);
    EXPECT_EQ(alpha.board, "b");
    EXPECT_EQ(alpha.alpha_mode, "a8_plane");
    EXPECT_EQ(alpha.resource_id, 5u);
    const ImageError jpeg = ImageError::jpeg_encode("bad row");
    // The fixed message leaves the reason out, so it has to survive both as the detail and as the
    // cause.
    EXPECT_EQ(jpeg.detail, "bad row");
    EXPECT_EQ(cause_chain(jpeg.cause), std::vector<std::string>{"bad row"});
    const ImageError fmt_error = ImageError::from_format(format::FormatError::unknown_enum("codec"));
    // A wrapped format error stays available as a whole, including its own kind.
    ASSERT_TRUE(fmt_error.format.has_value());
    EXPECT_EQ(fmt_error.format->kind, format::FormatErrorKind::UnknownEnum);
}

// A chain lists the underlying errors only, from the nearest inwards, and does not include the
// error's own message.
TEST(ImageError, CauseChains) {
    const ImageError io =
        ImageError::io_error("a.png", files::IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                                                     "No such file or directory"});
    EXPECT_EQ(cause_chain(io.cause), std::vector<std::string>{"No such file or directory"});
    const ImageError decode = ImageError::decode_error("a.png", DecodeError{"GIF: bad"});
    EXPECT_EQ(cause_chain(decode.cause), std::vector<std::string>{"GIF: bad"});

    // Format and Binary show the wrapped text with no prefix and pass on only its own source.
    const ImageError format = ImageError::from_format(format::FormatError::unknown_enum_value("codec", "x"));
    // The message already is the wrapped text, so listing the wrapped error as a cause would print
    // the same text twice.
    EXPECT_EQ(format.cause, nullptr);
    binary::BinaryError inner = binary::BinaryError::empty_bundle();
    // Wrapped before the inner error has a cause of its own, so the result has none either.
    const ImageError wrapped = ImageError::from_binary(inner);
    EXPECT_EQ(wrapped.kind, ImageErrorKind::Binary);
    EXPECT_EQ(wrapped.message, inner.message);
    EXPECT_EQ(wrapped.cause, nullptr);
    // With a source added, a new wrapper passes on that source alone; the inner message does not
    // appear in the chain because it is already the wrapper's message.
    inner.cause = cause_text("inner source");
    EXPECT_EQ(cause_chain(ImageError::from_binary(inner).cause), std::vector<std::string>{"inner source"});

    // These errors arise in the image module itself and have nothing beneath them.
    for (const ImageError& e : {ImageError::zero_size("a"), ImageError::duplicate_resource(1),
                                ImageError::unsupported_codec("b", "c", 0)}) {
        EXPECT_EQ(e.cause, nullptr) << e.message;
    }
    // A wrapping error of another module sees this one as its cause.
    EXPECT_EQ(cause_chain(cause_of(decode)), (std::vector<std::string>{decode.message, "GIF: bad"}));
}

// Messages must be valid UTF-8 even when a file name is not.
TEST(ImageError, PathsInDisplayForm) {
    // The byte 0xFF can never occur in UTF-8. The escape ends before the n because that is not a
    // hex digit; a name starting with a to f would be absorbed into it.
    const std::filesystem::path odd(std::string("dir/bad\xFFname.png"));
    // The bytes EF BF BD are the UTF-8 form of U+FFFD, the replacement character, which stands in
    // for the one bad byte while the rest of the path is kept.
    EXPECT_EQ(ImageError::zero_size(odd).message, "dir/bad\xEF\xBF\xBDname.png: zero target size");
}

}  // namespace
}  // namespace qenc::image
