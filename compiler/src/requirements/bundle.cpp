/*
 * Builds a bundle that carries a requirements member, adding one when the given members have none.
 * The new member takes its target profile id from the header of the first member, then the
 * complete list goes to the bundle writer. Every failure comes back as a binary error, and no
 * bundle is written after one.
 */
#include "requirements/bundle.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "format/layout.hpp"

namespace qenc::requirements {

namespace {

constexpr std::string_view kRequirementsMemberName = "nox_qen_requirements.qsr";

}  // namespace

std::expected<std::vector<std::uint8_t>, binary::BinaryError> build_bundle_with_requirements(
    std::span<const binary::BundleMember> members, std::uint16_t version_major, std::uint16_t version_minor,
    const BundleRequirements& requirements) {
    // A copy is made because the list may grow, and the caller's members stay unchanged.
    std::vector<binary::BundleMember> list(members.begin(), members.end());

    const format::Layouts& layouts = format::layouts();
    const std::uint32_t requirements_kind = layouts.bundle.member_kind.requirements;
    // Only the kind counts, not the name. If such a member exists it is kept as it is, and the
    // requirements argument goes unused.
    const bool present = std::any_of(list.begin(), list.end(),
                                      [&](const binary::BundleMember& m) { return m.kind == requirements_kind; });
    if (!present) {
        // This must come before the header read, which takes the first member of the list.
        if (list.empty()) return std::unexpected(binary::BinaryError::empty_bundle());

        auto profile_id = binary::read_header_field(list.front(), layouts.common.file_header.target_profile_id);
        if (!profile_id) return std::unexpected(profile_id.error());

        auto built = build_member(*profile_id, requirements);
        // The error types differ, so only the message is carried over.
        if (!built) return std::unexpected(binary::BinaryError::requirements(built.error().message));

        // Member kinds are the small codes 1 to 5 (the format-table test checks them).
        list.push_back(binary::BundleMember{std::string(kRequirementsMemberName), std::move(*built),
                                            static_cast<std::uint16_t>(requirements_kind), 0});
    }
    return binary::build_bundle_with_name_hashes(list, version_major, version_minor, std::nullopt);
}

}  // namespace qenc::requirements
