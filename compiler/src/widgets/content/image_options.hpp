#pragma once
// What an image object asks of its encoding, and the checks the image
// lowering shares with the lowering driver: the encoding options with the
// combinations that cannot be encoded refused, the field an encoding failure
// is reported against, the refusal of translucency under a runtime
// transform, and whether a literal rotation becomes a runtime rotation.
//
// All of them read the object's JSON map directly: a value of the wrong JSON
// type counts as absent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "diagnostics/diagnostics.hpp"
#include "image/encode_auto.hpp"
#include "image/encoded_image.hpp"
#include "image/error.hpp"
#include "json/json.hpp"
#include "lowering/context/image_request.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::content {

// A codec the object names. `quality` is the JPEG quality (1..100) of a
// jpeg choice and 0 for every other codec.
struct ImageCodecChoice {
    context::ImageCodecChoice codec = context::kCodecStore;
    std::uint8_t quality = 0;

    bool operator==(const ImageCodecChoice&) const = default;
};

struct ImageOptions {
    double store_scale = 1.0;                      // 0.05..1.0
    std::optional<ImageCodecChoice> codec;         // none: the automatic choice
    std::optional<image::CachePolicy> cache_policy;  // none: the encoder's default
    std::optional<std::uint8_t> quality;           // the object's JPEG quality, 1..100

    bool operator==(const ImageOptions&) const = default;
};

// The member `key` when it is a JSON number, as a 64-bit float (an integer
// converts as far as a double holds it); the image fields that take any number.
std::optional<double> number_field(const json::Value& object, std::string_view key);

// The encoding options of object `index`, or none after appending the one
// error that stops its image: a store_scale outside 0.05..1.0, an unknown
// codec word, or a downscaled store that the codec or cache policy cannot
// serve. Codec words compare case-sensitively; an unknown cache-policy word
// is ignored.
std::optional<ImageOptions> image_cache_options(const json::Value& object, std::size_t index,
                                                const helpers::SceneFile& file, const image::AutoCodecConfig& config,
                                                helpers::Diagnostics& out);

// The object field an encoding failure is reported against: "codec",
// "cache_policy", "store_scale", "pressed_dim", "animation_codec" or "image".
std::string_view image_error_field(const image::ImageError& error);

// The "QENC-RS-IMAGE-FIT-ALPHA" error for an image that is translucent and
// also fitted, scaled or rotated at run time; it names "image_opacity" when
// that is what makes it translucent, else "opacity".
diagnostics::Diagnostic check_image_opacity(const json::Value& object, std::size_t index, bool svg,
                                            const helpers::SceneFile& file);

// Whether the image gets a runtime rotation: any "rotation" does, except a
// literal integer 0 on a translucent image (effective opacity below 255)
// without a runtime declaration, which is dropped with a warning. `bypass`
// (an SVG source) skips that exception.
bool lower_image_rotation(const json::Value& object, std::uint8_t effective_opacity, bool bypass, std::size_t index,
                          const helpers::SceneFile& file, helpers::Diagnostics& out);

}  // namespace qenc::content
