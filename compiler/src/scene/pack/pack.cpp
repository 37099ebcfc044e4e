/*
 * Turns built scenes into the bytes of one bundle. For several scenes the files are built one by
 * one, their diagnostics pooled, and the outputs handed to the packer. The packer first compares
 * fonts and other resources across the scenes, then lists the members as scenes, descriptors,
 * fonts and remaining resources, checks the font references on that list and writes the bundle.
 * Until the outputs move into the result, the collected fonts, blobs and resource table only point
 * into them, so the outputs must not be changed or resized in between. A single build takes a
 * shorter path without the comparisons between scenes.
 */
#include "scene/pack/pack.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "binary/bundle.hpp"
#include "binary/container.hpp"
#include "core/crc32.hpp"
#include "core/num.hpp"
#include "format/spec.hpp"
#include "image/qrb.hpp"
#include "qmd/qmd.hpp"
#include "requirements/bundle.hpp"
#include "scene/pack/font_order.hpp"
#include "unicode/text.hpp"

namespace qenc::scene {

using diagnostics::Diagnostic;

namespace {

// A member file is compared without its header's crc32 (bytes 12..15) and
// content_id (24..27), each only when the file reaches that far.
bool masked_byte_is_zeroed(std::size_t at, std::size_t size) {
    // In a 26-byte file bytes 12..15 are masked, but bytes 24 and 25 are compared as they stand,
    // because the content id is not complete.
    return (at >= 12 && at < 16 && size >= 16) || (at >= 24 && at < 28 && size >= 28);
}

// Each file is masked by its own size, so a short and a long file can differ at a header byte that
// only one of them masks.
std::uint8_t masked_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return masked_byte_is_zeroed(at, bytes.size()) ? 0 : bytes[at];
}

// The first index where the masked copies differ; the shorter length when
// one is a prefix of the other; nothing when they are the same.
std::optional<std::size_t> first_masked_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (masked_at(a, i) != masked_at(b, i)) return i;
    }
    if (a.size() != b.size()) return common;
    return std::nullopt;
}

bool same_member(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return !first_masked_difference(a, b);
}

// Works on a masked copy, so two files that same_member accepts also give the same number. This is
// the figure the conflict message prints as the content id; it is computed here and not read from
// the header.
std::uint32_t masked_crc(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    for (std::size_t at = 12; at < 28 && at < copy.size(); ++at) {
        if (masked_byte_is_zeroed(at, copy.size())) copy[at] = 0;
    }
    return crc32::of(copy);
}

helpers::Diagnostics failure(std::string_view code, std::string message) {
    return helpers::Diagnostics{Diagnostic::error_with(code, std::move(message))};
}

bool is_font(std::string_view name) { return name.size() >= 4 && name.ends_with(".qfb"); }

// Keeps the scene that first brought a resource id, so that a conflict can name both sides. The
// pointer does not own: it leads into the outputs or to the merged blob, which must outlive the
// table.
struct StoredResource {
    std::string stem;
    const CompiledResource* resource = nullptr;
};

std::string conflict_message(std::uint32_t id, const StoredResource& stored, std::string_view stem,
                             const CompiledResource& current) {
    const std::span<const std::uint8_t> a = stored.resource->bytes;
    const std::span<const std::uint8_t> b = current.bytes;
    // Callers come here only after same_member has failed, so a difference exists; the fallback
    // merely gives the optional a value.
    const std::size_t d = first_masked_difference(a, b).value_or(std::min(a.size(), b.size()));
    const std::string note = d < 32 ? fmt::format(" (first difference in the FILE HEADER at byte {})", d)
                                    : fmt::format(" (first difference at byte {} of the payload)", d);
    return fmt::format("resource_id 0x{:04x} ({}) differs between scene {} ({} bytes, content id=0x{:08x}) and scene "
                       "{} ({} bytes, content id=0x{:08x}){}",
                       id, stored.resource->name, text::quoted(stored.stem), a.size(), masked_crc(a),
                       text::quoted(stem), b.size(), masked_crc(b), note);
}

// Member ids count per kind.
class MemberList {
public:
    // Fails when the id does not fit 16 bits, so 65535 is the last usable one. It leaves `next`
    // alone: the caller advances it after a successful add.
    std::expected<void, helpers::Diagnostics> add(std::string name, std::vector<std::uint8_t> data, std::uint16_t kind,
                                                  std::uint64_t id) {
        auto narrowed = num::checked_narrow<std::uint16_t>(id, "member id");
        if (!narrowed) return std::unexpected(failure("QENC-RS-BUNDLE", narrowed.error().message()));
        members.push_back(binary::BundleMember{std::move(name), std::move(data), kind, *narrowed});
        return {};
    }
    // Only looks the id up and does not reserve it, so two calls without an update of `next` in
    // between return the same id. A kind not seen yet starts at 0.
    std::uint64_t next_id(std::uint16_t kind) const {
        const auto found = next.find(kind);
        return found == next.end() ? 0 : found->second;
    }

