// The font references of scene binaries against the bundle's font members.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/scene/pack/pack_fixture.hpp"
#include "scene/pack/font_order.hpp"

namespace qenc::scene {
namespace {

using namespace qenc::scene::test;

// In these tests kind 1 is a scene and kind 3 a font; the id of a font is the ordinal that
// references are matched with.
binary::BundleMember member(std::string name, Bytes data, std::uint16_t kind, std::uint16_t id) {
    return binary::BundleMember{std::move(name), std::move(data), kind, id};
}

// Gives the failure message, or nothing when the members pass. Code and missing file are checked
// here for each failure, so the tests compare only messages.
std::optional<std::string> verify(const std::vector<binary::BundleMember>& members,
                                  const format::FormatSpec& spec = format::FormatSpec::load_builtin()) {
    auto failed = verify_font_member_ordinals(spec, members);
    if (!failed) return std::nullopt;
    EXPECT_EQ(failed->code, "QENC-RS-FONT-ORDER");
    EXPECT_FALSE(failed->file);
    return failed->message;
}

// The nth font reference of a scene belongs to the font member with id n, and the content ids must
// agree. Other kinds of record do not advance n but do count in the record index: in the fourth
// row, res_ref[3] is the third font reference and so looks for id 2.
TEST(FontMemberOrdinals, ReferencesAreHeldAgainstFontMembersByOrdinal) {
    const auto fonts = [] {
        return std::vector<binary::BundleMember>{member("font0.qfb", font_file(0xA0), 3, 0),
                                                 member("font1.qfb", font_file(0xA1), 3, 1)};
    };
    struct Row {
        const char* label;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> refs;
        std::optional<std::string> message;
    };
    const Row rows[] = {
        {"no references", {}, std::nullopt},
        {"image records do not count", {{0xA0, kFontRef}, {5, kImageRef}, {6, 1}, {0xA1, kFontRef}}, std::nullopt},
        {"fewer references than fonts", {{0xA0, kFontRef}}, std::nullopt},
        {"one reference too many",
         {{0xA0, kFontRef}, {0xA1, kFontRef}, {7, kImageRef}, {0xA2, kFontRef}},
         R"(scene "s.qsb" FONT res_ref[3] expects asset 0x000000a2 but no QFB member with id=2 exists in the bundle)"},
        {"wrong content",
         {{0xA1, kFontRef}},
         R"(scene "s.qsb" FONT res_ref[0] expects asset 0x000000a1 but QFB member 0 carries content_id 0x000000a0; )"
         R"(the runtime rejects this bundle with "Missing font asset" (QEN_ERR_NO_MEM))"},
    };
    for (const Row& row : rows) {
        // A fresh pair of fonts for each row, since the scene is appended to it.
        auto members = fonts();
        members.push_back(member("s.qsb", scene_binary(row.refs), 1, 0));
        EXPECT_EQ(verify(members), row.message) << row.label;
    }
}

// Were the counter carried over from a.qsb, the first reference of b.qsb would be held against
// font 1 and fail. The scenes also stand before the fonts, so all fonts have to be gathered before
// any reference is checked.
TEST(FontMemberOrdinals, EveryScenesCounterStartsAtZero) {
    const std::vector<binary::BundleMember> members = {
        member("a.qsb", scene_binary({{0xA0, kFontRef}}), 1, 0),
        member("b.qsb", scene_binary({{0xA0, kFontRef}, {0xA1, kFontRef}}), 1, 1),
        member("font0.qfb", font_file(0xA0), 3, 0),
        member("font1.qfb", font_file(0xA1), 3, 1),
        // Descriptors and blobs are never opened, whatever they hold.
        member("junk.qmd", Bytes{1, 2, 3}, 4, 0),
    };
    EXPECT_EQ(verify(members), std::nullopt);
}

TEST(FontMemberOrdinals, ShortFontsCountAsContentZeroAndTheLaterFontOfAnIdWins) {
    // All 27 bytes are 0xFF, so a content id taken from them would not be 0. The match with
    // reference 0 shows that a font this short is not read.
    EXPECT_EQ(verify({member("font0.qfb", Bytes(27, 0xFF), 3, 0), member("s.qsb", scene_binary({{0, kFontRef}}), 1, 0)}),
              std::nullopt);
    // Both fonts have id 0, and the reference matches only the second one's content.
    EXPECT_EQ(verify({member("font0.qfb", font_file(0xA0), 3, 0), member("font0b.qfb", font_file(0xB0), 3, 0),
                      member("s.qsb", scene_binary({{0xB0, kFontRef}}), 1, 0)}),
              std::nullopt);
}

TEST(FontMemberOrdinals, RecordsPastTheMemberAreRefused) {
    // The directory claims three records; the file ends after the first.
    const Bytes scene = scene_binary({{0xA0, kFontRef}}, 3);
    // Record 0 is present and matches its font, so the check gets as far as record 1. The quotes
    // in the member name have to come out escaped in the message.
    const auto message = verify({member("font0.qfb", font_file(0xA0), 3, 0), member("cut \"x\".qsb", scene, 1, 0)});
    EXPECT_EQ(message, R"(scene "cut \"x\".qsb" res_ref[1] lies outside the member)");
    // A scene too short for a directory is passed over.
    EXPECT_EQ(verify({member("tiny.qsb", Bytes(17, 0), 1, 0)}), std::nullopt);
}

// The layout is looked up before any member is examined, so even an empty bundle fails. The
// section and the record structure are separate entries, and each one is removed from its own
// newly loaded spec.
TEST(FontMemberOrdinals, ATableWithoutTheLayoutCannotCheck) {
    format::FormatSpec no_section = format::FormatSpec::load_builtin();
    no_section.families[format::kFamilyQsb].sections.erase("res_refs");
    EXPECT_EQ(verify({}, no_section), "res_refs section descriptor missing from format spec");

    format::FormatSpec no_structure = format::FormatSpec::load_builtin();
    no_structure.families[format::kFamilyQsb].structures.erase("res_ref");
    EXPECT_EQ(verify({}, no_structure), "unknown structure: res_ref");
}

}  // namespace
}  // namespace qenc::scene
