/*
 * Packs the images and fonts a scene refers to into resource members and writes a metadata record
 * for each. The entry point, compile_resources, checks the images against the target's capability
 * and then against the cache rules, packs them together into one member, and then packs each font
 * into a member of its own. A problem with the scene's resources comes back as a diagnostic,
 * pinned where possible to the scene object that names the image, while a broken lookup comes back
 * as an internal error. Missing glyphs only add warnings. The text helpers turn numeric codes into
 * report strings and have no effect on the packed bytes.
 */
#include "scene/resources/compile.hpp"

#include <array>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "font/manager.hpp"
#include "image/capability.hpp"
#include "image/qrb.hpp"
#include "font/qfb.hpp"
#include "lowering/helpers/text.hpp"
#include "scene/resources/fonts.hpp"
#include "vector/qsv.hpp"

namespace qenc::context {

using diagnostics::Diagnostic;

namespace {

// Both strings are fixed values put in the metadata of images and fonts alike, so requested_codec
// does not show what the scene asked for.
constexpr std::string_view kOrigin = "generated";
constexpr std::string_view kOriginKind = "generated_resource";

constexpr std::string_view kCapabilityHint =
    "use codec: auto for target-compatible encoding, or select a profile that supports the explicit codec";
constexpr std::string_view kAnimationCapabilityHint =
    "use animation_codec: lossless for QOI delta frames, or select a profile whose target supports JPEG animation "
    "frames; codec: auto does not override an explicit animation_codec";
// Order matters in these two lists: a diagnostic points at the first property the object really
// has, so the explicit codec setting comes ahead of the image path.
constexpr std::array<std::string_view, 2> kImageProperties{"codec", "image"};
constexpr std::array<std::string_view, 3> kAnimationProperties{"animation_codec", "codec", "image"};

// Codes of the encoded image as the report names them.
std::string_view pixel_format_text(std::uint8_t code) {
    // Every unlisted code reads as rgb565, so a new format without a case here would be reported
    // under that name.
    switch (code) {
        case 1: return "rgb888";
        case 2: return "argb8888";
        case 7: return "rgb565_a8";
        default: return "rgb565";
    }
}

std::string_view alpha_mode_text(std::uint8_t code) {
    switch (code) {
        case 0: return "opaque";
        case 3: return "a8_plane";
        default: return "straight";
    }
}

// The jpeg_frames bit in the low byte of an animation header's flags.
constexpr std::uint8_t kJpegFramesFlag = 4;
// Index of the flags byte within the encoded payload, which therefore needs at least five bytes
// before the flags can be read.
constexpr std::size_t kAnimationFlagsOffset = 4;

// Codec 6 is the one case where the code is not enough and the payload itself is read. A flags
// byte of 5 has the bit of value 4 set, so the text is anim_jpeg with alpha mode 0 and
// anim_jpeg_a8 with any other.
std::string_view codec_text(const image::EncodedImage& image) {
    switch (image.codec) {
        case 1: return "rle16";
        case 2: return "jpeg";
        case 5: return "qoi";
        case 6: {
            const std::span<const std::uint8_t> bytes(image.data.data(), image.data.size());
            // The size test has to come first, as it guards the index; a payload too short to hold
            // flags reads as anim_qoi.
            if (bytes.size() > kAnimationFlagsOffset && (bytes[kAnimationFlagsOffset] & kJpegFramesFlag) != 0) {
                return image.alpha_mode != 0 ? "anim_jpeg_a8" : "anim_jpeg";
            }
            return "anim_qoi";
        }
        case 7: return "jpeg_a8";
        case 8: return "rle16_a8";
        case 9: return "rle32";
        case 10: return "vector";
        default: return "store";
    }
}

std::string_view cache_policy_text(std::uint8_t code) {
    switch (code) {
        case 1: return "decode_lru";
        case 2: return "preload";
        default: return "mmap_direct";
    }
}

// Decides whether a description gets drawing statistics. The cache checks take their vector code
// from the format spec instead, so the two values have to agree.
constexpr std::uint8_t kVectorCodec = 10;

// The codec codes the cache checks tell apart.
struct CheckedCodecs {
    // The zeros are placeholders: checked_codecs hands the struct out only after all four have
    // been replaced from the spec.
    std::uint32_t jpeg = 0;
    std::uint32_t jpeg_a8 = 0;
    std::uint32_t store = 0;
    std::uint32_t vector = 0;
};

std::expected<CheckedCodecs, ContextError> checked_codecs(const format::FormatSpec& spec) {
    CheckedCodecs codes;
    // Pairs each codec name with the field it fills. The pointers refer to the local struct, so
    // the table must not be used beyond this function.
    const std::pair<std::string_view, std::uint32_t*> names[] = {
        {"jpeg", &codes.jpeg}, {"jpeg_a8", &codes.jpeg_a8}, {"store", &codes.store}, {"vector", &codes.vector}};
    for (const auto& [name, slot] : names) {
        auto value = spec.common_enum_value("codec", name);
        if (!value) {
            // The names are fixed here and do not come from the scene, so a failed lookup is an
            // internal error and not a diagnostic.
            return std::unexpected(
                ContextError::internal(fmt::format("the format family has no codec \"{}\": {}", name, value.error().message)));
        }
        *slot = *value;
    }
    return codes;
}

// The first cache rule an image breaks, as code and message; none when it
// breaks none.
std::optional<std::pair<std::string_view, std::string>> cache_problem(const image::EncodedImage& image,
                                                                      std::uint32_t resource_id,
                                                                      const CheckedCodecs& codes,
                                                                      const image::AutoCodecConfig& config,
                                                                      const std::set<std::uint32_t>& fit_resources) {
    const bool cache = config.image_cache_enabled;
    const std::uint32_t budget = config.image_cache_budget_bytes;
    // Tested ahead of the exemptions below, so it applies whatever the frame count and even when
    // no budget is set.
    if ((image.codec == codes.jpeg || image.codec == codes.jpeg_a8) && !cache) {
        return std::pair{std::string_view("QENC-RS-IMAGE-CACHE-REQUIRED"),
                         std::string("JPEG requires the decoded image cache; enable image_cache_enabled or use a "
                                     "lossless codec for region decoding")};
    }
    // Stored pixels and drawings are used in place, and animations keep
    // their own frame budget.
    if (image.codec == codes.store || image.codec == codes.vector || image.frame_count != 0) return std::nullopt;
    // A budget of 0 means no limit, and an exact fit passes: with a budget of 65536, a raw size of
    // 65536 is accepted and 65537 is refused.
    if (cache && budget != 0 && image.raw_size > budget) {
        return std::pair{std::string_view("QENC-RS-IMAGE-CACHE-BUDGET"),
                         fmt::format("Decoded image needs {} bytes, exceeding the declared image cache budget of {}; "
                                     "reduce image dimensions/store_scale, increase the cache budget, or use raw "
                                     "pixels/region decoding where supported",
                                     image.raw_size, budget)};
    }
    // Only still images in the remaining codecs get this far with the cache off, since JPEG,
    // stored pixels, drawings and animations have already returned.
    if (!cache && fit_resources.contains(resource_id)) {
        return std::pair{std::string_view("QENC-RS-IMAGE-CACHE-REQUIRED"),
                         std::string("Image fit/rotation needs native pixels or the decoded image cache; use codec: "
                                     "raw or enable image_cache_enabled")};
    }
    return std::nullopt;
}

Diagnostic capability_diagnostic(const ResourceContext& res, const ResourceCompileInput& input,
                                 const image::ImageError& error) {
    const bool animation = error.kind == image::ImageErrorKind::UnsupportedAnimationCodec;
    Diagnostic diagnostic = Diagnostic::error_with(
        "QENC-RS-CAPABILITY",
        fmt::format("{}; {}", error.message, animation ? kAnimationCapabilityHint : kCapabilityHint));
    // Only these three kinds are traced to an image; for the rest the diagnostic keeps just the
    // message and the hint.
    const bool names_resource = animation || error.kind == image::ImageErrorKind::UnsupportedCodec ||
                                error.kind == image::ImageErrorKind::UnsupportedAlphaMode;
    if (!names_resource) return diagnostic;
    // The two arrays differ in length and so in type, which is why each is converted to a span
    // before the conditional can choose between them.
    const std::span<const std::string_view> properties =
        animation ? std::span<const std::string_view>(kAnimationProperties) : std::span<const std::string_view>(kImageProperties);
    return locate_image_diagnostic(res, input.objects, input.file, std::move(diagnostic), error.resource_id, properties);
}

// The font keys in the order of their first resource reference, then the
// requested keys that no reference names, in request order.
std::vector<const font::FontKey*> font_order(const ResourceContext& res) {
    // Inverts the map from key to reference index, giving one slot per reference. If font A has
    // index 2, font B has index 0 and the requests are C then A, the order becomes B, A, C.
    std::vector<const font::FontKey*> by_ref(res.res_refs().size(), nullptr);
    for (const auto& [key, index] : res.font_refs()) {
        if (index < by_ref.size()) by_ref[index] = &key;
    }
    std::vector<const font::FontKey*> order;
    // Compares keys by value, because a font that is both referenced and requested turns up at two
    // different addresses.
    std::set<font::FontKey> taken;
    const auto take = [&](const font::FontKey& key) {
        if (taken.insert(key).second) order.push_back(&key);
    };
    for (std::size_t p = 0; p < by_ref.size(); ++p) {
        if (res.res_refs()[p].kind == res.font_kind() && by_ref[p] != nullptr) take(*by_ref[p]);
    }
    for (const font::FontKey& key : res.fonts().requested()) take(key);
    return order;
}

std::string pack_charset(const font::FontPack& pack) {
    std::string charset;
    if (!pack.glyphs) return charset;
    for (const font::Glyph& glyph : *pack.glyphs) {
        const std::uint32_t c = glyph.codepoint;
        // Surrogates and values past the Unicode range have no valid UTF-8 form, so they are
        // skipped; the charset can then hold fewer characters than the pack has glyphs.
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) continue;
        utf8::append(charset, static_cast<char32_t>(c));
    }
    return charset;
}

// A key with no policy, or with one that is neither external nor auto, is reported as embedded.
std::string_view link_text(const font::FontManager& fonts, const font::FontKey& key) {
    const auto& policies = fonts.link_policies();
    const auto found = policies.find(key);
    if (found != policies.end() && (found->second == font::kLinkExternal || found->second == font::kLinkAuto)) {
        return found->second;
    }
    return font::kLinkEmbedded;
}

}  // namespace

