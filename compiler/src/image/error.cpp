/*
 * Builds every image error that has a factory here from a single table, which pairs each kind with
 * its name and message text. A factory picks its row at compile time through Errors::make, passes
 * the values for the placeholders in text order, then chains with() to store the same values in
 * the payload fields that belong to that kind. Changing wording therefore touches only the table,
 * while changing which values appear, or their order, touches the row and its factory together.
 */
#include "image/error.hpp"

#include <array>
#include <utility>

#include "core/error_table.hpp"

namespace qenc::image {

namespace {

using K = ImageErrorKind;

// The rows follow the declaration order of ImageErrorKind, 22 rows for 22 kinds, so a new kind
// needs its row at the matching place and a larger count. The number and order of placeholders
// must match the arguments its factory gives to make. Format and Binary have empty texts, and no
// factory below uses those two rows.
constexpr std::array<NamedErrorRow<K>, 22> kRows{{
    {K::Vector, "Vector", "vector image: {}"},
    // The opacity comes first in the text although the record holds the path first.
    {K::OpacityBakeUnsupported, "OpacityBakeUnsupported", "cannot bake opacity {} into image {}: {}"},
    {K::Io, "Io", "cannot read image {}: {}"},
    {K::Decode, "Decode", "cannot decode image {}: {}"},
    {K::ZeroSize, "ZeroSize", "{}: zero target size"},
    {K::SizeRange, "SizeRange", "{}: target size exceeds u16"},
    {K::AnimationBudget, "AnimationBudget", "animation {} needs {} frame bytes, exceeding profile budget {}"},
    {K::DuplicateResource, "DuplicateResource", "duplicate image resource_id {}"},
    {K::EmptyResourceList, "EmptyResourceList", "resource list must not be empty"},
    {K::MalformedQrb, "MalformedQrb", "cannot merge QRB resources: malformed container"},
    {K::MergeConflict, "MergeConflict", "cannot merge QRB resources: conflicting resource_id {}"},
    {K::Format, "Format", ""},
    {K::Binary, "Binary", ""},
    {K::UnsupportedCodec, "UnsupportedCodec", "target {} does not support codec {} (resource {})"},
    {K::InvalidCachePolicy, "InvalidCachePolicy", "cache_policy {} is incompatible with codec {}"},
    {K::AnimationCachePolicy, "AnimationCachePolicy",
     "compiled animations use a persistent frame buffer; cache_policy does not apply"},
    {K::AnimationStoreScale, "AnimationStoreScale", "store_scale is not supported for compiled animations"},
    {K::AnimationDim, "AnimationDim", "pressed_dim requires a static image; supply pressed_image for animations"},
    {K::OverlayStoreScale, "OverlayStoreScale",
     "store_scale requires a compressed raster codec; the ARGB8888 overlay profile stores native pixels only"},
    {K::UnsupportedAlphaMode, "UnsupportedAlphaMode", "target {} does not support alpha mode {} (resource {})"},
    {K::UnsupportedAnimationCodec, "UnsupportedAnimationCodec",
     "animation frames are JPEG but target {} does not support codec {} (resource {})"},
    {K::JpegEncode, "JpegEncode", "JPEG encoding should not fail for valid RGB data"},
}};

using Errors = ErrorTable<ImageError, kRows>;
using E = ImageError;

}  // namespace

ImageError ImageError::vector(std::string message) {
    // The message is formed before the string is moved into the field: in a chain of calls, the
    // call on the left is complete before the arguments of the next one are evaluated. The other
    // factories that move their parameters rely on the same order.
    return Errors::make<K::Vector>(message).with(&E::vector_message, std::move(message));
}

ImageError ImageError::opacity_bake_unsupported(std::filesystem::path path, std::uint8_t opacity, std::string reason) {
    // The arguments follow the text, opacity before path, not the parameter order.
    return Errors::make<K::OpacityBakeUnsupported>(opacity, display_path(path), reason)
        .with(&E::path, std::move(path))
        .with(&E::opacity, opacity)
        .with(&E::reason, std::move(reason));
}

ImageError ImageError::io_error(std::filesystem::path path, files::IoError source) {
    // cause_text must read source.message before the last with() moves source away, so storing the
    // I/O error stays at the end of the chain.
    return Errors::make<K::Io>(display_path(path), source.message)
        .with(&E::cause, cause_text(source.message))
        .with(&E::path, std::move(path))
        .with(&E::io, std::move(source));
}

ImageError ImageError::decode_error(std::filesystem::path path, DecodeError source) {
    // Same order as io_error: the decoder's message goes into the text and the cause first, and
    // only then is the whole error moved into the record.
    return Errors::make<K::Decode>(display_path(path), source.message)
        .with(&E::cause, cause_text(source.message))
        .with(&E::path, std::move(path))
        .with(&E::decode, std::move(source));
}

ImageError ImageError::zero_size(std::filesystem::path path) {
    return Errors::make<K::ZeroSize>(display_path(path)).with(&E::path, std::move(path));
}

ImageError ImageError::size_range(std::filesystem::path path) {
    return Errors::make<K::SizeRange>(display_path(path)).with(&E::path, std::move(path));
}

ImageError ImageError::animation_budget(std::filesystem::path path, std::uint32_t required, std::uint32_t budget) {
    // Both numbers are byte counts of the same type, so swapping them would compile and only show
    // in the text: required 600000 and budget 500000 must read "needs 600000 frame bytes,
    // exceeding profile budget 500000".
    return Errors::make<K::AnimationBudget>(display_path(path), required, budget)
        .with(&E::path, std::move(path))
        .with(&E::required, required)
        .with(&E::budget, budget);
}

ImageError ImageError::duplicate_resource(std::uint32_t resource_id) {
    // The id goes into the same field that merge_conflict fills; only the kind tells the two cases
    // apart.
    return Errors::make<K::DuplicateResource>(resource_id).with(&E::resource_id, resource_id);
}

ImageError ImageError::empty_resource_list() { return Errors::make<K::EmptyResourceList>(); }

// The text has no placeholder and no payload is set, so the kind is all that a caller can inspect.
ImageError ImageError::malformed_qrb() { return Errors::make<K::MalformedQrb>(); }

ImageError ImageError::merge_conflict(std::uint32_t resource_id) {
    return Errors::make<K::MergeConflict>(resource_id).with(&E::resource_id, resource_id);
}

ImageError ImageError::unsupported_codec(std::string board, std::string codec, std::uint32_t resource_id) {
    // Board and codec are both strings and must keep the order of the text, target first. The
    // resource id may be 0 when the caller has none to name, as encode_external_asset does.
    return Errors::make<K::UnsupportedCodec>(board, codec, resource_id)
        .with(&E::board, std::move(board))
        .with(&E::codec, std::move(codec))
        .with(&E::resource_id, resource_id);
}

ImageError ImageError::invalid_cache_policy(std::string policy, std::string codec) {
    return Errors::make<K::InvalidCachePolicy>(policy, codec)
        .with(&E::policy, std::move(policy))
        .with(&E::codec, std::move(codec));
}

ImageError ImageError::animation_cache_policy() { return Errors::make<K::AnimationCachePolicy>(); }

ImageError ImageError::animation_store_scale() { return Errors::make<K::AnimationStoreScale>(); }

ImageError ImageError::animation_dim() { return Errors::make<K::AnimationDim>(); }

ImageError ImageError::overlay_store_scale() { return Errors::make<K::OverlayStoreScale>(); }

ImageError ImageError::unsupported_alpha_mode(std::string board, std::string alpha_mode, std::uint32_t resource_id) {
    return Errors::make<K::UnsupportedAlphaMode>(board, alpha_mode, resource_id)
        .with(&E::board, std::move(board))
        .with(&E::alpha_mode, std::move(alpha_mode))
        .with(&E::resource_id, resource_id);
}

ImageError ImageError::unsupported_animation_codec(std::string board, std::string required,
                                                   std::uint32_t resource_id) {
    // The codec name is stored in required_codec, not in the field called required, which is a
    // number and belongs to AnimationBudget.
    return Errors::make<K::UnsupportedAnimationCodec>(board, required, resource_id)
        .with(&E::board, std::move(board))
        .with(&E::required_codec, std::move(required))
        .with(&E::resource_id, resource_id);
}

ImageError ImageError::jpeg_encode(std::string detail) {
    // The message is fixed, so what the encoder reported survives only in the cause and in detail.
    // The cause is made first because detail is moved by the last call.
    return Errors::make<K::JpegEncode>().with(&E::cause, cause_text(detail)).with(&E::detail, std::move(detail));
}

std::string_view image_error_kind_name(ImageErrorKind kind) noexcept { return Errors::name(kind); }

}  // namespace qenc::image
