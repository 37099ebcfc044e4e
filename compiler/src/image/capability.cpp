#include "image/capability.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "unicode/unicode.hpp"

namespace qenc::image {

namespace {

// The lower-cased string elements of an array member; anything else declares nothing.
std::set<std::string> lowered_names(const json::Value& document, const char* key) {
    std::set<std::string> names;
    const auto found = document.find(key);
    if (found == document.end() || !found->is_array()) return names;
    for (const json::Value& element : *found) {
        if (element.is_string()) names.insert(unicode::to_lower(element.get_ref<const std::string&>()));
    }
    return names;
}

std::string name_or_unknown(const std::map<std::uint32_t, std::string>& names, std::uint32_t value) {
    const auto found = names.find(value);
    return found != names.end() ? found->second : fmt::format("unknown_{}", value);
}

}  // namespace

std::map<std::uint32_t, std::string> capability_name_map(const format::FormatSpec& spec, std::string_view enum_name) {
    std::map<std::uint32_t, std::string> names;
    const auto found = spec.common_enums.find(enum_name);
    if (found == spec.common_enums.end()) return names;
    for (const auto& [name, value] : found->second) names.insert_or_assign(value, unicode::to_lower(name));
    return names;
}

std::expected<void, ImageError> validate_capability(const format::FormatSpec& spec,
                                                    std::span<const ResourceRecord> resources,
                                                    const json::Value* capability) {
    if (capability == nullptr) return {};
    std::string board = "unknown";
    std::set<std::string> codecs, alpha_modes;
    if (capability->is_object()) {
        if (const auto b = capability->find("board"); b != capability->end() && b->is_string()) {
            board = b->get_ref<const std::string&>();
        }
        codecs = lowered_names(*capability, "codecs");
        alpha_modes = lowered_names(*capability, "alpha_modes");
    }
    if (codecs.empty() && alpha_modes.empty()) return {};

    const auto codec_names = capability_name_map(spec, "codec");
    const auto alpha_names = capability_name_map(spec, "alpha_mode");
    auto anim_qoi = spec.common_enum_value("codec", "anim_qoi");
    if (!anim_qoi) return std::unexpected(ImageError::from_format(std::move(anim_qoi.error())));
    auto opaque = spec.common_enum_value("alpha_mode", "opaque");
    if (!opaque) return std::unexpected(ImageError::from_format(std::move(opaque.error())));
    auto jpeg_frames = spec.family(format::kFamilyQrb).enum_value("anim_flag", "jpeg_frames");
    if (!jpeg_frames) return std::unexpected(ImageError::from_format(std::move(jpeg_frames.error())));

    for (const auto& [id, image] : resources) {
        auto vector = spec.common_enum_value("codec", "vector");
        if (!vector) return std::unexpected(ImageError::from_format(std::move(vector.error())));
        if (image.codec == *vector) continue;

        if (!codecs.empty()) {
            const std::string codec = name_or_unknown(codec_names, image.codec);
            if (!codecs.contains(codec)) return std::unexpected(ImageError::unsupported_codec(board, codec, id));
            // The flags of the animation header sit at payload offset 4.
            if (image.codec == *anim_qoi && image.data.size() >= 6) {
                const std::uint32_t flags = image.data[4] | (image.data[5] << 8);
                if ((flags & *jpeg_frames) != 0) {
                    const std::string required = image.alpha_mode == *opaque ? "jpeg" : "jpeg_a8";
                    if (!codecs.contains(required)) {
                        return std::unexpected(ImageError::unsupported_animation_codec(board, required, id));
                    }
                }
            }
        }
        if (!alpha_modes.empty()) {
            const std::string alpha = name_or_unknown(alpha_names, image.alpha_mode);
            if (!alpha_modes.contains(alpha)) {
                return std::unexpected(ImageError::unsupported_alpha_mode(board, alpha, id));
            }
        }
    }
    return {};
}

}  // namespace qenc::image