scene::ResourceMeta describe_image_resource(const image::EncodedImage& image, const files::PathResolver& paths) {
    scene::ResourceMeta meta;
    meta.kind = scene::ResourceKind::Image;
    meta.source_path = files::display_path(paths.canonical(image.source));
    meta.pixel_format = pixel_format_text(image.pixel_format);
    meta.alpha_mode = alpha_mode_text(image.alpha_mode);
    meta.codec = codec_text(image);
    meta.cache_policy = cache_policy_text(image.cache_policy);
    meta.requested_codec = kOrigin;
    meta.selected_by = kOriginKind;
    if (image.codec == kVectorCodec) {
        // When the payload yields no statistics the field keeps its default and no error is
        // raised.
        if (auto stats = vector::payload_stats(std::span<const std::uint8_t>(image.data.data(), image.data.size()))) meta.vector = *stats;
    }
    meta.encoded_bytes = image.data.size();
    meta.patch_pixels = image.patch_pixels;
    meta.full_frame_pixels = image.full_frame_pixels;
    // The same figure the cache budget is checked against.
    meta.decoded_bytes = image.raw_size;
    meta.content_hash = image.content_hash;
    meta.frame_count = image.frame_count;
    meta.width = image.width;
    meta.height = image.height;
    return meta;
}

