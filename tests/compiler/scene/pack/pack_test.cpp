// Packing built scenes into one bundle, on hand-made outputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "binary/verify.hpp"
#include "compiler/scene/pack/pack_fixture.hpp"
#include "core/crc32.hpp"
#include "scene/pack/pack.hpp"
#include "support/scene.hpp"

namespace qenc::scene {
namespace {

using namespace qenc::scene::test;

// Packs small hand-made scene outputs into one bundle and checks either the bundle's members or
// the single diagnostic a refusal gives. Passing cases go through packed_ok, and members_of then
// verifies the bytes and turns each member into a kind, id and name that can be compared as a
// list. Refusals go through packed_error, which insists on one error without file or path, so the
// tests need only look at its code and message. Member order is part of what is checked: scenes,
// descriptors, fonts, image blobs, then requirements, which is not the numeric order of the kinds.
constexpr std::uint16_t kQsb = 1, kQrb = 2, kQfb = 3, kQmd = 4, kRequirements = 5;

// The defaulted comparison lets a test compare a whole vector of members at once, so a wrong order
// fails just as a wrong id does.
struct Member {
    std::uint16_t kind;
    std::uint16_t id;
    std::string name;
    bool operator==(const Member&) const = default;
};

// The members of a packed bundle as (kind, id, name), names matched by hash
// against `names`.
std::vector<Member> members_of(const PackOutput& packed, const std::vector<std::string>& names) {
    // The verified members carry only a name hash, so a name can be recovered only from the
    // caller's candidates. A member whose hash matches none of them keeps "?", which lets a test
    // pass a short list when it needs just the count.
    auto verified = binary::verify_bundle_bytes("test.qenb", packed.bundle);
    EXPECT_TRUE(verified) << (verified ? "" : verified.error().message);
    std::vector<Member> out;
    if (!verified) return out;
    for (const binary::VerifiedMember& m : verified->members) {
        std::string name = "?";
        for (const std::string& candidate : names) {
            if (crc32::of(candidate) == m.name_hash) name = candidate;
        }
        out.push_back(Member{m.kind, m.id, name});
    }
    return out;
}

// A failed pack is recorded with its diagnostics as the message and an empty PackOutput is
// returned, so the calling test runs on and its own expectations fail as well.
PackOutput packed_ok(std::vector<BuildOutput> outputs, bool deployable = false) {
    auto packed = pack_scene_bundle(std::move(outputs), {}, 0x5150, 64, {.deployable = deployable});
    EXPECT_TRUE(packed) << (packed ? "" : qenc::test::scene::reported(packed.error()).dump());
    return packed ? std::move(*packed) : PackOutput{};
}

// Returns the diagnostic of a pack that must fail. Two diagnostics count as a failure too, so a
// test using this helper also proves that one conflict is not reported several times.
diagnostics::Diagnostic packed_error(std::vector<BuildOutput> outputs) {
    auto packed = pack_scene_bundle(std::move(outputs), {}, 0x5150, 64, {});
    EXPECT_FALSE(packed);
    // The test on packed comes first because error() may be read only when there is no value; the
    // short circuit keeps the size check away from a successful result.
    if (packed || packed.error().size() != 1) {
        ADD_FAILURE() << "expected exactly one diagnostic";
        return diagnostics::Diagnostic::error("none", "");
    }
    const diagnostics::Diagnostic d = packed.error()[0];
    EXPECT_EQ(d.severity, diagnostics::Severity::Error);
    EXPECT_FALSE(d.file);
    EXPECT_FALSE(d.path);
    return d;
}

TEST(PackSceneBundle, TwoDeployableScenesShareOneFontAndOneMergedBlob) {
    // Both scenes carry the same font bytes under the same name, so one font member is enough for
    // the two. Their image blobs differ, yet the expected list has a single images.qrb, the merged
    // one.
    const Bytes font = font_file(0xF0);
    std::vector<BuildOutput> outputs;
    outputs.push_back(output("a", scene_binary({{0xF0, kFontRef}}),
                             {resource("images.qrb", blob(1, 10), 0), resource("font0.qfb", font, 0xF0)}));
    outputs.push_back(output("b", scene_binary({{0xF0, kFontRef}}),
                             {resource("images.qrb", blob(65537, 20), 0), resource("font0.qfb", font, 0xF0)}));
    // The second scene gets its own id before the deployable pack; the expected scene and
    // descriptor members then pair up as 0 and 1.
    outputs[1].scene_id = 1;
    const PackOutput packed = packed_ok(std::move(outputs), true);
    const std::vector<std::string> names = {"a.qsb", "b.qsb", "a.qmd", "b.qmd", "font0.qfb", "images.qrb",
                                            "nox_qen_requirements.qsr"};
    EXPECT_EQ(members_of(packed, names), (std::vector<Member>{{kQsb, 0, "a.qsb"},
                                                              {kQsb, 1, "b.qsb"},
                                                              {kQmd, 0, "a.qmd"},
                                                              {kQmd, 1, "b.qmd"},
                                                              {kQfb, 0, "font0.qfb"},
                                                              {kQrb, 0, "images.qrb"},
                                                              {kRequirements, 0, "nox_qen_requirements.qsr"}}));
    // The bundle is verified again because members_of drops the version and the member data. With
    // descriptors inside, the version is 1.4, against 1.2 for the plain bundle in the next test.
    const auto verified = binary::verify_bundle_bytes("t", packed.bundle);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->version_major, 1);
    EXPECT_EQ(verified->version_minor, 4);
    EXPECT_EQ(packed.scene_count, 2u);
    EXPECT_EQ(packed.member_stems, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(packed.descriptors.size(), 2u);
    // The descriptors handed back are the bytes in the bundle.
    EXPECT_EQ(verified->members[2].data, packed.descriptors[0]);
    // Indexes 2 and 3 are the descriptors because the two scene members come first.
    EXPECT_EQ(verified->members[3].data, packed.descriptors[1]);
}

TEST(PackSceneBundle, OneBlobGoesInByteForByteAndNoBlobGivesNoMember) {
    // Only scene "a" has a blob, so there is nothing to merge and the member must equal the input
    // bytes.
    const Bytes only = blob(0x77, 30);
    std::vector<BuildOutput> outputs;
    outputs.push_back(output("a", scene_binary({}), {resource("images.qrb", only, 0)}));
    outputs.push_back(output("b", scene_binary({})));
    const PackOutput packed = packed_ok(std::move(outputs));
    const auto verified = binary::verify_bundle_bytes("t", packed.bundle);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->version_major, 1);
    EXPECT_EQ(verified->version_minor, 2);
    // Two scenes, one blob and the requirements make four members. With no fonts and no
    // descriptors, the blob follows directly after the scenes at index 2.
    ASSERT_EQ(verified->members.size(), 4u);
    EXPECT_EQ(verified->members[2].kind, kQrb);
    EXPECT_EQ(verified->members[2].data, only);
    EXPECT_TRUE(packed.descriptors.empty());

