// An event the lowering accepts finds the object it shows on every road:
// a screen that builds alone is diagnosed, built, packed and compiled beside
// a screen whose picture and font put registry carriers in front of its
// objects, and the editor service packs it too.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/process.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "core/files.hpp"
#include "format/layout.hpp"
#include "support/container_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::cli {
namespace {

using qenc::test::run_qenc;
using qenc::test::TempDir;

// The action table of a scene file: which bind each event's action targets.
std::vector<std::uint8_t> action_table(const std::filesystem::path& qsb) {
    const auto bytes = files::read_file_bytes(qsb, 1 << 20);
    if (!bytes) {
        ADD_FAILURE() << "cannot read " << qsb;
        return {};
    }
    const test::ReadContainer read = test::read_container(*bytes);
    const test::ReadSection* table = read.find(format::layouts().qsb.sections.action_table.type_id);
    if (table == nullptr) {
        ADD_FAILURE() << qsb << " has no action table";
        return {};
    }
    return table->bytes;
}

bool has_error(std::string_view report) { return report.find("\"severity\": \"error\"") != std::string_view::npos; }

// A screen of a row of the tables below.
struct ScreenRow {
    std::string_view label;
    std::string_view objects;
    std::string_view components;  // the scene's "components", or empty
    std::string_view card_file;   // "card.json" of a components folder, or empty
    std::string_view actions;     // the scene's "actions", or empty
};

// The row's screen as "shown.json", and "other.json", whose picture and font
// put registry carriers in front of the shown screen's objects when the two
// are linked; `folder` names the components folder when the row has one.
struct Screens {
    std::string shown;
    std::string other;
    std::vector<std::string> folder;
};

Screens write_screens(const TempDir& dir, const ScreenRow& row) {
    dir.write("font.ttf", qenc::test::text_font_bytes());
    dir.write("pic.png", image::testing::solid_png(4, 4, 0xC0));
    std::string extra;
    if (!row.components.empty()) extra += fmt::format(R"(, "components": {})", row.components);
    if (!row.actions.empty()) extra += fmt::format(R"(, "actions": {})", row.actions);
    Screens screens;
    screens.shown = dir.write("shown.json", fmt::format(R"({{"screen": "shown", "w": 64, "h": 32,
        "font": "font.ttf", "default_font_size": 10, "objects": {}{}}})",
                                                        row.objects, extra))
                        .string();
    screens.other = dir.write("other.json", R"({"screen": "other", "w": 64, "h": 32,
        "font": "font.ttf", "default_font_size": 10, "objects": [
        {"type": "image", "x": 0, "y": 0, "w": 4, "h": 4, "image": "pic.png"},
        {"type": "label", "x": 0, "y": 8, "w": 40, "h": 12, "text": "hi", "fg_color": "#FFFFFF"}]})")
                        .string();
    if (!row.card_file.empty()) {
        dir.write("components/card.json", row.card_file);
        screens.folder = {"--components-dir", (dir / "components").string()};
    }
    return screens;
}

// The results the editor service gives a compile-level pull of the shown
// screen and a pack of both into "served.qenb", each reply checked to be
// one that succeeded.
std::vector<nlohmann::json> served_results(const TempDir& dir, const Screens& screens) {
    const nlohmann::json pull = {{"id", 1},
                                 {"method", "diagnostics/pull"},
                                 {"params", {{"path", screens.shown}, {"level", "compile"}}}};
    const nlohmann::json pack = {
        {"id", 2},
        {"method", "compile/pack"},
        {"params", {{"scenes", {screens.other, screens.shown}}, {"output", (dir / "served.qenb").string()}}}};
    const auto served = run_qenc({"daemon"}, pull.dump() + "\n" + pack.dump() + "\n");
    EXPECT_EQ(served.status, 0) << served.err;
    std::vector<nlohmann::json> results;
    std::istringstream lines(served.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto reply = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(reply.is_object() && reply.value("ok", false)) << line;
        if (reply.is_object()) results.push_back(reply.value("result", nlohmann::json()));
    }
    EXPECT_EQ(results.size(), 2u) << served.out;
    return results;
}

