/*
 * Turns manifest JSON into typed records, then each record into encoding parameters. Reading runs
 * from read_manifest through parse_manifest to manifest_from_json, whose helpers return plain text
 * problems that gain the file path only in parse_manifest. Resolution is a separate step:
 * resolve_asset takes one record at a time, and the ResolveState passed to it carries the taken
 * ids and the dependency paths from call to call, so a single state has to serve a whole manifest.
 * Errors are returned as unexpected values, and the first one ends the work.
 */
#include "assets/manifest.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/crc32.hpp"
#include "core/paths.hpp"
#include "image/decode.hpp"
#include "image/external_asset.hpp"
#include "json/json.hpp"
#include "unicode/text.hpp"

namespace qenc::assets {

namespace {

// Manifests and scene documents are small; anything near this is not one.
constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{64} << 20;

// These tables are what check_keys compares against, so a new field needs an entry here as well as
// code in its reader. Their order is the order in which the "unknown field" message lists the
// keys.
constexpr std::array<std::string_view, 1> kManifestKeys{"assets"};
constexpr std::array<std::string_view, 9> kAssetKeys{"name",    "src",     "width",           "height", "target",
                                                     "codec",   "quality", "animation_codec", "max_fps"};
constexpr std::array<std::string_view, 2> kTargetKeys{"scene", "image"};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <std::size_t N>
std::string expected_keys(const std::array<std::string_view, N>& keys) {
    if constexpr (N == 1) {
        return fmt::format("`{}`", keys[0]);
    } else if constexpr (N == 2) {
        return fmt::format("`{}` or `{}`", keys[0], keys[1]);
    } else {
        std::string out = "one of ";
        for (std::size_t i = 0; i < N; ++i) {
            if (i != 0) out += ", ";
            out += fmt::format("`{}`", keys[i]);
        }
        return out;
    }
}

// Puts the place in front of a problem, as in "assets[1].src: ..."; the empty place of the
// document root leaves the text bare.
std::string at(std::string_view where, std::string problem) {
    if (where.empty()) return problem;
    return fmt::format("{}: {}", where, problem);
}

// Extends a place by one key: "assets[0]" and "target" give "assets[0].target", and a second call
// with "scene" gives "assets[0].target.scene".
std::string join_key(std::string_view where, std::string_view key) {
    if (where.empty()) return std::string(key);
    return fmt::format("{}.{}", where, key);
}

// Where an integer is expected, an integer token out of range is a wrong
// value; anything else is a wrong type.
std::string wrong(const json::Value& value, std::string_view expected, bool integer_expected = false) {
    // For a 16-bit field, 70000 is an integer token and reads "invalid value", while 1.5 or a
    // string reads "invalid type".
    const bool integer = integer_expected && value.is_number_integer();
    return fmt::format("invalid {}: {}, expected {}", integer ? "value" : "type", json::describe_value(value),
                       expected);
}

// The keys of an object: every one listed, none missing among `required`.
template <std::size_t N>
std::expected<void, std::string> check_keys(const json::Value& object, std::string_view where,
                                            const std::array<std::string_view, N>& allowed,
                                            std::initializer_list<std::string_view> required) {
    // Unknown keys are looked for before missing ones, so a misspelled required key such as "nam"
    // is reported as unknown rather than as a missing "name".
    for (const auto& [key, item] : object.items()) {
        bool known = false;
        for (std::string_view k : allowed) known = known || k == key;
        if (!known) {
            return std::unexpected(
                at(where, fmt::format("unknown field `{}`, expected {}", key, expected_keys(allowed))));
        }
    }
    // Passing this loop is what lets the callers use object.at() on the required keys, which would
    // throw on an absent one.
    for (std::string_view key : required) {
        if (!object.contains(std::string(key))) return std::unexpected(at(where, fmt::format("missing field `{}`", key)));
    }
    return {};
}

using json::member;

// Null is a wrong type here, unlike in read_optional_int, where it stands for an absent value.
std::expected<std::string, std::string> read_string(const json::Value& value, const std::string& where) {
    if (!value.is_string()) return std::unexpected(at(where, wrong(value, "a string")));
    return value.get<std::string>();
}

// A string that names a file: NUL is refused, naming the key.
std::expected<std::string, std::string> read_path(const json::Value& value, const std::string& where) {
    auto text = read_string(value, where);
    if (!text) return text;
    // The conversion serves only as a check; the caller gets the original text back.
    if (auto path = paths::document_path(*text); !path) return std::unexpected(at(where, std::move(path.error())));
    return text;
}

// An absent key and an explicit null both give an empty optional, so later code cannot tell them
// apart. A value the reader refuses becomes an error and never falls back to a default: a quality
// of 300 does not fit as_u8 and ends the reading.
template <class T>
std::expected<std::optional<T>, std::string> read_optional_int(const json::Value* value, const std::string& where,
                                                               std::optional<T> (*reader)(const json::Value&),
                                                               std::string_view expected) {
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    if (auto v = reader(*value)) return std::optional<T>{*v};
    return std::unexpected(at(where, wrong(*value, expected, true)));
}

// Both keys are required, so a hint is either complete or refused. Only `scene` is read as a path;
// `image` is text to compare with names inside the scene and skips the path check.
std::expected<TargetHint, std::string> read_target(const json::Value& object, const std::string& where) {
    if (auto keys = check_keys(object, where, kTargetKeys, {"scene", "image"}); !keys) {
        return std::unexpected(keys.error());
    }
    TargetHint hint;
    auto scene = read_path(object.at("scene"), join_key(where, "scene"));
    if (!scene) return std::unexpected(scene.error());
    auto image = read_string(object.at("image"), join_key(where, "image"));
    if (!image) return std::unexpected(image.error());
    hint.scene = std::move(*scene);
    hint.image = std::move(*image);
    return hint;
}

std::expected<Asset, std::string> read_asset(const json::Value& object, const std::string& where) {
    if (auto keys = check_keys(object, where, kAssetKeys, {"name", "src"}); !keys) return std::unexpected(keys.error());
    Asset asset;

    auto name = read_string(object.at("name"), join_key(where, "name"));
    if (!name) return std::unexpected(name.error());
    asset.name = std::move(*name);

    auto src = read_path(object.at("src"), join_key(where, "src"));
    if (!src) return std::unexpected(src.error());
    asset.src = std::move(*src);

    auto width = read_optional_int<std::uint16_t>(member(object, "width"), join_key(where, "width"), &json::as_u16,
                                                  "an integer 0..65535 or null");
    if (!width) return std::unexpected(width.error());
    asset.width = *width;

    auto height = read_optional_int<std::uint16_t>(member(object, "height"), join_key(where, "height"),
                                                   &json::as_u16, "an integer 0..65535 or null");
    if (!height) return std::unexpected(height.error());
    asset.height = *height;

    if (const json::Value* target = member(object, "target"); target != nullptr && !target->is_null()) {
        const std::string target_where = join_key(where, "target");
        if (!target->is_object()) return std::unexpected(at(target_where, wrong(*target, "a target object or null")));
        auto hint = read_target(*target, target_where);
        if (!hint) return std::unexpected(hint.error());
        asset.target = std::move(*hint);
    }

    // An absent key keeps the default codec. Null is refused, because the field is a plain string
    // with no empty state to stand for it.
    if (const json::Value* codec = member(object, "codec")) {
        auto text = read_string(*codec, join_key(where, "codec"));
        if (!text) return std::unexpected(text.error());
        asset.codec = std::move(*text);
    }

    auto quality = read_optional_int<std::uint8_t>(member(object, "quality"), join_key(where, "quality"),
                                                   &json::as_u8, "an integer 0..255 or null");
    if (!quality) return std::unexpected(quality.error());
    asset.quality = *quality;

    // The string test is spelled out because read_string would report "a string" as the
    // expectation and leave out the null that this key allows.
    if (const json::Value* codec = member(object, "animation_codec"); codec != nullptr && !codec->is_null()) {
        if (!codec->is_string()) {
            return std::unexpected(at(join_key(where, "animation_codec"), wrong(*codec, "a string or null")));
        }
        asset.animation_codec = codec->get<std::string>();
    }

    // An absent key leaves 0. The reader takes the full 16-bit range, so 200 passes here and is
    // refused by the limit of 120 in resolve_asset.
    if (const json::Value* fps = member(object, "max_fps")) {
        auto v = json::as_u16(*fps);
        if (!v) return std::unexpected(at(join_key(where, "max_fps"), wrong(*fps, "an integer 0..65535", true)));
        asset.max_fps = *v;
    }
    return asset;
}

// Folds only A to Z, byte by byte, so the result does not depend on the locale, and bytes outside
// ASCII must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A missing key or a value that is not a string counts as no match rather than an error, since a
// scene is searched without checking its schema first.
bool string_equals(const json::Value& object, std::string_view key, std::string_view text) {
    const json::Value* v = member(object, key);
    return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == text;
}

// A number equal to 1 within the double-precision epsilon.
bool is_unit_scale(const json::Value& value) {
    if (!value.is_number()) return false;
    // The comparison is strict: the next double above 1.0 differs by exactly epsilon and is
    // refused, while the one just below differs by half of that and passes.
    return std::abs(value.get<double>() - 1.0) < std::numeric_limits<double>::epsilon();
}

// Whether the placeholder's own size is the size the asset is shown at: it
// is stretched to its box, unrotated and unscaled.
bool placeholder_gives_size(const json::Value& object) {
    // A `fit` that is absent or not a string does not rule the size out; only a string other than
    // these two does.
    if (const json::Value* fit = member(object, "fit"); fit != nullptr && fit->is_string()) {
        const std::string& f = fit->get_ref<const std::string&>();
        if (f != "fill" && f != "stretch") return false;
    }
    // The presence of the key is enough, so a rotation of 0 rules the size out as well.
    if (member(object, "rotation") != nullptr) return false;
    // A scale that is not a number fails is_unit_scale and therefore rules the size out too.
    for (std::string_view key : {"scale", "store_scale"}) {
        if (const json::Value* s = member(object, key); s != nullptr && !is_unit_scale(*s)) return false;
    }
    return true;
}

// The two failures stay apart: an unreadable file gives an io error and bad text a json error,
// both carrying the path.
std::expected<json::Value, AssetError> read_json_file(const std::filesystem::path& path, const json::ReadOptions& options) {
    auto text = files::read_text_file(path, kMaxDocumentBytes);
    if (!text) return std::unexpected(AssetError::io_error(path, std::move(text.error())));
    auto document = json::parse(*text, options);
    if (!document) return std::unexpected(AssetError::json_error(path, document.error().message()));
    return std::move(*document);
}

}  // namespace

// Works on a parsed document and knows no file path. An empty list is accepted here;
// parse_manifest is the one that refuses it.
std::expected<Manifest, std::string> manifest_from_json(const json::Value& document) {
    if (!document.is_object()) return std::unexpected(wrong(document, "a manifest object with the key `assets`"));
    if (auto keys = check_keys(document, "", kManifestKeys, {"assets"}); !keys) return std::unexpected(keys.error());
    const json::Value& list = document.at("assets");
    if (!list.is_array()) return std::unexpected(at("assets", wrong(list, "an array of asset objects")));
    Manifest manifest;
    manifest.assets.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = fmt::format("assets[{}]", i);
        // read_asset looks up keys at once, so an entry that is not an object has to be stopped
        // before the call.
        if (!list[i].is_object()) return std::unexpected(at(where, wrong(list[i], "an asset object")));
        auto asset = read_asset(list[i], where);
        if (!asset) return std::unexpected(asset.error());
        manifest.assets.push_back(std::move(*asset));
    }
    return manifest;
}

