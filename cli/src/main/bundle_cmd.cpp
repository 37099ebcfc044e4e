/*
 * Packs already built member files into one bundle and commits it to the output path. Each file is
 * read, added to a member list and verified; then the needs of the scenes are gathered from their
 * sidecar files, unless a requirements record is among the members. The member list, those needs
 * and a version chosen from the member kinds go to the bundle builder. The paths read are
 * collected on the way, because the final commit checks its target against them.
 */
#include "main/bundle_cmd.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "binary/reader.hpp"
#include "binary/verify.hpp"
#include "core/files.hpp"
#include "core/num.hpp"
#include "core/utf8.hpp"
#include "format/layout.hpp"
#include "json/json.hpp"
#include "main/utilities.hpp"
#include "requirements/bundle.hpp"
#include "requirements/requirements.hpp"

namespace qenc::cli {

namespace {

// The name a member gets in the list is the last part of its path. A file name that is not valid
// UTF-8 is replaced by the fixed word "member", so an odd name on disk does not stop the bundling.
std::string member_name(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    return utf8::is_valid(name) ? name : std::string("member");
}

// A scene member's requirements, read from the execution plan its build wrote
// beside it.
std::expected<requirements::BundleRequirements, DriverError> sidecar_requirements(const std::filesystem::path& member) {
    const std::filesystem::path sidecar = requirements_sidecar_path(member);
    auto text = files::read_text_file(sidecar, kMaxTextFileBytes);
    if (!text) return std::unexpected(sidecar_unreadable(member, sidecar, text.error().message));
    auto document = json::parse(*text);
    if (!document) return std::unexpected(sidecar_invalid_json(member, sidecar, document.error().message()));
    if (!document->is_object()) return std::unexpected(sidecar_missing_requirements(sidecar));
    // A document that is not an object and an object without this key end with the same error; a
    // key whose value does not parse gets a different one.
    const auto found = document->find("requirements");
    if (found == document->end()) return std::unexpected(sidecar_missing_requirements(sidecar));
    auto record = requirements::BundleRequirements::from_json_value(*found);
    if (!record) return std::unexpected(sidecar_invalid_requirements(sidecar, record.error().message));
    return *record;
}

}  // namespace

// Works in two passes: the first loads and verifies every member, the second looks at the kinds
// found. The second needs the full list, since a requirements record may come last on the command
// line. On failure `inputs` may already hold some paths, so a caller should use it only after
// success.
std::expected<std::vector<std::uint8_t>, DriverError> bundle_member_files(
    std::span<const std::filesystem::path> paths, std::vector<std::filesystem::path>* inputs) {
    const format::BundleLayout& family = format::layouts().bundle;

    binary::BundleMemberList list;
    for (const std::filesystem::path& path : paths) {
        auto bytes = files::read_file_bytes(path, binary::kMaxBinaryFileBytes);
        if (!bytes) return std::unexpected(error_from_message(files::path_message(path, bytes.error().message)));
        if (inputs != nullptr) inputs->push_back(path);
        // Ids count within a kind, in command-line order.
        if (auto added = list.add(member_name(path), std::move(*bytes)); !added) {
            return std::unexpected(error_from_message(added.error().message));
        }
        // A member cut short or changed since it was written would reach the
        // device inside a bundle whose own checksum is sound.
        if (auto intact = binary::verify_member_bytes(path, list.members.back().data); !intact) {
            return std::unexpected(error_from_message(intact.error().message));
        }
    }
    const std::vector<binary::BundleMember>& members = list.members;

    const std::uint32_t qsb_kind = family.member_kind.qsb;
    const auto has_kind = [&](std::uint32_t kind) {
        return std::any_of(members.begin(), members.end(),
                           [&](const binary::BundleMember& m) { return m.kind == kind; });
    };

    requirements::BundleRequirements needs;
    // The scene count comes from the members themselves, whether or not sidecars are read: three
    // members of which two are scenes give 2.
    for (const binary::BundleMember& m : members) {
        if (m.kind == qsb_kind) needs.scene_count = num::sat_add(needs.scene_count, std::uint32_t{1});
    }
    // With a requirements record present no sidecar is opened, so a missing or broken one does no
    // harm, and `needs` carries just the scene count.
    if (!has_kind(family.member_kind.requirements)) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].kind != qsb_kind) continue;
            // members[i] was loaded from paths[i], so one index serves both. This holds only while
            // the loop above adds exactly one member for each path and nothing reorders the list.
            if (inputs != nullptr) inputs->push_back(requirements_sidecar_path(paths[i]));
            auto scene = sidecar_requirements(paths[i]);
            if (!scene) return std::unexpected(std::move(scene.error()));
            needs.merge_scene(*scene);
        }
    }

    // Component descriptors need the deployable bundle version.
    const std::uint32_t version = has_kind(family.member_kind.qmd) ? family.variants.deployable : family.version;

    auto bundle = requirements::build_bundle_with_requirements(members, format::version_major(version),
                                                               format::version_minor(version), needs);
    if (!bundle) return std::unexpected(error_from_message(bundle.error().message));
    return std::move(*bundle);
}

// The bundle is complete in memory before the output set is made, so a bad member or sidecar ends
// the command before the output path is touched. The bytes stay alive in `bundle` until the commit
// has returned.
std::expected<void, DriverError> run_bundle(const Commands::Bundle& command) {
    std::vector<std::filesystem::path> inputs;
    auto bundle = bundle_member_files(command.members, &inputs);
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    files::OutputSet outputs;
    outputs.add(command.output, std::span<const std::uint8_t>(*bundle));
    if (auto written = outputs.commit(inputs); !written) {
        return std::unexpected(DriverError::from_error(written.error()));
    }
    return {};
}

}  // namespace qenc::cli