    std::vector<binary::BundleMember> members;
    // Per member kind, the first id after those already handed out.
    std::map<std::uint16_t, std::uint64_t> next;
};

std::expected<std::uint16_t, helpers::Diagnostics> classify(std::string_view name, std::span<const std::uint8_t> data) {
    auto kind = binary::classify_member(name, data);
    if (!kind) return std::unexpected(failure("QENC-RS-BUNDLE-MEMBER", kind.error().message));
    return *kind;
}

requirements::BundleRequirements merged_requirements(std::span<const BuildOutput> outputs) {
    requirements::BundleRequirements merged;
    for (const BuildOutput& output : outputs) merged.merge_scene(output.requirements);
    // Set after the merges, so the count comes from the number of outputs, capped at the 32-bit
    // maximum.
    merged.scene_count = static_cast<std::uint32_t>(std::min<std::size_t>(outputs.size(), 0xFFFFFFFFu));
    return merged;
}

}  // namespace

std::vector<std::string> unique_member_stems(std::span<const std::string> stems) {
    // All stems are known before the first suffix is chosen, so a repeat cannot take the name of a
    // later scene. For a, a, a_2 the second scene skips a_2 and becomes a_3, and the third keeps
    // a_2.
    const std::set<std::string> scene_stems(stems.begin(), stems.end());
    std::set<std::string> taken;
    std::vector<std::string> out;
    out.reserve(stems.size());
    for (const std::string& stem : stems) {
        if (taken.insert(stem).second) {
            out.push_back(stem);
            continue;
        }
        for (std::uint64_t n = 2;; ++n) {
            std::string candidate = fmt::format("{}_{}", stem, n);
            if (scene_stems.contains(candidate) || taken.contains(candidate)) continue;
            taken.insert(candidate);
            out.push_back(std::move(candidate));
            break;
        }
    }
    return out;
}

helpers::Diagnostics qrb_merge_diagnostic(const image::ImageError& error) {
    return failure("QENC-RS-QRB-MERGE", error.message);
}