// The stages fail in order: text that does not parse, a document that breaks the schema, then an
// empty list. The path is used only in the errors; nothing is opened here.
std::expected<Manifest, AssetError> parse_manifest(std::string_view text, const std::filesystem::path& path) {
    auto document = json::parse(text, json::ReadOptions{.reject_duplicate_keys = true});
    if (!document) return std::unexpected(AssetError::json_error(path, document.error().message()));
    auto manifest = manifest_from_json(*document);
    if (!manifest) return std::unexpected(AssetError::json_error(path, std::move(manifest.error())));
    if (manifest->assets.empty()) return std::unexpected(AssetError::empty_assets(path));
    return std::move(*manifest);
}

// The stream policy applies to the manifest alone; the scenes it names are read through
// read_json_file, which passes no such choice on.
std::expected<Manifest, AssetError> read_manifest(const std::filesystem::path& path, files::Streams streams) {
    auto text = files::read_text_file(path, kMaxDocumentBytes, streams);
    if (!text) return std::unexpected(AssetError::io_error(path, std::move(text.error())));
    return parse_manifest(*text, path);
}

// Explicit ranges keep the answer independent of the locale, unlike the <cctype> functions.
// Keywords such as "int" pass, since the header uses the text only as part of a longer identifier.
// The empty test must come first, because front() and substr(1) need at least one character.
bool is_c_identifier(std::string_view text) noexcept {
    if (text.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text.front())) return false;
    for (char c : text.substr(1)) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::expected<void, AssetError> check_package(const profile::Profile& profile, std::string_view symbol) {
    if (profile.pixel_format != profile::PixelFormat::Rgb565 && profile.pixel_format != profile::PixelFormat::Rgb888) {
        return std::unexpected(AssetError::pixel_format());
    }
    if (!is_c_identifier(symbol)) return std::unexpected(AssetError::symbol());
    return {};
}

