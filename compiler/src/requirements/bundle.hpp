#pragma once
// A bundle that carries its requirements member: the bundle writer of the
// binary module with the record of this module appended.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "binary/bundle.hpp"
#include "requirements/requirements.hpp"

namespace qenc::requirements {

// As binary::build_bundle, with a requirements member appended for the first
// member's target profile unless the list already holds one.
std::expected<std::vector<std::uint8_t>, binary::BinaryError> build_bundle_with_requirements(
    std::span<const binary::BundleMember> members, std::uint16_t version_major, std::uint16_t version_minor,
    const BundleRequirements& requirements);

}  // namespace qenc::requirements