PackResult pack_scene_bundle(std::vector<BuildOutput> outputs, helpers::Diagnostics warnings,
                             std::uint32_t target_profile_id, std::uint32_t resource_alignment,
                             const PackOptions& options) {
    const bool debug = options.build.debug;
    const bool deployable = options.deployable;
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& bundle_family = spec.family(format::kFamilyBundle);

    std::vector<std::string> stems;
    stems.reserve(outputs.size());
    for (const BuildOutput& output : outputs) stems.push_back(output.stem);
    std::vector<std::string> member_stems = unique_member_stems(stems);

    // Fonts by ordinal, the first scene's copy; resource blobs in scene
    // order; every other resource by id, the first scene's copy.
    std::vector<const CompiledResource*> fonts;
    std::vector<const std::vector<std::uint8_t>*> blobs;
    std::map<std::uint32_t, StoredResource> table;
    for (std::size_t s = 0; s < outputs.size(); ++s) {
        const BuildOutput& output = outputs[s];
        std::size_t ordinal = 0;
        for (const CompiledResource& resource : output.resources) {
            if (!is_font(resource.name)) continue;
            // The first scene that reaches an ordinal supplies its font, and later scenes must
            // match it there. After a scene with fonts A, B, a scene with only A passes, one with
            // A, B, C adds C as ordinal 2, and one that starts with B fails at ordinal 0.
            if (ordinal == fonts.size()) {
                fonts.push_back(&resource);
            } else if (!same_member(fonts[ordinal]->bytes, resource.bytes)) {
                return std::unexpected(failure(
                    "QENC-RS-FONT-ORDER-CONFLICT",
                    fmt::format("font pack ordinal {} differs in scene {}; all packed scenes must use the same ordered "
                                "font set",
                                ordinal, text::quoted(output.stem))));
            }
            ++ordinal;
        }
        // Fonts go through this pass as well, so a font whose resource id is already held with
        // other content is a conflict too.
        for (const CompiledResource& resource : output.resources) {
            // Image blobs may differ between scenes, so they bypass the comparison by id and are
            // merged below.
            if (resource.name == "images.qrb") {
                blobs.push_back(&resource.bytes);
                continue;
            }
            // try_emplace leaves an existing entry untouched. An equal copy from a later scene is
            // therefore dropped, and the first scene stays the one named in a conflict.
            const auto [entry, inserted] = table.try_emplace(resource.resource_id, StoredResource{output.stem, &resource});
            if (inserted || same_member(entry->second.resource->bytes, resource.bytes)) continue;
            return std::unexpected(failure("QENC-RS-RESOURCE-CONFLICT",
                                           conflict_message(resource.resource_id, entry->second, output.stem, resource)));
        }
    }

    // Declared outside the block because the table keeps a pointer to it until the members are
    // added.
    std::optional<CompiledResource> merged_blob;
    if (!blobs.empty()) {
        merged_blob.emplace();
        merged_blob->name = "images.qrb";
        // A lone blob is taken over byte for byte; the merge runs only for two or more.
        if (blobs.size() == 1) {
            merged_blob->bytes = *blobs[0];
        } else {
            std::vector<std::vector<std::uint8_t>> copies;
            copies.reserve(blobs.size());
            for (const auto* blob : blobs) copies.push_back(*blob);
            auto merged = image::merge_qrbs(copies, target_profile_id, resource_alignment);
            if (!merged) return std::unexpected(qrb_merge_diagnostic(merged.error()));
            merged_blob->bytes = std::move(*merged);
        }
        // The table is walked by ascending id, so key 0 puts the blob ahead of the other
        // resources. The stem is empty because the blob belongs to no single scene.
        table[0] = StoredResource{"", &*merged_blob};
    }

    MemberList list;
    for (std::size_t s = 0; s < outputs.size(); ++s) {
        std::string name = fmt::format("{}.qsb", member_stems[s]);
        auto kind = classify(name, outputs[s].qsb);
        if (!kind) return std::unexpected(std::move(kind.error()));
        if (auto added = list.add(std::move(name), outputs[s].qsb, *kind, s); !added) {
            return std::unexpected(std::move(added.error()));
        }
        // Keeps the counter in step with the explicit ids, so a later member of the same kind
        // continues after the scenes.
        list.next[*kind] = s + 1;
    }

    std::vector<std::vector<std::uint8_t>> descriptors;
    if (deployable) {
        const auto qmd_kind = bundle_family.enum_value("member_kind", "qmd");
        if (!qmd_kind) return std::unexpected(failure("QENC-RS-QMD-FORMAT", qmd_kind.error().message));
        const auto kind = static_cast<std::uint16_t>(*qmd_kind);
        descriptors.reserve(outputs.size());
        for (std::size_t s = 0; s < outputs.size(); ++s) {
            const BuildOutput& output = outputs[s];
            auto bytes = qmd::build_qmd(output.scene_id, output.objects, output.actions, target_profile_id,
                                        output.content_id, debug, output.dynamic_image_targets);
            if (!bytes) return std::unexpected(failure("QENC-RS-QMD", bytes.error().message));
            const std::uint64_t id = list.next_id(kind);
            if (auto added = list.add(fmt::format("{}.qmd", member_stems[s]), *bytes, kind, id); !added) {
                return std::unexpected(std::move(added.error()));
            }
            list.next[kind] = id + 1;
            // The member list received its own copy of the bytes above, so they can be moved only
            // now, after the add.
            descriptors.push_back(std::move(*bytes));
        }
    }

    // A font's member id is its ordinal, which is what the check of the font references relies on.
    // Adding fonts in the table's order, by resource id, could break that match.
    for (std::size_t ordinal = 0; ordinal < fonts.size(); ++ordinal) {
        auto kind = classify(fonts[ordinal]->name, fonts[ordinal]->bytes);
        if (!kind) return std::unexpected(std::move(kind.error()));
        if (auto added = list.add(fonts[ordinal]->name, fonts[ordinal]->bytes, *kind, ordinal); !added) {
            return std::unexpected(std::move(added.error()));
        }
        list.next[*kind] = ordinal + 1;
    }

    for (const auto& [id, stored] : table) {
        // Fonts were added above by ordinal; adding them again here would put each into the bundle
        // twice.
        if (stored.resource->name.ends_with(".qfb")) continue;
        auto kind = classify(stored.resource->name, stored.resource->bytes);
        if (!kind) return std::unexpected(std::move(kind.error()));
        // Ids follow the order of the table and not the resource ids themselves: resources 5 and 9
        // of a kind not used before become members 0 and 1.
        const std::uint64_t member_id = list.next_id(*kind);
        if (auto added = list.add(stored.resource->name, stored.resource->bytes, *kind, member_id); !added) {
            return std::unexpected(std::move(added.error()));
        }
        list.next[*kind] = member_id + 1;
    }

    // Needed although the fonts were compared above: that comparison masks the content id, so a
    // scene can pass it while its references carry a different id from the copy that was kept.
    if (auto wrong = verify_font_member_ordinals(spec, list.members)) {
        return std::unexpected(helpers::Diagnostics{std::move(*wrong)});
    }

    const requirements::BundleRequirements needs = merged_requirements(outputs);
    // The pointer is null when the bundle is not deployable or the table has no such variant; both
    // fall back to the family's plain version.
    const std::uint32_t* deployable_version = deployable ? bundle_family.variant_version("deployable") : nullptr;
    const std::uint32_t version = deployable_version ? *deployable_version : bundle_family.version;
    auto bundle = requirements::build_bundle_with_requirements(list.members, format::version_major(version),
                                                               format::version_minor(version), needs);
    if (!bundle) return std::unexpected(failure("QENC-RS-BUNDLE", bundle.error().message));

    PackOutput out;
    out.bundle = std::move(*bundle);
    // Read before the outputs are moved away on the next step, after which their size would no
    // longer be the scene count.
    out.scene_count = outputs.size();
    out.outputs = std::move(outputs);
    out.warnings = std::move(warnings);
    out.requirements = needs;
    out.member_stems = std::move(member_stems);
    out.descriptors = std::move(descriptors);
    return out;
}

