#pragma once
// Synthetic application bundles for the font-link tests: scene binaries
// whose res_refs section holds the font references a test chooses, font
// members with chosen content ids, packed with the real bundle writer.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "binary/bundle.hpp"
#include "binary/container.hpp"
#include "format/spec.hpp"
#include "support/member_files.hpp"

namespace qenc::cli::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kProfile = 0x5150u;
// Wire codes of the format table (resource_kind, resource_ref_flag, member_kind).
inline constexpr std::uint8_t kImageRef = 0;
inline constexpr std::uint8_t kFontRef = 2;
inline constexpr std::uint8_t kExternal = 1;
inline constexpr std::uint8_t kAuto = 2;
inline constexpr std::uint16_t kQsbKind = 1;
inline constexpr std::uint16_t kQrbKind = 2;
inline constexpr std::uint16_t kQfbKind = 3;

struct Ref {
    std::uint32_t id = 0;
    std::uint8_t flags = 0;
    std::uint8_t kind = kFontRef;
};

inline const format::FormatSpec& spec() {
    static const format::FormatSpec s = format::FormatSpec::load_builtin();
    return s;
}

// A scene binary with a leading section of another type, then res_refs with
// one 8-byte record per reference (none at all when `with_refs` is false).
inline Bytes scene_member(const std::vector<Ref>& refs, bool with_refs = true) {
    const format::FormatFamily& qsb = spec().family(format::kFamilyQsb);
    std::vector<binary::ContainerSection> sections(1);
    sections[0].data = {1, 2, 3, 4};
    sections[0].count = 1;
    sections[0].section_type = qsb.sections.at("scene_meta").type_id;
    if (with_refs) {
        binary::ContainerSection res;
        for (const Ref& r : refs) {
            const Bytes record = {static_cast<std::uint8_t>(r.id), static_cast<std::uint8_t>(r.id >> 8),
                                  static_cast<std::uint8_t>(r.id >> 16), static_cast<std::uint8_t>(r.id >> 24),
                                  r.kind, r.flags, 0, 0};
            res.data.insert(res.data.end(), record.begin(), record.end());
        }
        res.count = static_cast<std::uint32_t>(refs.size());
        res.section_type = qsb.sections.at("res_refs").type_id;
        sections.push_back(std::move(res));
    }
    auto built = binary::build_container(qsb.magic_u32(), format::version_major(qsb.version),
                                         format::version_minor(qsb.version), kProfile, 0x5CE0u, sections, false);
    EXPECT_TRUE(built.has_value());
    return built ? *built : Bytes{};
}

// A font binary whose content id is `asset_id`; `payload` varies its bytes.
inline Bytes font_member(std::uint32_t asset_id, std::size_t payload = 12) {
    return qenc::test::member_file(format::kFamilyQfb, kProfile, asset_id, payload);
}

struct Font {
    std::uint16_t id = 0;
    std::uint32_t asset_id = 0;
    std::size_t payload = 12;
};

// The bundle version every application here is written with.
inline std::uint32_t bundle_version() { return spec().family(format::kFamilyBundle).version; }

// An application: its scenes (ids 0, 1, ...), one resource blob, its fonts.
inline Bytes app_bundle(const std::vector<Bytes>& scenes, const std::vector<Font>& fonts) {
    std::vector<binary::BundleMember> members;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        members.push_back({"scene" + std::to_string(i) + ".qsb", scenes[i], kQsbKind, static_cast<std::uint16_t>(i)});
    }
    members.push_back({"images.qrb", qenc::test::member_file(format::kFamilyQrb, kProfile, 0xB10Bu, 20), kQrbKind, 0});
    for (const Font& f : fonts) {
        members.push_back({"font" + std::to_string(f.id) + ".qfb", font_member(f.asset_id, f.payload), kQfbKind, f.id});
    }
    auto built = binary::build_bundle(members, format::version_major(bundle_version()),
                                      format::version_minor(bundle_version()));
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
    return built ? *built : Bytes{};
}

// The usual application: one scene referencing `refs`, and a font member per
// font reference with the reference's ordinal as id.
inline Bytes simple_app(const std::vector<Ref>& refs) {
    std::vector<Font> fonts;
    std::uint16_t ordinal = 0;
    for (const Ref& r : refs) {
        if (r.kind == kFontRef) fonts.push_back({ordinal++, r.id, 12});
    }
    return app_bundle({scene_member(refs)}, fonts);
}

}  // namespace qenc::cli::test
