#pragma once
// Checks encoded resources against what the target declares it can decode:
// its capability document's "codecs" and "alpha_modes" (names compared in
// lower case), with "board" naming the target in messages.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>

#include "format/layout.hpp"
#include "image/error.hpp"
#include "image/qrb.hpp"
#include "json/json.hpp"

namespace qenc::image {

// Code to lower-cased name for the values of an enumeration view (e.g.
// `format::layouts().common.codec.entries()`), filled in order (of two names
// with one code the later wins).
std::map<std::uint32_t, std::string> capability_name_map(std::span<const format::EnumEntry> values);

// Succeeds without a document (nullptr) or when it declares neither codecs
// nor alpha modes; otherwise reports the first resource whose codec or alpha
// mode the target lacks (UnsupportedCodec before UnsupportedAlphaMode), or
// whose JPEG-framed animation needs a codec the target lacks
// (UnsupportedAnimationCodec). Vector drawings always pass. Keys of the
// wrong type count as absent.
std::expected<void, ImageError> validate_capability(std::span<const ResourceRecord> resources,
                                                    const json::Value* capability);

}  // namespace qenc::image