// Adds as much location as can be found. Without an id, or with an id no image has, the diagnostic
// comes back unchanged; with an image that no object names, it gains only the image path in its
// message.
Diagnostic locate_image_diagnostic(const ResourceContext& res, const std::vector<json::Value>& objects,
                                   const helpers::SceneFile& file, Diagnostic diagnostic,
                                   std::optional<std::uint32_t> resource_id,
                                   std::span<const std::string_view> properties) {
    if (!resource_id) return diagnostic;
    const image::EncodedImage* image = nullptr;
    for (const auto& [id, encoded] : res.images()) {
        if (id == *resource_id) {
            image = &encoded;
            break;
        }
    }
    if (image == nullptr) return diagnostic;
    diagnostic.message += fmt::format("; image {}", files::display_path(image->source));
    // The last object wins: it is the one drawn on top.
    for (std::size_t i = objects.size(); i-- > 0;) {
        // The loop test reads i before lowering it, so three objects are visited as 2, 1, 0 and an
        // empty list is never entered.
        const json::Value& object = objects[i];
        const json::Value* name = json::member(object, "image");
        if (name == nullptr || !name->is_string()) continue;
        // The object may spell the path differently from the encoded image, so it is resolved
        // against the scene file before the comparison.
        if (!paths::equal(helpers::resolve_source_path(name->get_ref<const std::string&>(), file, res.paths()),
                          image->source)) {
            continue;
        }
        // The fallback is a property the object is known to have. With the animation list, an
        // object that has codec but no animation_codec is reported at codec.
        std::string_view property = "image";
        for (const std::string_view candidate : properties) {
            if (json::member(object, candidate) != nullptr) {
                property = candidate;
                break;
            }
        }
        // Moving out of the diagnostic inside the loop works because this pass always returns.
        Diagnostic located = std::move(diagnostic);
        located.path.reset();
        // The helper appends to a list, so a temporary one catches the single located diagnostic,
        // with a path such as $.objects[2].codec.
        helpers::Diagnostics out;
        helpers::push_object_diagnostic(std::move(located), fmt::format("$.objects[{}].{}", i, property), property,
                                        {i, out, std::nullopt});
        return std::move(out.front());
    }
    return diagnostic;
}