    // A lone scene without resources still gets a requirements member, so two members are the
    // least a successful pack shows here.
    std::vector<BuildOutput> bare;
    bare.push_back(output("a", scene_binary({})));
    EXPECT_EQ(members_of(packed_ok(std::move(bare)), {"a.qsb", "nox_qen_requirements.qsr"}),
              (std::vector<Member>{{kQsb, 0, "a.qsb"}, {kRequirements, 0, "nox_qen_requirements.qsr"}}));
}

// The reference check runs against the font that was kept, which is the first scene's. In the
// refused case scene "b" asks for 0xB2 while the kept font says 0xA1. In the agreeing case both
// scenes ask for 0xA1, so it does not matter that the second scene's own copy is marked 0xB2.
TEST(PackSceneBundle, FontsAreComparedWithoutTheirHeaderIdentity) {
    // The second scene's font differs only in crc32 and content_id: it
    // passes the ordinal check, but its reference names its own content id,
    // which the kept font does not carry.
    std::vector<BuildOutput> outputs;
    outputs.push_back(output("a", scene_binary({{0xA1, kFontRef}}), {resource("font0.qfb", font_file(0xA1), 0xA1)}));
    outputs.push_back(output("b", scene_binary({{0xB2, kFontRef}}), {resource("font0.qfb", font_file(0xB2), 0xB2)}));
    const diagnostics::Diagnostic d = packed_error(std::move(outputs));
    EXPECT_EQ(d.code, "QENC-RS-FONT-ORDER");
    EXPECT_EQ(d.message,
              R"(scene "b.qsb" FONT res_ref[0] expects asset 0x000000b2 but QFB member 0 carries content_id 0x000000a1; )"
              R"(the runtime rejects this bundle with "Missing font asset" (QEN_ERR_NO_MEM))");

    std::vector<BuildOutput> agreeing;
    agreeing.push_back(output("a", scene_binary({{0xA1, kFontRef}}), {resource("font0.qfb", font_file(0xA1), 0xA1)}));
    agreeing.push_back(output("b", scene_binary({{0xA1, kFontRef}}), {resource("font0.qfb", font_file(0xB2), 0xB2)}));
    EXPECT_TRUE(pack_scene_bundle(std::move(agreeing), {}, 0x5150, 64, {}));
}

TEST(PackSceneBundle, LaterScenesMayAddFontsButNotReorderThem) {
    // The second argument sets the two fonts apart beyond their header identity, so exchanging
    // them is a real difference for the ordinal check.
    const Bytes f0 = font_file(0x10, 1), f1 = font_file(0x11, 2);
    std::vector<BuildOutput> growing;
    growing.push_back(output("a", scene_binary({{0x10, kFontRef}}), {resource("font0.qfb", f0, 0x10)}));
    // Scene "b" repeats f0 at ordinal 0 and adds f1 at ordinal 1, which extends the list without
    // disturbing it. Scene "c" brings no fonts at all and is accepted, since only ordinals that a
    // scene does supply are compared.
    growing.push_back(output("b", scene_binary({{0x10, kFontRef}, {0x11, kFontRef}}),
                             {resource("font0.qfb", f0, 0x10), resource("font1.qfb", f1, 0x11)}));
    growing.push_back(output("c", scene_binary({}), {}));
    const PackOutput packed = packed_ok(std::move(growing));
    EXPECT_EQ(members_of(packed, {"a.qsb", "b.qsb", "c.qsb", "font0.qfb", "font1.qfb", "nox_qen_requirements.qsr"}),
              (std::vector<Member>{{kQsb, 0, "a.qsb"},
                                   {kQsb, 1, "b.qsb"},
                                   {kQsb, 2, "c.qsb"},
                                   {kQfb, 0, "font0.qfb"},
                                   {kQfb, 1, "font1.qfb"},
                                   {kRequirements, 0, "nox_qen_requirements.qsr"}}));

    std::vector<BuildOutput> swapped;
    // Neither scene refers to a font, so the reference check has nothing to object to and the
    // ordinal check alone must refuse the pack. Ordinals 0 and 1 both differ, but only ordinal 0
    // is reported.
    swapped.push_back(output("a", scene_binary({}), {resource("font0.qfb", f0, 0x10), resource("font1.qfb", f1, 0x11)}));
    // The quotes in the stem show that the message escapes the scene name: they come out as \"
    // inside the quoted name.
    swapped.push_back(
        output("say \"b\"", scene_binary({}), {resource("font0.qfb", f1, 0x11), resource("font1.qfb", f0, 0x10)}));
    const diagnostics::Diagnostic d = packed_error(std::move(swapped));
    EXPECT_EQ(d.code, "QENC-RS-FONT-ORDER-CONFLICT");
    EXPECT_EQ(d.message,
              R"(font pack ordinal 0 differs in scene "say \"b\""; all packed scenes must use the same ordered font set)");
}

TEST(PackSceneBundle, OneResourceIdMustStandForOneContent) {
    const Bytes x = qenc::test::member_file(format::kFamilyQrb, 0x5150, 0x40, 40);
    std::vector<BuildOutput> same;
    same.push_back(output("a", scene_binary({}), {resource("x.qrb", x, 9)}));
    same.push_back(output("b", scene_binary({}), {resource("x.qrb", x, 9)}));
    EXPECT_EQ(members_of(packed_ok(std::move(same)), {"x.qrb"}).size(), 4u);  // two scenes, one x, requirements

    struct Row {
        Bytes second;
        std::string note;
    };
    // The three variants cover the forms of the note in the message. Offsets count from the start
    // of the file even where the message speaks of the payload: flipping index 60 is reported as
    // byte 60.
    Bytes payload_changed = x;
    payload_changed[60] ^= 1;
    Bytes header_changed = x;
    // Byte 20 lies in the file header but outside the two ranges that masked_crc clears, so this
    // change still counts as different content.
    header_changed[20] ^= 1;
    // One extra byte leaves the common part equal, so the first difference is reported at the old
    // length, x.size().
    const Bytes longer = [&] {
        Bytes b = x;
        b.push_back(0);
        return b;
    }();
    const Row rows[] = {
        {payload_changed, " (first difference at byte 60 of the payload)"},
        {header_changed, " (first difference in the FILE HEADER at byte 20)"},
        {longer, fmt::format(" (first difference at byte {} of the payload)", x.size())},
    };
    // Recomputes the content id that the message prints: a CRC-32 of the file with bytes 12 to 15
    // and 24 to 27 set to zero. The parameter is taken by value, so clearing them leaves the
    // caller's bytes as they were.
    const auto masked_crc = [](Bytes b) {
        for (std::size_t i = 12; i < 16; ++i) b[i] = 0;
        for (std::size_t i = 24; i < 28; ++i) b[i] = 0;
        return crc32::of(b);
    };
    for (const Row& row : rows) {
        std::vector<BuildOutput> outputs;
        outputs.push_back(output("a", scene_binary({}), {resource("x.qrb", x, 9)}));
        outputs.push_back(output("b", scene_binary({}), {resource("x.qrb", row.second, 9)}));
        const diagnostics::Diagnostic d = packed_error(std::move(outputs));
        EXPECT_EQ(d.code, "QENC-RS-RESOURCE-CONFLICT");
        EXPECT_EQ(d.message, fmt::format("resource_id 0x0009 (x.qrb) differs between scene \"a\" ({} bytes, content "
                                         "id=0x{:08x}) and scene \"b\" ({} bytes, content id=0x{:08x}){}",
                                         x.size(), masked_crc(x), row.second.size(), masked_crc(row.second), row.note));
    }
}

// Without scenes not even a requirements member is made, so the refusal is about a bundle of zero
// members.
TEST(PackSceneBundle, NothingToPackIsRefusedByTheBundleWriter) {
    const diagnostics::Diagnostic d = packed_error({});
    EXPECT_EQ(d.code, "QENC-RS-BUNDLE");
    EXPECT_EQ(d.message, "bundle requires at least one member");
}

TEST(PackSceneBundle, RepeatedStemsGetNumberedMembers) {
    std::vector<BuildOutput> outputs;
    // The second "main" may not become main_2, because the third scene has that stem of its own,
    // so it takes main_3. The last "main" then finds main_2 and main_3 taken and gets main_4.
    // Given stems are thus respected even when they come later in the list.
    for (const char* stem : {"main", "main", "main_2", "main"}) outputs.push_back(output(stem, scene_binary({})));
    const PackOutput packed = packed_ok(std::move(outputs));
    EXPECT_EQ(packed.member_stems, (std::vector<std::string>{"main", "main_3", "main_2", "main_4"}));
    const auto members = members_of(packed, {"main.qsb", "main_2.qsb", "main_3.qsb", "main_4.qsb"});
    // Four scenes and the requirements. Renaming does not move a scene: index and id still follow
    // the input order, so main_3 is scene 1 and stands before main_2.
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(members[1], (Member{kQsb, 1, "main_3.qsb"}));
    EXPECT_EQ(members[3], (Member{kQsb, 3, "main_4.qsb"}));
}

TEST(PackSceneBundle, RequirementsAddListsAndTextAndTakeTheLargestOfTheRest) {
    std::vector<BuildOutput> outputs;
    outputs.push_back(output("a", scene_binary({})));
    outputs.push_back(output("b", scene_binary({})));
    // The claimed scene_count of 9 is ignored and the packed count of 2 is used. Lists add up to
    // 0x10 + 0x20 = 0x30 and text slots to 3 + 5 = 8, while list_max_slots takes the larger of 4
    // and 2. A field set in only one scene, such as glyph_run_slots or asset_anims, comes through
    // unchanged.
    outputs[0].requirements = {.scene_count = 9, .list_count = 0x10, .list_max_slots = 4, .text_slots = 3,
                               .asset_anims = 1};
    outputs[1].requirements = {.scene_count = 9, .list_count = 0x20, .list_max_slots = 2, .text_slots = 5,
                               .glyph_run_slots = 7};
    const PackOutput packed = packed_ok(std::move(outputs));
    EXPECT_EQ(packed.requirements, (requirements::BundleRequirements{.scene_count = 2,
                                                                     .list_count = 0x30,
                                                                     .list_max_slots = 4,
                                                                     .text_slots = 8,
                                                                     .glyph_run_slots = 7,
                                                                     .asset_anims = 1}));
}

}  // namespace
}  // namespace qenc::scene