TEST(EventTargetsProcess, AnEventThatBuildsAloneLinksBesideAnotherScreenOnEveryRoad) {
    // A button with no bg_color that shows the card's label by index.
    const std::string_view card = R"({"objects": [
        {"type": "button", "x": 0, "y": 0, "w": 20, "h": 10, "text": "go", "fg_color": "#FFFFFF",
         "events": [{"event": "long", "action": "show", "target": 1}]},
        {"type": "label", "x": 0, "y": 12, "w": 20, "h": 10, "text": "hi", "fg_color": "#FFFFFF", "hidden": true}]})";
    const std::string inline_card = fmt::format(R"({{"card": {}}})", card);
    const ScreenRow rows[] = {
        {"an entry without action, by target_name",
         R"([{"type": "container", "name": "panel", "x": 0, "y": 0, "w": 20, "h": 10, "bg_color": "#102030",
              "hidden": true},
             {"type": "button", "x": 30, "y": 0, "w": 20, "h": 10, "bg_color": "#000000",
              "events": [{"target_name": "panel"}]}])",
         "", "", ""},
        {"a component file's button showing its label by index", R"([{"use": "card", "x": 0, "y": 0}])", "", card,
         ""},
        {"an inline component's button showing its label by index", R"([{"use": "card", "x": 0, "y": 0}])",
         inline_card, "", ""},
        {"a top-level action by index",
         R"([{"type": "container", "name": "panel", "x": 0, "y": 0, "w": 20, "h": 10, "bg_color": "#102030",
              "hidden": true},
             {"type": "button", "name": "btn", "x": 30, "y": 0, "w": 20, "h": 10, "text": "go",
              "fg_color": "#FFFFFF"}])",
         "", "", R"([{"src_name": "btn", "action": "show", "target": 0}])"},
    };
    for (const ScreenRow& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        const Screens screens = write_screens(dir, row);
        const std::string& shown = screens.shown;
        const std::string& other = screens.other;
        const std::vector<std::string>& folder = screens.folder;
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.end(), folder.begin(), folder.end());
            const auto r = run_qenc(args);
            EXPECT_EQ(r.status, 0) << fmt::format("{}", fmt::join(args, " ")) << "\n" << r.err;
            EXPECT_FALSE(has_error(r.out) || has_error(r.err))
                << fmt::format("{}", fmt::join(args, " ")) << "\n" << r.out << r.err;
            return r;
        };

        run({"diagnose", shown, other});
        run({"build", shown, "-o", (dir / "alone").string()});
        for (const auto& [first, second] : {std::pair{shown, other}, std::pair{other, shown}}) {
            run({"pack", first, second, "-o", (dir / "packed/app.qenb").string()});
        }
        run({"compile", shown, other, "-o", (dir / "linked/app.qenb").string()});
        // Behind the carriers the event targets the very bind it targets alone.
        EXPECT_EQ(action_table(dir / "linked/scene0/shown.qsb"), action_table(dir / "alone/shown.qsb"));

        // The service reads no components folder: a scene's own components.
        if (!folder.empty()) continue;
        for (const nlohmann::json& result : served_results(dir, screens)) {
            const nlohmann::json& found = result.is_array() ? result : result["diagnostics"];
            for (const nlohmann::json& d : found) EXPECT_NE(d.value("severity", ""), "error") << result.dump();
        }
        EXPECT_TRUE(std::filesystem::exists(dir / "served.qenb"));
    }
}

// An event the lowering refuses for the object it addresses is the same
// finding on every road: a screen that fails alone names the object by the
// index its author wrote when it is diagnosed, built, packed and compiled
// beside a screen whose picture and font put registry carriers in front of
// its objects, and when the editor service pulls and packs it.
TEST(EventTargetsProcess, ARefusedEventNamesTheObjectItsAuthorWroteOnEveryRoad) {
    // A label without a colour bind, which a button's entry colours.
    const std::string_view card = R"({"objects": [{"type": "button", "w": 20, "h": 10, "bg_color": "#000000",
        "events": [{"action": "set_color", "target": 0, "arg": "#FF0000"}]}]})";
    const std::string inline_card = fmt::format(R"({{"card": {}}})", card);
    const std::string_view label = R"({"type": "label", "name": "lbl", "x": 0, "y": 0, "w": 20, "h": 10,
        "text": "hi", "fg_color": "#FFFFFF"})";
    const std::string own = fmt::format(R"([{}, {{"type": "button", "x": 30, "y": 0, "w": 20, "h": 10,
        "bg_color": "#000000", "events": [{{"action": "set_color", "target": 0, "arg": "#FF0000"}}]}}])", label);
    const std::string used = fmt::format(R"([{}, {{"use": "card", "x": 30, "y": 0}}])", label);
    const std::string acted = fmt::format(R"([{}, {{"type": "button", "name": "btn", "x": 30, "y": 0, "w": 20,
        "h": 10, "text": "go", "fg_color": "#FFFFFF"}}])", label);
    const ScreenRow rows[] = {
        {"the scene's own entry", own, "", "", ""},
        {"a component file's entry", used, "", card, ""},
        {"an inline component's entry", used, inline_card, "", ""},
        {"a top-level action", acted, "", "", R"([{"src_name": "btn", "action": "set_color", "target": 0,
            "arg": "#FF0000"}])"},
    };
    const auto errors = [](std::string_view report) {
        nlohmann::json found = nlohmann::json::parse(report, nullptr, false);
        if (found.is_object()) found = found["diagnostics"];
        nlohmann::json out = nlohmann::json::array();
        if (!found.is_array()) return nlohmann::json(report);
        for (const nlohmann::json& d : found) {
            if (d.value("severity", "") == "error") out.push_back(d);
        }
        return out;
    };
    for (const ScreenRow& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        const Screens screens = write_screens(dir, row);
        const std::string& shown = screens.shown;
        const std::string& other = screens.other;
        const std::vector<std::string>& folder = screens.folder;
        const auto refused = [&](std::vector<std::string> args, bool on_stdout) {
            args.insert(args.end(), folder.begin(), folder.end());
            const auto r = run_qenc(args);
            EXPECT_EQ(r.status, on_stdout ? 1 : 2) << fmt::format("{}", fmt::join(args, " ")) << "\n" << r.err;
            return errors(on_stdout ? r.out : r.err);
        };

        const nlohmann::json alone = refused({"build", shown, "-o", (dir / "alone").string()}, false);
        ASSERT_EQ(alone.size(), 1u) << alone.dump();
        EXPECT_TRUE(alone[0].value("message", "").ends_with(": target object 0 has no color bind for \"set_color\""))
            << alone.dump();
        EXPECT_EQ(refused({"diagnose", shown, other}, true), alone);
        for (const auto& [first, second] : {std::pair{shown, other}, std::pair{other, shown}}) {
            EXPECT_EQ(refused({"pack", first, second, "-o", (dir / "packed/app.qenb").string()}, false), alone);
        }
        EXPECT_EQ(refused({"compile", shown, other, "-o", (dir / "linked/app.qenb").string()}, false), alone);

        // The service reads no components folder: a scene's own components.
        if (!folder.empty()) continue;
        for (const nlohmann::json& result : served_results(dir, screens)) {
            EXPECT_EQ(errors(result.dump()), alone) << result.dump();
        }
    }
}

}  // namespace
}  // namespace qenc::cli
