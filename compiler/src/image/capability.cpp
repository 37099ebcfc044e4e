/*
 * Checks each encoded resource's codec and alpha mode against the lists in a capability document.
 * Both sides are reduced to lower-cased names: the document's lists become sets, and the numeric
 * codes in the resources are translated through maps built from the format layout. The resources
 * are then walked in order, and the first mismatch ends the check with an error naming the board
 * and the resource id.
 */
#include "image/capability.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "binary/record.hpp"
#include "format/layout.hpp"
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

// A code missing from the map still gets a printable name, such as "unknown_9", so it is reported
// as unsupported unless the document lists that very string.
std::string name_or_unknown(const std::map<std::uint32_t, std::string>& names, std::uint32_t value) {
    const auto found = names.find(value);
    return found != names.end() ? found->second : fmt::format("unknown_{}", value);
}

}  // namespace

// Uses the same lower-casing as lowered_names(), which lets the set lookups compare names exactly.
std::map<std::uint32_t, std::string> capability_name_map(std::span<const format::EnumEntry> values) {
    std::map<std::uint32_t, std::string> names;
    for (const format::EnumEntry& value : values) names.insert_or_assign(value.code, unicode::to_lower(value.name));
    return names;
}

std::expected<void, ImageError> validate_capability(std::span<const ResourceRecord> resources,
                                                    const json::Value* capability) {
    if (capability == nullptr) return {};
    // Stays "unknown" in messages when the document has no string under "board".
    std::string board = "unknown";
    std::set<std::string> codecs, alpha_modes;
    if (capability->is_object()) {
        if (const auto b = capability->find("board"); b != capability->end() && b->is_string()) {
            board = b->get_ref<const std::string&>();
        }
        codecs = lowered_names(*capability, "codecs");
        alpha_modes = lowered_names(*capability, "alpha_modes");
    }
    // An empty list counts the same as a missing one: it places no restriction, rather than
    // forbidding everything.
    if (codecs.empty() && alpha_modes.empty()) return {};

    const format::Layouts& layouts = format::layouts();
    const auto& codes = layouts.common;
    const auto codec_names = capability_name_map(codes.codec.entries());
    const auto alpha_names = capability_name_map(codes.alpha_mode.entries());
    const auto& anim_header = layouts.qrb.anim_header;

    for (const auto& [id, image] : resources) {
        if (image.codec == codes.codec.vector) continue;

        // Each list is enforced only if it has entries, so a document may restrict codecs and
        // leave alpha modes open, or the reverse.
        if (!codecs.empty()) {
            const std::string codec = name_or_unknown(codec_names, image.codec);
            if (!codecs.contains(codec)) return std::unexpected(ImageError::unsupported_codec(board, codec, id));
            // JPEG-framed animations say so in the flags of their header.
            const auto flags = image.codec == codes.codec.anim_qoi
                                   ? binary::get_field<std::uint32_t>(image.data, 0, anim_header.flags)
                                   : std::nullopt;
            // flags has no value for codecs other than anim_qoi. This test comes on top of the one
            // above, so a JPEG-framed animation needs both its own codec name and the JPEG one in
            // the list.
            if (flags && (*flags & layouts.qrb.anim_flag.jpeg_frames) != 0) {
                // The two names are independent: a target listing only "jpeg" is refused a
                // JPEG-framed animation whose alpha mode is not opaque.
                const std::string required = image.alpha_mode == codes.alpha_mode.opaque ? "jpeg" : "jpeg_a8";
                if (!codecs.contains(required)) {
                    return std::unexpected(ImageError::unsupported_animation_codec(board, required, id));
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
