#include "requirements/bundle.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "core/num.hpp"

namespace qenc::requirements {

namespace {

constexpr std::string_view kRequirementsMemberName = "nox_qen_requirements.qsr";

}  // namespace

std::expected<std::vector<std::uint8_t>, binary::BinaryError> build_bundle_with_requirements(
    const format::FormatSpec& spec, std::span<const binary::BundleMember> members, std::uint16_t version_major,
    std::uint16_t version_minor, const BundleRequirements& requirements) {
    std::vector<binary::BundleMember> list(members.begin(), members.end());

    auto kind_found = spec.family(format::kFamilyBundle).enum_value("member_kind", "requirements");
    if (!kind_found) return std::unexpected(binary::BinaryError::from_format(std::move(kind_found.error())));
    const std::uint32_t requirements_kind = *kind_found;

    const bool present = std::any_of(list.begin(), list.end(),
                                      [&](const binary::BundleMember& m) { return m.kind == requirements_kind; });
    if (!present) {
        auto header_found = spec.common_structure("file_header");
        if (!header_found) return std::unexpected(binary::BinaryError::from_format(std::move(header_found.error())));
        if (list.empty()) return std::unexpected(binary::BinaryError::empty_bundle());

        auto profile = binary::read_header_field(list.front(), **header_found, "target_profile_id");
        if (!profile) return std::unexpected(profile.error());
        auto profile_id = num::checked_narrow<std::uint32_t>(*profile, "target_profile_id");
        if (!profile_id) return std::unexpected(binary::BinaryError::integer_range("field value", 32));

        auto built = build_member(spec, *profile_id, requirements);
        if (!built) return std::unexpected(binary::BinaryError::requirements(built.error().message));

        auto kind = num::checked_narrow<std::uint16_t>(requirements_kind, "member_kind");
        if (!kind) return std::unexpected(binary::BinaryError::integer_range("field value", 16));
        list.push_back(binary::BundleMember{std::string(kRequirementsMemberName), std::move(*built), *kind, 0});
    }
    return binary::build_bundle_with_name_hashes(spec, list, version_major, version_minor, std::nullopt);
}

}  // namespace qenc::requirements
