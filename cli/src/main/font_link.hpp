#pragma once
// What font-link builds on: reading the font references of an application
// bundle's scenes, writing a bundle again from its verified members, the
// member lists of the catalog and of a rewritten application, and writing
// all files of one run as a single transaction.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "binary/bundle.hpp"
#include "binary/verify.hpp"
#include "core/files.hpp"
#include "format/spec.hpp"
#include "main/driver_error.hpp"

namespace qenc::cli {

// One font reference of a scene binary's res_refs section.
struct SceneFontRef {
    std::uint32_t resource_id = 0;  // the font's asset id
    std::uint16_t ordinal = 0;      // its place among the scene's font references; also the font member's id
    std::uint8_t flags = 0;         // resource_ref_flag bits (external, automatic)

    bool operator==(const SceneFontRef&) const = default;
};

// A verified application bundle and the font references its scenes share.
struct BundleInspection {
    std::filesystem::path path;
    std::uint16_t version_major = 0;
    std::uint16_t version_minor = 0;
    std::vector<binary::VerifiedMember> members;
    std::vector<SceneFontRef> fonts;
};

// The font references of one scene binary's res_refs section, in record
// order (none without the section). `path` names the bundle in messages.
std::expected<std::vector<SceneFontRef>, DriverError> scene_font_refs(const std::filesystem::path& path,
                                                                      std::span<const std::uint8_t> scene,
                                                                      const format::FormatSpec& spec);

// Verifies the bundle and reads the font references of each scene member.
// Every scene must reference the same fonts (same ids, ordinals and flags in
// the same order). Messages name the bundle path. A path naming one of the
// process's own descriptors is refused ("not a regular file"): the
// rewritten application is named after its file.
std::expected<BundleInspection, DriverError> inspect_scene_member(const std::filesystem::path& path,
                                                                  const format::FormatSpec& spec);

// inspect_scene_member of each path in order; the first failure ends it.
std::expected<std::vector<BundleInspection>, DriverError> collect_member_analyses(
    std::span<const std::filesystem::path> paths, const format::FormatSpec& spec);

// One bundle member per verified member, in order, named "member-{kind}-{id}"
// (the names only stand in: the stored name hashes are passed beside them).
std::vector<binary::BundleMember> repacked_members(std::span<const binary::VerifiedMember> members);

// The bundle again from verified members: kinds, ids, bytes, order, name
// hashes and the version are kept.
std::expected<std::vector<std::uint8_t>, binary::BinaryError> rebuild_bundle(
    std::uint16_t version_major, std::uint16_t version_minor, std::span<const binary::VerifiedMember> members);

// The catalog's members: one per font in ascending asset id, named
// "font-{id:08x}.qfb", with ids counting up from `first_id`. Ids are 16-bit,
// so a catalog that would need more is refused.
std::expected<std::vector<binary::BundleMember>, DriverError> catalog_members(
    std::map<std::uint32_t, binary::VerifiedMember>&& fonts, std::uint16_t first_id);

// One file of a commit: its path and its complete new contents.
struct CommitEntry {
    std::filesystem::path target;
    std::vector<std::uint8_t> bytes;
    // The input (an index into the commit's inputs) this file is the new
    // form of: an application rewritten into the output folder, which may
    // replace that application. None for the catalog and the report.
    std::optional<std::size_t> rewrites;
};

// Writes every entry or none (files::OutputSet with backups named
// ".{name}.{pid}.{n}.{random}.qen-font-link-backup"). A path given twice, in any
// spelling, is refused before anything is written, and so is an entry
// that would replace one of `inputs` ("output X would replace the input
// Y"), except an application's new form over that same application.
// `ops` replaces the system's file calls (tests).
std::expected<void, DriverError> commit_files(std::span<const CommitEntry> entries,
                                              std::span<const std::filesystem::path> inputs = {},
                                              const files::FileOps* ops = nullptr);

}  // namespace qenc::cli