std::filesystem::path base_directory(const std::filesystem::path& manifest_path) {
    std::filesystem::path parent = files::folder_of_names(manifest_path);
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// The search goes on below an object that matched and keeps all matches, so the caller can tell a
// unique target from an ambiguous one. An object whose name and bind both equal the target is
// added once. The results point into `value`, which must outlive them and stay unchanged.
void collect_target_images(const json::Value& value, std::string_view target, std::vector<const json::Value*>& out) {
    if (value.is_array()) {
        for (const json::Value& item : value) collect_target_images(item, target, out);
        return;
    }
    if (!value.is_object()) return;
    const json::Value* type = member(value, "type");
    if (type != nullptr && type->is_string() && ascii_iequals(type->get_ref<const std::string&>(), "image") &&
        (string_equals(value, "name", target) || string_equals(value, "bind", target))) {
        out.push_back(&value);
    }
    for (const auto& [key, item] : value.items()) collect_target_images(item, target, out);
}

// The id and the dependency paths enter `state` before later steps can fail, so after an error the
// state still holds the marks of this entry. Resolving the same entry again with that state would
// be refused as a repeated name.
std::expected<ResolvedAsset, AssetError> resolve_asset(const profile::Profile& profile,
                                                       const std::filesystem::path& base_dir, const Asset& asset,
                                                       ResolveState& state) {
    ResolvedAsset out;
    out.name = asset.name;
    out.id = crc32::of(asset.name);

    // The name becomes part of C identifiers in the header ("qen_{symbol}_{name}",
    // next to "qen_{symbol}_open"), and its id names the asset in the package.
    if (!is_c_identifier(asset.name) || asset.name == "open" || state.asset_ids.contains(out.id)) {
        return std::unexpected(AssetError::asset_name(asset.name));
    }
    // The set holds ids rather than names, so it refuses a repeated name and also two different
    // names whose CRC-32 values collide.
    state.asset_ids.insert(out.id);

    if (asset.animation_codec && *asset.animation_codec != "lossless" && *asset.animation_codec != "jpeg" &&
        *asset.animation_codec != "hardware_jpeg") {
        return std::unexpected(AssetError::animation_codec());
    }
    // The limit is inclusive: 120 passes and 121 is refused, and so does the default 0 pass.
    if (asset.max_fps > 120) return std::unexpected(AssetError::max_fps());
    out.animation_codec = asset.animation_codec;
    out.max_fps = asset.max_fps;
    out.codec = asset.codec;

    // An absolute `src` replaces the base folder, as the path operator does for an absolute right
    // side.
    out.source = base_dir / asset.src;
    // Recorded before the file is opened, so a source that fails to decode is listed as well.
    state.dependencies.push_back(files::display_path(out.source));

    // The range check covers the profile's fallback as much as the manifest's own value. It is
    // made before the narrowing to a byte, because a value like 300 would otherwise wrap to 44 and
    // look valid.
    const std::uint32_t quality = asset.quality ? *asset.quality : profile.jpeg_quality;
    if (quality < 1 || quality > 100) return std::unexpected(AssetError::quality());
    out.quality = static_cast<std::uint8_t>(quality);

    // Read even when both sides are given, so an unreadable source always fails here.
    auto natural = image::decode_image_file(out.source);
    if (!natural) return std::unexpected(AssetError::from_image(std::move(natural.error())));
    // Each side falls back on its own, with no correction of the aspect ratio: a width of 100
    // given for a 400 by 300 source yields 100 by 300.
    out.width = asset.width ? *asset.width : natural->width;
    out.height = asset.height ? *asset.height : natural->height;

    if (!asset.target) return out;

    const std::filesystem::path scene_path = base_dir / asset.target->scene;
    state.dependencies.push_back(files::display_path(scene_path));
    auto scene = read_json_file(scene_path, json::ReadOptions{});
    if (!scene) return std::unexpected(std::move(scene.error()));

    std::vector<const json::Value*> matches;
    collect_target_images(*scene, asset.target->image, matches);
    // No match and several matches give the same error, since the asset must stand for exactly one
    // object.
    if (matches.size() != 1) {
        return std::unexpected(AssetError::target_lookup(asset.name, asset.target->image, scene_path));
    }
    // This reference leads into `scene`, which has to stay alive and unchanged until the function
    // returns.
    const json::Value& placeholder = *matches.front();

    // The placeholder's size overrides the natural one but must agree with a size given in the
    // manifest. With a natural 400 by 300, a `w` of 200 and no `h` gives 200 by 300, while a
    // manifest width of 100 against that `w` is an error.
    if (placeholder_gives_size(placeholder)) {
        if (const json::Value* w = member(placeholder, "w")) {
            // A `w` that is not a 16-bit integer is passed over without an error, and the width
            // found above stays.
            if (auto v = json::as_u16(*w)) {
                if (asset.width && *asset.width != *v) {
                    return std::unexpected(AssetError::target_width(asset.name, *asset.width, *v));
                }
                out.width = *v;
            }
        }
        if (const json::Value* h = member(placeholder, "h")) {
            if (auto v = json::as_u16(*h)) {
                if (asset.height && *asset.height != *v) {
                    return std::unexpected(AssetError::target_height(asset.name, *asset.height, *v));
                }
                out.height = *v;
            }
        }
    }

    // The placeholder's image is encoded only to learn its format codes, and the encoded data is
    // dropped. The call takes the final width and height, so it has to follow the size rules
    // above. Without an `image` string no format is dictated.
    if (const json::Value* image = member(placeholder, "image"); image != nullptr && image->is_string()) {
        // Image paths in a scene are relative to the scene's folder, not the manifest's: with base
        // "pkg", scene "ui/main.json" and image "bg.png" the file is "pkg/ui/bg.png".
        const std::filesystem::path scene_dir =
            scene_path.parent_path().empty() ? base_dir : scene_path.parent_path();
        auto name = paths::document_path(image->get_ref<const std::string&>());
        if (!name) {
            return std::unexpected(AssetError::json_error(
                scene_path, fmt::format("Image {}: image: {}", text::quoted(asset.target->image), name.error())));
        }
        const std::filesystem::path file = scene_dir / *name;
        // The codec is fixed to lossless here, whatever codec the asset itself asks for.
        auto encoded = image::encode_external_asset(file, out.width, out.height, profile, "lossless",
                                                    out.quality, 0, std::nullopt);
        if (!encoded) return std::unexpected(AssetError::from_image(std::move(encoded.error())));
        // The first resource supplies the codes; an empty list leaves the placeholder format
        // unset.
        if (!encoded->empty()) {
            out.placeholder = PlaceholderFormat{encoded->front().pixel_format, encoded->front().alpha_mode};
        }
    }
    return out;
}

}  // namespace qenc::assets