// The result has two layers: the outer error is an internal failure, and the inner one is a
// diagnostic about the scene's resources. Warnings are appended as fonts are handled, so those
// already added stay in the list if a later font fails.
std::expected<CompiledResources, ContextError> compile_resources(const ResourceContext& res,
                                                                 const ResourceCompileInput& input,
                                                                 helpers::Diagnostics& warnings) {
    std::vector<scene::CompiledResource> members;
    const auto& images = res.images();
    if (!images.empty()) {
        if (auto valid = image::validate_capability(images, input.capability); !valid) {
            // Building the inner type with std::unexpect puts the diagnostic in the inner layer; a
            // plain std::unexpected would address the outer one, which carries a ContextError.
            return CompiledResources(std::unexpect, capability_diagnostic(res, input, valid.error()));
        }
        auto codes = checked_codecs(input.spec);
        if (!codes) return std::unexpected(std::move(codes.error()));
        for (const auto& [id, image] : images) {
            auto problem = cache_problem(image, id, *codes, res.auto_codec(), input.fit_resources);
            if (!problem) continue;
            return CompiledResources(std::unexpect, locate_image_diagnostic(
                                                        res, input.objects, input.file,
                                                        Diagnostic::error_with(problem->first, std::move(problem->second)),
                                                        id, kImageProperties));
        }
        auto blob = image::build_qrb(images, input.content_id, input.target_profile_id, input.resource_alignment);
        if (!blob) return CompiledResources(std::unexpect, Diagnostic::error_with("QENC-RS-QRB", blob.error().message));
        scene::CompiledResource member;
        member.name = "images.qrb";
        member.bytes = std::move(*blob);
        // All images share this member, so it has no id of its own to give; the real ids are in
        // the entries.
        member.resource_id = 0;
        member.entries.reserve(images.size());
        for (const auto& [id, image] : images) {
            member.entries.emplace_back(id, describe_image_resource(image, res.paths()));
        }
        // The member's own record repeats the first image's. An entry is sure to exist because the
        // image list is not empty here.
        member.meta = member.entries.front().second;
        members.push_back(std::move(member));
    }

    const font::FontManager& fonts = res.fonts();
    const auto order = font_order(res);
    // The position in the order becomes the member's file name, font0.qfb and onwards, so a change
    // in font_order renames the members.
    for (std::size_t n = 0; n < order.size(); ++n) {
        const font::FontKey& key = *order[n];
        const font::FontPack* pack = fonts.find_pack(key);
        const auto id = fonts.content_ids().find(key);
        if (pack == nullptr || id == fonts.content_ids().end()) {
            return std::unexpected(ContextError::internal(
                fmt::format("font {} @{}px has no built pack", files::display_path(key.path), key.size_px)));
        }
        // A font member is identified by the hash of its own pack, whereas the image member takes
        // the content id from the input.
        auto bytes = font::build_qfb(*pack, input.target_profile_id, input.resource_alignment, pack->content_hash);
        if (!bytes) return CompiledResources(std::unexpect, Diagnostic::error_with("QENC-RS-QFB", bytes.error().message));
        if (pack->missing && !pack->missing->empty()) {
            // Filtered as a copy, so the pack keeps its full list. Without own_characters, every
            // missing codepoint is reported.
            std::vector<std::uint32_t> missing = *pack->missing;
            if (input.own_characters != nullptr) {
                const auto own = input.own_characters->find(key);
                // Every pack holds the question mark the runtime shows for
                // what it lacks, whoever asked for the pack.
                std::erase_if(missing, [&](std::uint32_t c) {
                    // A font absent from the map loses its whole list and gives no warning. If its
                    // own characters are A and é and the pack lacks é, ж and the question mark,
                    // then é and the question mark stay and ж goes. The end test must come first,
                    // since own is dereferenced after it.
                    return own == input.own_characters->end() || (c != 0x3F && !own->second.contains(c));
                });
            }
            // The filter may have removed everything, and then there is nothing to warn about.
            if (!missing.empty()) {
                warnings.push_back(helpers::attach_file(
                    Diagnostic::warning_with("QENC-RS-FONT-MISSING",
                                             fmt::format("font {} @{}px is missing {} codepoint(s): {}",
                                                         files::display_path(key.path), key.size_px, missing.size(),
                                                         codepoint_list(missing))),
                    input.file));
            }
        }
        scene::ResourceMeta meta;
        meta.kind = scene::ResourceKind::Font;
        meta.glyph_count = pack->glyphs ? pack->glyphs->size() : 0;
        meta.source_path = files::display_path(res.paths().canonical(key.path));
        meta.pixel_format = "font";
        meta.alpha_mode = "opaque";
        meta.codec = "font";
        meta.cache_policy = "mmap_direct";
        meta.requested_codec = kOrigin;
        meta.selected_by = kOriginKind;
        meta.charset = pack_charset(*pack);
        meta.link = std::string(link_text(fonts, key));
        // Has to be read before the bytes are moved into the member below.
        meta.encoded_bytes = bytes->size();
        // For a font the height field carries the pixel size, and the width is left at its
        // default.
        meta.height = key.size_px;
        scene::CompiledResource member;
        member.name = fmt::format("font{}.qfb", n);
        member.bytes = std::move(*bytes);
        member.resource_id = id->second;
        member.meta = std::move(meta);
        members.push_back(std::move(member));
    }
    return CompiledResources(std::move(members));
}

}  // namespace qenc::context
