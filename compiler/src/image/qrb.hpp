#pragma once
// The resource blob (qrb): one member container of the qrb family with a
// table of fixed-size resource entries ("res_table") and one data section
// holding the payloads back to back ("res_data"). The runtime finds a
// resource by id in the table and reads its payload at data_off inside the
// data section. The entry layout is the qrb family's resource_entry in the
// format table.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "image/encoded_image.hpp"
#include "image/error.hpp"

namespace qenc::image {

// One resource as the writer takes it: its id and its encoded image.
using ResourceRecord = std::pair<std::uint32_t, EncodedImage>;

// Writes one blob from the resources in list order, each payload at a
// multiple of `resource_alignment` (a power of two) inside the data section.
// The version is the family's own, or that of its feature variant "vector"
// when some resource has codec vector.
std::expected<std::vector<std::uint8_t>, ImageError> build_qrb(std::span<const ResourceRecord> resources,
                                                               std::uint32_t content_id,
                                                               std::uint32_t target_profile_id,
                                                               std::uint32_t resource_alignment);

// Joins blobs written by build_qrb or merge_qrbs into one. A resource id that
// occurs again must carry the same entry fields and payload bytes and is
// kept once; distinct resources with equal fields and bytes share one
// payload. The content id is the CRC-32 of the merged data section.
std::expected<std::vector<std::uint8_t>, ImageError> merge_qrbs(std::span<const std::vector<std::uint8_t>> members,
                                                                std::uint32_t target_profile_id,
                                                                std::uint32_t resource_alignment);

// Where a payload of `payload_size` bytes starts when appended to a data
// section of `data_size` bytes: the next multiple of `resource_alignment`
// (a power of two). A data section that would grow beyond the u32 range
// cannot be described by its member and fails as the container would.
std::expected<std::uint32_t, ImageError> qrb_payload_offset(std::uint64_t data_size, std::uint64_t payload_size,
                                                            std::uint32_t resource_alignment);

}  // namespace qenc::image
