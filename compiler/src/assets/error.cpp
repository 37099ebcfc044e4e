/*
 * Builds the errors of the asset export from one table of message templates. Each static factory
 * but from_image fills the row of its kind through Errors::make, then attaches the payload fields
 * with chained with calls. from_image instead wraps an error that already has its text. Message
 * and payload are set together here, so callers get a finished error and need not format anything.
 */
#include "assets/error.hpp"

#include <array>
#include <utility>

#include "core/error_table.hpp"
#include "unicode/text.hpp"

namespace qenc::assets {

namespace {

using K = AssetErrorKind;

// One row per AssetErrorKind, in the order of the enum: kind, printed name, message template. The
// {} slots are filled in order by the arguments of the matching factory, so changing a template's
// slots means changing that factory too. No make call here uses the last three rows, whose
// templates are empty.
constexpr std::array<NamedErrorRow<K>, 18> kRows{{
    {K::PixelFormat, "PixelFormat", "external assets require an RGB565 or RGB888 scene profile"},
    {K::Symbol, "Symbol", "asset symbol must be a C identifier"},
    {K::Io, "Io", "cannot read {}: {}"},
    {K::Json, "Json", "{}: {}"},
    {K::EmptyAssets, "EmptyAssets", "{}: assets must not be empty"},
    {K::AssetName, "AssetName", "invalid, duplicate or colliding asset name (open is reserved): {}"},
    {K::AnimationCodec, "AnimationCodec", "animation_codec must be lossless, jpeg or hardware_jpeg"},
    {K::MaxFps, "MaxFps", "max_fps must be 0 (uncapped) or 1..120"},
    {K::Quality, "Quality", "quality must be 1..100"},
    {K::TargetLookup, "TargetLookup", "asset {}: target {} must identify exactly one Image in {}"},
    {K::TargetWidth, "TargetWidth", "asset {}: width {} does not match target width {}"},
    {K::TargetHeight, "TargetHeight", "asset {}: height {} does not match target height {}"},
    {K::NoFrames, "NoFrames", "asset {} has no frames"},
    {K::TooManyMembers, "TooManyMembers", "asset package exceeds 65535 frame members; split it into multiple packages"},
    {K::PlaceholderMismatch, "PlaceholderMismatch",
     "asset {}: transparency/pixel format does not match its target placeholder; use a matching placeholder"},
    {K::Image, "Image", ""},
    {K::Binary, "Binary", ""},
    {K::Format, "Format", ""},
}};

using Errors = ErrorTable<AssetError, kRows>;
using E = AssetError;

}  // namespace

AssetError AssetError::pixel_format() { return Errors::make<K::PixelFormat>(); }

AssetError AssetError::symbol() { return Errors::make<K::Symbol>(); }

// The order of the chain matters. Each call completes before the arguments of the next with are
// evaluated, so the path is formatted before it is moved, and source.message is read for the text
// and the cause before source itself is moved in last.
AssetError AssetError::io_error(std::filesystem::path path, files::IoError source) {
    return Errors::make<K::Io>(files::display_path(path), source.message)
        .with(&E::cause, cause_text(source.message))
        .with(&E::path, std::move(path))
        .with(&E::io, std::move(source));
}

// The problem text lives on only in the message; the path is also kept as a field.
AssetError AssetError::json_error(std::filesystem::path path, std::string problem) {
    return Errors::make<K::Json>(files::display_path(path), problem).with(&E::path, std::move(path));
}

AssetError AssetError::empty_assets(std::filesystem::path manifest) {
    return Errors::make<K::EmptyAssets>(files::display_path(manifest)).with(&E::path, std::move(manifest));
}

// Quoted for the message, but stored raw in the name field, so code that compares names sees the
// manifest's own text.
AssetError AssetError::asset_name(std::string name) {
    return Errors::make<K::AssetName>(text::quoted(name)).with(&E::name, std::move(name));
}

AssetError AssetError::animation_codec() { return Errors::make<K::AnimationCodec>(); }

AssetError AssetError::max_fps() { return Errors::make<K::MaxFps>(); }

AssetError AssetError::quality() { return Errors::make<K::Quality>(); }

// The {} slots take asset, target and scene in that order. All three are used for the message
// first and moved into their fields after.
AssetError AssetError::target_lookup(std::string name, std::string target, std::filesystem::path scene) {
    return Errors::make<K::TargetLookup>(name, text::quoted(target), files::display_path(scene))
        .with(&E::name, std::move(name))
        .with(&E::target, std::move(target))
        .with(&E::path, std::move(scene));
}

// Requested comes before placeholder in the message as well. Both are uint32_t, so swapped
// arguments would compile unnoticed: "logo", 64, 48 reads "asset logo: width 64 does not match
// target width 48".
AssetError AssetError::target_width(std::string name, std::uint32_t requested, std::uint32_t placeholder) {
    return Errors::make<K::TargetWidth>(name, requested, placeholder)
        .with(&E::name, std::move(name))
        .with(&E::requested, requested)
        .with(&E::placeholder, placeholder);
}

AssetError AssetError::target_height(std::string name, std::uint32_t requested, std::uint32_t placeholder) {
    return Errors::make<K::TargetHeight>(name, requested, placeholder)
        .with(&E::name, std::move(name))
        .with(&E::requested, requested)
        .with(&E::placeholder, placeholder);
}

AssetError AssetError::no_frames(std::string name) {
    return Errors::make<K::NoFrames>(name).with(&E::name, std::move(name));
}

AssetError AssetError::too_many_members() { return Errors::make<K::TooManyMembers>(); }

AssetError AssetError::placeholder_mismatch(std::string name) {
    return Errors::make<K::PlaceholderMismatch>(name).with(&E::name, std::move(name));
}

// Takes no row template: the kind and the member pointer tell passed_through how to label the
// error and which field keeps the original.
AssetError AssetError::from_image(image::ImageError error) {
    return passed_through(AssetErrorKind::Image, &AssetError::image, std::move(error));
}

// Reads the name column of the same table, so a renamed kind needs its row changed as well.
std::string_view asset_error_kind_name(AssetErrorKind kind) noexcept { return Errors::name(kind); }

}  // namespace qenc::assets