PackResult pack_scene_files_with_deployable_opts(std::span<const std::filesystem::path> scene_paths,
                                                 const profile::Profile& profile, const PackOptions& options) {
    // Every scene's build resolves a file the scenes share once.
    const files::PathResolver own_paths;
    // A resolver given by the caller takes precedence. Either one outlives the loop, so the
    // pointer stored in each scene's options stays valid during its build.
    const files::PathResolver& paths = options.build.paths != nullptr ? *options.build.paths : own_paths;
    helpers::Diagnostics diagnostics;
    std::vector<BuildOutput> outputs;
    for (std::size_t i = 0; i < scene_paths.size(); ++i) {
        BuildOptions scene_options = options.build;
        scene_options.paths = &paths;
        scene_options.scene_id = static_cast<std::uint32_t>(std::min<std::size_t>(i, 0xFFFFFFFFu));
        auto built = build_scene_file_with_opts(scene_paths[i], profile, scene_options);
        // A failed scene does not stop the loop, so one run reports the problems of all the
        // scenes.
        if (!built) {
            std::ranges::move(built.error(), std::back_inserter(diagnostics));
            continue;
        }
        std::ranges::move(built->warnings, std::back_inserter(diagnostics));
        // Moving the elements out leaves empty shells in the vector. Clearing it keeps them out of
        // the output, since the warnings now live in the shared list.
        built->warnings.clear();
        outputs.push_back(std::move(*built));
    }
    // Must come before packing: a failed scene is absent from the outputs, so later scenes would
    // move up. If scene 1 of 0..2 failed, scene 2 would be packed at position 1 though it was
    // built with id 2.
    if (diagnostics::has_error(diagnostics)) return std::unexpected(std::move(diagnostics));
    return pack_scene_bundle(std::move(outputs), std::move(diagnostics), profile.target_profile_id,
                             profile.resource_alignment, options);
}

std::expected<std::vector<std::uint8_t>, binary::BinaryError> single_scene_bundle(
    const BuildOutput& build, const std::optional<std::vector<std::uint8_t>>& qmd) {
    binary::BundleMemberList list;
    if (auto added = list.add(fmt::format("{}.qsb", build.stem), build.qsb); !added)
        return std::unexpected(std::move(added.error()));
    if (qmd) {
        if (auto added = list.add(fmt::format("{}.qmd", build.stem), *qmd); !added)
            return std::unexpected(std::move(added.error()));
    }
    // Resources go in as the build lists them. With one scene there are no copies to drop and no
    // blobs to merge.
    for (const CompiledResource& resource : build.resources) {
        if (auto added = list.add(resource.name, resource.bytes); !added) return std::unexpected(std::move(added.error()));
    }
    const format::BundleLayout& family = format::layouts().bundle;
    const std::uint32_t version = qmd ? family.variants.deployable : family.version;
    return requirements::build_bundle_with_requirements(list.members, format::version_major(version),
                                                        format::version_minor(version), build.requirements);
}

}  // namespace qenc::scene
