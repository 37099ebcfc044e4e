#include "main/scene_bundle.hpp"

#include <map>
#include <string>

#include <fmt/format.h>

#include "binary/bundle.hpp"
#include "binary/container.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "requirements/bundle.hpp"

namespace qenc::cli {

std::expected<std::vector<std::uint8_t>, DriverError> link_scene_bundle(
    const scene::BuildOutput& build, const std::optional<std::vector<std::uint8_t>>& qmd) {
    std::vector<binary::BundleMember> members;
    std::map<std::uint16_t, std::uint32_t> per_kind;
    const auto add = [&](std::string name, std::vector<std::uint8_t> bytes) -> std::expected<void, DriverError> {
        auto kind = binary::classify_member(name, bytes);
        if (!kind) return std::unexpected(DriverError::from_error(kind.error()));
        // Ids count within a kind, in member order.
        auto id = num::checked_narrow<std::uint16_t>(per_kind[*kind]++, "member id");
        if (!id) return std::unexpected(error_from_message(id.error().message()));
        members.push_back(binary::BundleMember{std::move(name), std::move(bytes), *kind, *id});
        return {};
    };

    if (auto added = add(fmt::format("{}.qsb", build.stem), build.qsb); !added) return std::unexpected(added.error());
    if (qmd) {
        if (auto added = add(fmt::format("{}.qmd", build.stem), *qmd); !added) return std::unexpected(added.error());
    }
    for (const scene::CompiledResource& resource : build.resources) {
        if (auto added = add(resource.name, resource.bytes); !added) return std::unexpected(added.error());
    }

    const format::BundleLayout& family = format::layouts().bundle;
    const std::uint32_t version = qmd ? family.variants.deployable : family.version;
    auto bundle = requirements::build_bundle_with_requirements(members, format::version_major(version),
                                                               format::version_minor(version), build.requirements);
    if (!bundle) return std::unexpected(DriverError::from_error(bundle.error()));
    return std::move(*bundle);
}

}  // namespace qenc::cli
