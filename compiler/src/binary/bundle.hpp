#pragma once
// The bundle writer: packs finished member files behind an entry table into
// the one file the device runtime loads, after checking that they form one
// consistent package (at least one member, each kind and id once, a single
// target profile).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binary/container.hpp"
#include "format/layout.hpp"

namespace qenc::binary {

// One member as the caller hands it over; its bytes start with a file header.
struct BundleMember {
    std::string name;                // file name inside the package; feeds the name hash
    std::vector<std::uint8_t> data;  // the complete member file
    std::uint16_t kind = 0;          // member_kind value, as the caller classified it
    std::uint16_t id = 0;            // the caller's number within the kind
};

// Members classified by their magic and numbered within their kind in the
// order they are added, as every bundle of listed files numbers them.
class BundleMemberList {
public:
    // `shown_as` names the member in classification errors; the name when empty.
    std::expected<void, BinaryError> add(std::string name, std::vector<std::uint8_t> data,
                                         std::string_view shown_as = {});

    std::vector<BundleMember> members;

private:
    std::map<std::uint16_t, std::uint32_t> next_id_;
};

// The bundle with the caller's name hashes (one per member, in member order)
// or, when none are given, the CRC-32 of each member's name.
std::expected<std::vector<std::uint8_t>, BinaryError> build_bundle_with_name_hashes(
    std::span<const BundleMember> members, std::uint16_t version_major, std::uint16_t version_minor,
    std::optional<std::span<const std::uint32_t>> name_hashes);

std::expected<std::vector<std::uint8_t>, BinaryError> build_bundle(std::span<const BundleMember> members,
                                                                   std::uint16_t version_major,
                                                                   std::uint16_t version_minor);

// A u32 field of a member's file header, read only once its bytes are known
// to hold one (MemberTooSmall naming the member otherwise).
std::expected<std::uint32_t, BinaryError> read_header_field(const BundleMember& member,
                                                            const format::RecordField& field);

}  // namespace qenc::binary
