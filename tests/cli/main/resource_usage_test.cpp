/*
 * Pins down the texts that tell a user or a script how large a build is, from single sizes up to
 * the one-line record and the many-line summary. Sizes of a scene's members are gathered in
 * SceneResourceFigures, which the scene line then prints beside the limits of a target profile.
 * For a bundle, one report function picks either the record or the summary. Most expected texts
 * are written out whole, so a change of wording, spacing or field order fails here. The last test
 * changes an environment variable of the test process and puts it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/resource_usage.hpp"

namespace qenc::cli {
namespace {

using profile::PixelFormat;
using profile::Profile;

TEST(ResourceSizes, UnitBoundariesAndGrouping) {
    struct Row {
        std::uint64_t bytes;
        const char* compact;
        const char* spaced;
    };
    // The unit is chosen before rounding: 1048575 is still below 1 MiB, and 1048575 / 1024 =
    // 1023.999 is then rounded to "1024.0KiB". MiB is the largest unit, so 5 GiB is shown as
    // 5120.0 MiB.
    const std::vector<Row> rows{
        {0, "0B", "0 B"},
        {1023, "1023B", "1023 B"},
        {1024, "1.0KiB", "1.0 KiB"},
        {1536, "1.5KiB", "1.5 KiB"},
        {1048575, "1024.0KiB", "1024.0 KiB"},
        {1048576, "1.0MiB", "1.0 MiB"},
        {1234567, "1.2MiB", "1.2 MiB"},
        {5368709120ull, "5120.0MiB", "5120.0 MiB"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(compact_size(row.bytes), row.compact) << row.bytes;
        EXPECT_EQ(spaced_size(row.bytes), row.spaced) << row.bytes;
    }
    // Commas are set in threes from the right, with none in front of a number of exactly three
    // digits. The last row is the largest value 64 bits hold.
    const std::vector<std::pair<std::uint64_t, const char*>> groups{
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const auto& [count, text] : groups) EXPECT_EQ(grouped_count(count), text);
}

TEST(SceneResourceFigures, ResourcesCountByMemberNameSuffix) {
    SceneResourceFigures f;
    // The suffix includes its dot and is matched by case. ".qrb" alone is an image, while "qrb"
    // and "images.QRB" fall to the other resources: 100 + 10 = 110 for images, 200 + 20 = 220 for
    // fonts and 1 + 2 = 3 for the rest.
    f.add_resource("images.qrb", 100);
    f.add_resource(".qrb", 10);
    f.add_resource("qrb", 1);
    f.add_resource("font0.qfb", 200);
    f.add_resource("font1.qfb", 20);
    f.add_resource("images.QRB", 2);
    EXPECT_EQ(f.image_bytes, 110u);
    EXPECT_EQ(f.font_bytes, 220u);
    EXPECT_EQ(f.other_resource_bytes, 3u);
}

TEST(ResourceUsageLine, SceneLineWithAndWithoutBundle) {
    Profile p = Profile::default_host(PixelFormat::Rgb565);
    p.image_cache_budget_bytes = 98304;
    SceneResourceFigures f;
    // The line is split at spaces by its readers, so the name is printed in lower case with an
    // underscore for the space.
    f.scene_name = "Main Screen";
    f.qsb_bytes = 1000;
    f.add_resource("images.qrb", 2048);
    f.add_resource("font0.qfb", 24);
    f.add_resource("extra.bin", 7);
    // Printed in its own fields but left out of output_bytes, as the sums below show.
    f.animation_frame_bytes = 4096;

    // The second argument is the qmd size and counts as output: 1000 + 2048 + 24 + 7 + 500 = 3579
    // bytes, and 3579 / 1024 = 3.495, shown as 3.5KiB.
    EXPECT_EQ(resource_usage_line(f, 500, std::nullopt, p, "gen/out"),
              "qenc: resource-usage scene=main_screen output_bytes=3579 output=3.5KiB qsb_bytes=1000 image_bytes=2048 "
              "font_bytes=24 qmd_bytes=500 other_resource_bytes=7 animation_frame_bytes=4096 animation_frame=4.0KiB "
              "animation_frame_budget_bytes=2097152 image_cache_budget_bytes=98304 reports=gen/out\n");
    // Now the qmd size is 0, so the sum is 3079. The bundle's 2048 bytes are not added to it; they
    // only bring in two more fields, placed before the reports path.
    EXPECT_EQ(resource_usage_line(f, 0, 2048, p, "gen/out"),
              "qenc: resource-usage scene=main_screen output_bytes=3079 output=3.0KiB qsb_bytes=1000 image_bytes=2048 "
              "font_bytes=24 qmd_bytes=0 other_resource_bytes=7 animation_frame_bytes=4096 animation_frame=4.0KiB "
              "animation_frame_budget_bytes=2097152 image_cache_budget_bytes=98304 bundle_bytes=2048 bundle=2.0KiB "
              "reports=gen/out\n");

    SceneResourceFigures bare;
    // A name with nothing left but underscores falls back to "scene", so the field is not left
    // without a usable value.
    bare.scene_name = "__";
    bare.qsb_bytes = 64;
    // A name without a known suffix still counts towards the output: 64 + 16 = 80 bytes.
    bare.add_resource("notes", 16);
    EXPECT_EQ(resource_usage_line(bare, 0, std::nullopt, p, "."),
              "qenc: resource-usage scene=scene output_bytes=80 output=80B qsb_bytes=64 image_bytes=0 font_bytes=0 "
              "qmd_bytes=0 other_resource_bytes=16 animation_frame_bytes=0 animation_frame=0B "
              "animation_frame_budget_bytes=2097152 image_cache_budget_bytes=98304 reports=.\n");
}

TEST(ResourceUsageLine, BundleLine) {
    Profile p = Profile::default_host(PixelFormat::Rgb888);
    // The flag after the profile only switches image_cache_default between enabled and disabled;
    // the budget field is printed either way.
    EXPECT_EQ(bundle_resource_usage_line("out/app.qenb", 1234567, 3, 65536, p, true, "gen"),
              "qenc: resource-usage bundle_bytes=1234567 bundle=1.2MiB scenes=3 animation_frame_peak_bytes=65536 "
              "animation_frame_peak=64.0KiB animation_frame_budget_bytes=2097152 image_cache_default=enabled "
              "image_cache_budget_bytes=0 reports=gen output=out/app.qenb\n");
    EXPECT_EQ(bundle_resource_usage_line("b.qenb", 10, 1, 0, p, false, "g"),
              "qenc: resource-usage bundle_bytes=10 bundle=10B scenes=1 animation_frame_peak_bytes=0 "
              "animation_frame_peak=0B animation_frame_budget_bytes=2097152 image_cache_default=disabled "
              "image_cache_budget_bytes=0 reports=g output=b.qenb\n");
}

Profile with_memory(const std::optional<nlohmann::json>& memory) {
    Profile p = Profile::default_host(PixelFormat::Rgb565);
    // Builds {"acceleration": {"memory": ...}}, the place from which the summary reads the memory
    // placement. Without a value, the capability stays as default_host made it.
    if (memory) p.capability.emplace(nlohmann::json{{"acceleration", {{"memory", *memory}}}});
    return p;
}

TEST(ResourceSummary, FullTextWithoutCapabilityFacts) {
    const Profile p = Profile::default_host(PixelFormat::Rgb565);
    // The peak of 1048576 bytes is half of the 2 MiB limit, hence 50.0% used and 1.0 MiB headroom.
    // The text has no line feed at its end, unlike the one-line records.
    EXPECT_EQ(
        resource_summary_text("out/app.qenb", 1234567, 2, 1048576, p, true, "out/gen"),
        "qenc: Resource usage estimate\n"
        "qenc:   Target profile      : host_rgb565 (RGB565)\n"
        "qenc:   Scenes              : 2\n"
        "qenc:   Bundle flash        : 1.2 MiB (1,234,567 bytes)\n"
        "qenc:   Animation RAM       : 1.0 MiB peak / 2.0 MiB limit (50.0% used, 1.0 MiB headroom)\n"
        "qenc:   Image cache RAM     : enabled by default; automatic runtime budget, allocated on demand\n"
        "qenc:   Output              : out/app.qenb\n"
        "qenc:   Detailed reports    : out/gen\n"
        "qenc:   Internal RAM        : control/task/DMA needs still require the application and display "
        "configuration\n"
        "qenc:   PSRAM               : not specified by target profile\n"
        "qenc:   Dynamic workload    : runtime data/objects are allowed; undeclared peaks are checked at runtime\n"
        "qenc:   Estimate scope      : compiler-known resources only\n"
        "qenc:   Not included        : framebuffers, task stacks, and application allocations");
}

// The line of the summary that starts with `label`.
std::string summary_line(const std::string& text, std::string_view label) {
    // The label must be given with its padding and colon. A bare "PSRAM" would also match inside
    // the image cache line, which comes earlier in the text.
    const auto at = text.find(label);
    // This marker equals none of the expected texts, so a missing line shows up as a failed
    // comparison.
    if (at == std::string::npos) return "<missing>";
    const auto end = text.find('\n', at);
    // The last line of the summary has no line feed after it, so there the rest of the text is
    // taken.
    return text.substr(at + label.size(), end == std::string::npos ? std::string::npos : end - at - label.size());
}

TEST(ResourceSummary, AnimationText) {
    const Profile p = Profile::default_host(PixelFormat::Rgb565);  // budget 2 MiB
    // One row above, one at and one far below the limit. A peak of exactly 2 MiB still fits and
    // shows 0 B headroom; at 3 MiB the excess of 1 MiB takes the place of the headroom.
    const std::vector<std::pair<std::uint32_t, std::string>> rows{
        {3145728, "3.0 MiB peak / 2.0 MiB limit (150.0% used, 1.0 MiB over limit)"},
        {2097152, "2.0 MiB peak / 2.0 MiB limit (100.0% used, 0 B headroom)"},
        {0, "0 B peak / 2.0 MiB limit (0.0% used, 2.0 MiB headroom)"},
    };
    for (const auto& [peak, text] : rows) {
        EXPECT_EQ(summary_line(resource_summary_text("b", 1, 1, peak, p, true, "r"), "Animation RAM       : "), text);
    }
}

TEST(ResourceSummary, MemoryPlacementDecidesTheRamTexts) {
    struct Row {
        const char* label;
        std::optional<nlohmann::json> memory;
        // Zero stands for no limit set by the profile, and the text then speaks of an automatic
        // runtime budget.
        std::uint32_t budget;
        bool cache_by_default;
        const char* image_cache;
        const char* internal_ram;
        const char* psram;
    };
    const char* kControl = "control/task/DMA needs still require the application and display configuration";
    const char* kNotSpecified = "not specified by target profile";
    // Only the exact strings "psram" and "internal" have texts of their own. Another case, or a
    // value that is not a string, is not an error: it reads as a profile that says nothing about
    // memory. The budget 98304 is 96 * 1024, hence 96.0 KiB.
    const std::vector<Row> rows{
        {"psram", nlohmann::json("psram"), 2097152, true,
         "PSRAM, enabled by default; 2.0 MiB profile limit, allocated on demand", kControl,
         "selected by target profile; preferred buffers may fall back to internal RAM"},
        {"internal", nlohmann::json("internal"), 98304, false,
         "internal RAM, disabled by default; 96.0 KiB profile limit if enabled",
         "shared by QEN, display and application; total peak not yet determined",
         "not selected by this target profile"},
        {"upper case", nlohmann::json("PSRAM"), 0, false, "disabled by default; automatic runtime budget if enabled",
         kControl, kNotSpecified},
        {"not text", nlohmann::json(7), 0, true, "enabled by default; automatic runtime budget, allocated on demand",
         kControl, kNotSpecified},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Profile p = with_memory(row.memory);
        p.image_cache_budget_bytes = row.budget;
        const std::string text = resource_summary_text("b", 1, 1, 0, p, row.cache_by_default, "r");
        EXPECT_EQ(summary_line(text, "Image cache RAM     : "), row.image_cache);
        EXPECT_EQ(summary_line(text, "Internal RAM        : "), row.internal_ram);
        EXPECT_EQ(summary_line(text, "PSRAM               : "), row.psram);
    }
}

TEST(BundleResourceReport, PrettySwitchSelectsTheSummary) {
    const Profile p = Profile::default_host(PixelFormat::Rgb565);
    requirements::BundleRequirements needs;
    needs.scene_count = 2;
    needs.list_count = 1;
    needs.list_max_slots = 4;
    needs.list_text_slots = 2;
    needs.text_slots = 3;
    needs.component_instances = 5;
    needs.dynamic_image_slots = 6;

    const std::string machine = bundle_resource_report(false, needs, "b.qenb", 10, 2, 0, p, true, "g");
    // Without the switch, the derived needs are left out and the record is passed on unchanged,
    // its line feed included.
    EXPECT_EQ(machine, bundle_resource_usage_line("b.qenb", 10, 2, 0, p, true, "g"));

    const std::string pretty = bundle_resource_report(true, needs, "b.qenb", 10, 2, 0, p, true, "g");
    // The needs come first as a line of their own. The report then adds the line feed that the
    // summary text lacks.
    EXPECT_EQ(pretty,
              "qenc: Derived scene needs: 2 scenes, 1 lists/wheels, 3 text slots outside lists, 13 total glyph-run "
              "slots, 5 template instances, 6 runtime image targets\n" +
                  resource_summary_text("b.qenb", 10, 2, 0, p, true, "g") + "\n");

    const char* saved = std::getenv("QENC_RESOURCE_SUMMARY");
    // The value is copied before the loop because setenv may invalidate the pointer that getenv
    // returned. After that, the pointer only tells whether the variable was set at all.
    const std::string restore = saved ? saved : "";
    for (const auto& [value, pretty_expected] : std::vector<std::pair<const char*, bool>>{
             {"pretty", true}, {"Pretty", false}, {"pretty ", false}, {"", false}}) {
        ::setenv("QENC_RESOURCE_SUMMARY", value, 1);
        // Just the exact word turns the summary on: a capital letter or a trailing space leaves it
        // off.
        EXPECT_EQ(resource_summary_is_pretty(), pretty_expected) << value;
    }
    ::unsetenv("QENC_RESOURCE_SUMMARY");
    EXPECT_FALSE(resource_summary_is_pretty());
    // Put back only if it was set at the start; otherwise it stays unset, so tests run later in
    // this process see the environment they would have had.
    if (saved) ::setenv("QENC_RESOURCE_SUMMARY", restore.c_str(), 1);
}

}  // namespace
}  // namespace qenc::cli
