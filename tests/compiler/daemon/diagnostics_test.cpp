// Diagnostics for editors: pull at both levels, watching, and notifications
// only when the problems of a watched screen change.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "compiler/image/image_fixtures.hpp"
#include "core/path_resolver.hpp"
#include "daemon/service/service.hpp"
#include "support/component_faults.hpp"
#include "support/scene.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::daemon {
namespace {

using qenc::test::TempDir;

// Sends requests straight to a QenService, without the read loop, and checks the problems it
// answers with. The tests hand it small JSON scenes, in memory or through a temporary directory;
// call() flattens the service's expected result into an Answer, and with_code() and codes() pick
// entries out of the returned list. Three routes are covered: one-off pulls at schema or compile
// level, watches whose later updates queue into service.notifications, and compile/pack. Held
// texts, watched paths and queued notifications live in the service a test creates, so the order
// of updates and watches inside a test matters.
constexpr const char* kClean = R"({"screen": "s", "w": 40, "h": 40, "objects": []})";
constexpr const char* kUnknown = R"({"screen": "s", "w": 40, "h": 40, "objects": [{"type": "nope"}]})";
// The same problem one line further down: only its range moves.
constexpr const char* kUnknownMoved = "{\"screen\": \"s\", \"w\": 40, \"h\": 40, \"objects\": [\n  {\"type\": \"nope\"}]}";
// The same problem twice, so the list of codes grows from one entry to two while the set of
// distinct codes stays as in kUnknown. A change check that looked at distinct codes alone would
// miss it.
constexpr const char* kTwoProblems =
    R"({"screen": "s", "w": 40, "h": 40, "objects": [{"type": "nope"}, {"type": "nope"}]})";

// One request's outcome with both branches present: on success `result` holds the value and
// `error` is empty, on failure `result` is null and `error` holds the message. Tests that read
// `result` with at() should assert `ok` first when a refusal is possible, because at() throws on
// null.
struct Answer {
    bool ok = false;
    nlohmann::json result;
    std::string error;
};

// Calls handle() directly, so no JSON line is parsed or written and queued notifications stay in
// the service for the test to inspect. The id is a constant 1 because the returned value carries
// no id to match.
Answer call(QenService& service, std::string_view method, const nlohmann::json& params) {
    Request request{nlohmann::json(1), std::string(method), params};
    auto result = service.handle(std::move(request));
    if (!result) return {false, nullptr, result.error().message};
    return {true, *result, {}};
}

// The diagnostics of `list` with the code `code`.
std::vector<nlohmann::json> with_code(const nlohmann::json& list, std::string_view code) {
    // Keeps the order of the list and copies the entries, so they outlive the answer they came
    // from. at() throws if an entry has no "code", which fails the test instead of skipping the
    // entry.
    std::vector<nlohmann::json> out;
    for (const auto& d : list) {
        if (d.at("code") == code) out.push_back(d);
    }
    return out;
}

// Reduces a list to its codes in order, duplicates included. Comparing the whole vector therefore
// also proves that nothing else was reported, which with_code() cannot show.
std::vector<std::string> codes(const nlohmann::json& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.at("code").get<std::string>());
    return out;
}

TEST(ServiceDiagnostics, PullLevelsAndParameters) {
    QenService service;
    // Each row is a request and the exact refusal it should get. The rows pin that a bad
    // pixelFormat matters at compile level but passes at schema level and when no level is given,
    // that level is case-sensitive and an explicit null is not taken as the default, and that a
    // text of the wrong type counts as no text.
    const struct {
        nlohmann::json params;
        const char* error;  // nullptr: succeeds
    } rows[] = {
        {{{"text", kClean}}, nullptr},
        {{{"text", kClean}, {"level", "schema"}, {"pixelFormat", "bad"}}, nullptr},
        {{{"text", kClean}, {"level", "compile"}, {"pixelFormat", "bad"}},
         "unsupported pixel format: \"bad\"; expected rgb565, rgb888 or argb8888"},
        {{{"text", kClean}, {"level", "Compile"}}, "level must be `schema` or `compile`"},
        {{{"text", kClean}, {"level", 1}}, "level must be `schema` or `compile`"},
        {{{"text", kClean}, {"level", nullptr}}, "level must be `schema` or `compile`"},
        {nlohmann::json::object(), "missing field: path or text"},
        {{{"text", 5}}, "missing field: path or text"},
    };
    for (const auto& row : rows) {
        const Answer a = call(service, "diagnostics/pull", row.params);
        EXPECT_EQ(a.ok, row.error == nullptr) << row.params;
        if (row.error != nullptr) {
            EXPECT_EQ(a.error, row.error) << row.params;
        } else {
            // A clean scene answers with an empty array, not null, so a client can iterate over
            // the result without a special case.
            EXPECT_EQ(a.result, nlohmann::json::array()) << row.params;
        }
    }
    // After all the rows, refused ones included, a pull has registered no watch and queued
    // nothing.
    EXPECT_TRUE(service.watched.empty());
    EXPECT_TRUE(service.notifications.empty());
}

TEST(ServiceDiagnostics, PullTextNamesThePathWithoutReadingIt) {
    TempDir dir;
    const auto file = dir.write("scene.json", kClean);
    QenService service;
    // The file on disk is clean and the text is not, so the single problem can only come from the
    // text; the path merely supplies the "file" value checked below.
    const Answer a = call(service, "diagnostics/pull", {{"text", kUnknown}, {"path", file.string()}});
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.result.size(), 1u);
    EXPECT_EQ(a.result[0].at("file"), file.string());
    // A path alone is read from disk, whatever a project holds for it.
    call(service, "project/updateScreen", {{"root", dir.path().string()}, {"path", file.string()}, {"text", kUnknown}});
    // Three sources now disagree on purpose: the disk is clean, while the project holds kUnknown
    // for the same path. An empty list proves the disk was read; the held text would have given
    // one entry.
    EXPECT_EQ(call(service, "diagnostics/pull", {{"path", file.string()}}).result, nlohmann::json::array());
    // Watching the same path lints the held text.
    const Answer watched = call(service, "diagnostics/watch", {{"path", file.string()}});
    EXPECT_EQ(watched.result.at("diagnostics").size(), 1u);
}

TEST(ServiceDiagnostics, CompileLevelBuildsTheScene) {
    // Lints clean, fails to build: an image file that does not exist.
    const char* text = R"({"screen": "s", "w": 40, "h": 40, "objects": [
        {"type": "image", "x": 0, "y": 0, "w": 10, "h": 10, "image": "missing.png"}]})";
    QenService service;
    EXPECT_EQ(call(service, "diagnostics/pull", {{"text", text}}).result, nlohmann::json::array());
    // The text is the one that just linted clean, so whatever is listed here was found by the
    // build. The request itself still succeeds: a scene that fails to build is reported as
    // diagnostics, not as a service error.
    const Answer built = call(service, "diagnostics/pull", {{"text", text}, {"level", "compile"}});
    ASSERT_TRUE(built.ok);
    ASSERT_FALSE(built.result.empty());
    EXPECT_EQ(built.result[0].at("severity"), "error");
}

// Twenty-two texts in one font and ten images of eight pictures: the pull
// resolves each of the nine files once, not once per object naming it.
TEST(ServiceDiagnostics, ACompileLevelPullResolvesEachFileTheSceneNamesOnce) {
    // The files sit beside the scene because it names them by bare file name. The shades run from
    // 0 to 210 in steps of 30, which fits a byte and makes the eight pictures differ in content,
    // so sharing by equal content cannot lower the count.
    TempDir dir;
    dir.write("font.ttf", qenc::test::text_font_bytes());
    for (int i = 0; i < 8; ++i) {
        dir.write(fmt::format("pic{}.png", i), image::testing::solid_png(32, 32, static_cast<std::uint8_t>(i * 30)));
    }
    // Doubled braces are fmt's escape for literal ones; the two single pairs take the font size
    // and the object list.
    const auto file = dir.write("scene.json",
                                fmt::format(R"({{"screen": "s", "w": 480, "h": 320, "font": "font.ttf",
        "default_font_size": {}, "objects": {}}})",
                                            qenc::test::kTextFontSize, qenc::test::scene::screen_mix(50)));
    QenService service;
    // The counter is read before and after, and only the difference is used, since earlier work in
    // the same process may already have raised it.
    const std::uint64_t before = files::path_resolutions();
    const Answer pulled = call(service, "diagnostics/pull", {{"path", file.string()}, {"level", "compile"}});
    const std::uint64_t resolved = files::path_resolutions() - before;
    ASSERT_TRUE(pulled.ok) << pulled.error;
    // Without this check a scene that stopped at its first error would resolve few files and pass
    // the limit below for the wrong reason. Warnings are allowed.
    for (const auto& d : pulled.result) EXPECT_NE(d.at("severity"), "error") << d.dump();
    // One font plus eight pictures makes nine. Resolving once per object would give 22 + 10 = 32.
    // The bound is an upper one, so a build that needs fewer resolutions also passes.
    EXPECT_LE(resolved, 9u);
}

TEST(ServiceDiagnostics, CompileLevelReportsObjectsWhoseGeneratedNamesCollide) {
    const char* text = R"({"screen": "s", "w": 40, "h": 40, "objects": [
        {"type": "rect", "name": "dup", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FF0000"},
        {"type": "rect", "name": "dup", "x": 20, "y": 0, "w": 10, "h": 10, "bg_color": "#00FF00"}]})";
    QenService service;
    const Answer linted = call(service, "diagnostics/pull", {{"text", text}});
    ASSERT_TRUE(linted.ok);
    // Two objects may share a name as far as the lint is concerned; the clash exists only between
    // the C symbols generated from the names, so no error is due before the build.
    for (const auto& d : linted.result) EXPECT_NE(d.at("severity"), "error") << d.dump();

    const Answer built = call(service, "diagnostics/pull", {{"text", text}, {"level", "compile"}});
    ASSERT_TRUE(built.ok) << built.error;
    nlohmann::json collisions = nlohmann::json::array();
    for (const auto& d : built.result) {
        if (d.at("code") == "QENC-RS-C-SYMBOL-COLLISION") collisions.push_back(d);
    }
    // One clash gives one entry, not one per object. It is placed on the later object, and the
    // message points back to the first definition.
    ASSERT_EQ(collisions.size(), 1u) << built.result.dump();
    const auto& d = collisions[0];
    EXPECT_EQ(d.at("severity"), "error");
    EXPECT_EQ(d.at("message"),
              "generated C symbol QEN_OBJ_KEY_DUP of component \"dup\" at $.objects[1].name is already defined for "
              "component \"dup\" at $.objects[0].name; rename one of them");
    EXPECT_EQ(d.at("path"), "$.objects[1].name");
    EXPECT_EQ(d.at("objectIndex"), 1);
    EXPECT_EQ(d.at("property"), "name");
    // Lines and characters count from zero and the end is exclusive. On the third line, eight
    // spaces, the brace and the "type" pair put the opening quote of "name" at 25, so the letters
    // cover 26 to 29 and the end is 30. The outer parentheses are needed because the macro would
    // otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(d.at("range"), (nlohmann::json{{"start", {{"line", 2}, {"character", 26}}},
                                             {"end", {{"line", 2}, {"character", 30}}}}));
}

// The problems a compile-level pull finds are placed as on the command
// line: an unknown theme, which only the build finds, at the key that names
// it; a name a component use made that C cannot hold at the argument that
// made it.
TEST(ServiceDiagnostics, CompileLevelPlacesThemeAndComponentNameErrors) {
    const std::string text = R"({"screen": "s", "w": 40, "h": 40, "themes": {"accent": "#FF0000"},
        "components": {"tag": {"params": ["t"], "objects": [
            {"type": "rect", "name": "lbl_$t", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": "#FFFFFF"}]}},
        "objects": [
        {"type": "rect", "x": 0, "y": 0, "w": 10, "h": 10, "bg_color": {"theme": "acent"}},
        {"use": "tag", "t": "a_b", "x": 0, "y": 20}]})";
    // With the theme mended and a name no identifier: the lint refuses the
    // name, and the build does not run.
    std::string bad_name = text;
    // "accent" is declared and "acent" is not, so this one letter mends the theme. The line grows
    // by a character, but the use of the component is on the next line and its columns stay put.
    // Neither search can hit an earlier place: "accent" does not contain "acent".
    bad_name.replace(bad_name.find("acent"), 5, "accent");
    bad_name.replace(bad_name.find("a_b"), 3, "a-b");
    QenService service;
    // Returns the one diagnostic with the given code and lets other codes pass. When none is found
    // it returns an empty object instead of null, so the value() calls below yield their null
    // default and fail as plain comparisons; on a null value they would throw.
    const auto only = [&](const std::string& scene, std::string_view code) {
        const Answer built = call(service, "diagnostics/pull", {{"text", scene}, {"level", "compile"}});
        EXPECT_TRUE(built.ok) << built.error;
        nlohmann::json found = nlohmann::json::array();
        for (const auto& d : built.result) {
            if (d.at("code") == code) found.push_back(d);
        }
        EXPECT_EQ(found.size(), 1u) << built.result.dump();
        return found.empty() ? nlohmann::json::object() : found[0];
    };

    const nlohmann::json theme = only(text, "QENC-RS-THEMES");
    EXPECT_EQ(theme.value("path", nlohmann::json()), "$.objects[0].bg_color.theme");
    EXPECT_EQ(theme.value("objectIndex", nlohmann::json()), 0);
    EXPECT_EQ(theme.value("property", nlohmann::json()), "bg_color");
    // The path goes down to "theme", but the range marks the property's key: the quote of
    // "bg_color" is at 59, its letters run from 60 to 67, and the end is 68.
    EXPECT_EQ(theme.value("range", nlohmann::json()), (nlohmann::json{{"start", {{"line", 4}, {"character", 60}}},
                                                                       {"end", {{"line", 4}, {"character", 68}}}}));

    // Refused as a name written on an object is.
    const nlohmann::json name = only(bad_name, "QENC-RS-SCHEMA-FIELD");
    // The message starts with the argument in the using scene and then names the spot inside the
    // component, so both ends of the substitution are visible: "lbl_$t" with "a-b" becomes a name
    // with a hyphen.
    EXPECT_EQ(name.value("message", nlohmann::json()),
              R"($.objects[1].t: component "tag" objects[0].name: invalid identifier value)");
    EXPECT_EQ(name.value("path", nlohmann::json()), "$.objects[1].t");
    EXPECT_EQ(name.value("objectIndex", nlohmann::json()), 1);
    EXPECT_EQ(name.value("property", nlohmann::json()), "t");
    // Here the range marks the value, quotes included: "a-b" takes five characters from 28, so the
    // end is 33. Ranges on keys, as for the theme above, leave the quotes out.
    EXPECT_EQ(name.value("range", nlohmann::json()), (nlohmann::json{{"start", {{"line", 5}, {"character", 28}}},
                                                                      {"end", {{"line", 5}, {"character", 33}}}}));
}

// Two templates of one name and a toggle bound to its colour are placed
// scene problems, as on the command line.
TEST(ServiceDiagnostics, CompileLevelPlacesARepeatedTemplateNameAndAToggleColourBind) {
    QenService service;
    // Stricter than its namesake in the previous test: it collects errors of any code, so a second
    // error fails even if the expected one is present. Warnings are still ignored.
    const auto only = [&](const std::string& scene, std::string_view code) {
        const Answer built = call(service, "diagnostics/pull", {{"text", scene}, {"level", "compile"}});
        EXPECT_TRUE(built.ok) << built.error;
        nlohmann::json errors = nlohmann::json::array();
        for (const auto& d : built.result) {
            if (d.at("severity") == "error") errors.push_back(d);
        }
        EXPECT_EQ(errors.size(), 1u) << built.result.dump();
        if (errors.empty()) return nlohmann::json::object();
        EXPECT_EQ(errors[0].at("code"), code);
        return errors[0];
    };
    const nlohmann::json twice = only(R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "rect", "template": "cell", "x": 0, "y": 0, "w": 40, "h": 20, "bg_color": "#FF0000"},
        {"type": "rect", "template": "cell", "x": 0, "y": 30, "w": 40, "h": 20, "bg_color": "#00FF00"}]})",
                                      "QENC-RS-TEMPLATE-DUPLICATE");
    // The later of the two templates is blamed, as with colliding names.
    EXPECT_EQ(twice.value("path", nlohmann::json()), "$.objects[1].template");
    EXPECT_EQ(twice.value("objectIndex", nlohmann::json()), 1);
    EXPECT_EQ(twice.value("range", nlohmann::json()), (nlohmann::json{{"start", {{"line", 2}, {"character", 26}}},
                                                                       {"end", {{"line", 2}, {"character", 34}}}}));

    const nlohmann::json toggle = only(R"({"screen": "s", "w": 100, "h": 60, "objects": [
        {"type": "toggle", "x": 0, "y": 0, "w": 60, "h": 30, "bind": "cb", "bind_target": "color"}]})",
                                       "QENC-RS-BIND-TARGET");
    EXPECT_EQ(toggle.value("path", nlohmann::json()), "$.objects[0].bind_target");
    EXPECT_EQ(toggle.value("objectIndex", nlohmann::json()), 0);
    // The null default makes a missing range fail here. The exact columns are left open; the path
    // above already fixes the place.
    EXPECT_FALSE(toggle.value("range", nlohmann::json()).is_null());
}

// Walks one service through a fixed sequence of updates, in which each step is judged against the
// problems left by the step before. Reordering or removing an update changes what the following
// ones should notify.
TEST(ServiceDiagnostics, WatchedScreensNotifyOnlyWhenProblemsChange) {
    TempDir dir;
    const std::string root = dir.path().string();
    const std::string path = (dir / "a.json").string();  // no such file: the held text stands for it
    QenService service;
    // Replaces the text the project holds for the path, as an editor does on each edit. This is
    // the call that may queue a notification when the path is watched.
    const auto update = [&](const char* text) {
        return call(service, "project/updateScreen", {{"root", root}, {"path", path}, {"text", text}});
    };
    update(kClean);
    const Answer watched = call(service, "diagnostics/watch", {{"path", path}});
    // The starting problems come back in the watch's own reply. The count of one after the next
    // update shows that neither the first update nor the watch queued anything as well.
    EXPECT_EQ(watched.result, (nlohmann::json{{"diagnostics", nlohmann::json::array()}, {"path", path}}));

    update(kUnknown);
    ASSERT_EQ(service.notifications.size(), 1u);
    // Taking the notifications also empties the queue, which the emptiness checks below depend on.
    // The entry is copied, so it stays valid afterwards.
    const Response note = service.take_notifications().front();
    EXPECT_EQ(note.method, "diagnostics/notify");
    // No request asked for this message, so it carries no id; a client tells it from a reply by
    // the method.
    EXPECT_FALSE(note.id.has_value());
    // Compared by code with a fresh pull of the same text, so the test does not depend on fields
    // that may differ because the pull names no path.
    EXPECT_EQ(codes(note.result->at("diagnostics")), codes(call(service, "diagnostics/pull", {{"text", kUnknown}}).result));

    update(kUnknownMoved);  // only the range moved
    EXPECT_TRUE(service.notifications.empty());
    update(kUnknownMoved);  // unchanged text: not linted at all
    EXPECT_TRUE(service.notifications.empty());
    update(kTwoProblems);
    EXPECT_EQ(service.take_notifications().size(), 1u);
    update(kClean);
    // Going back to no problems is a change too. The empty list is sent so that the editor can
    // clear what it was showing.
    EXPECT_EQ(service.take_notifications().front().result->at("diagnostics"), nlohmann::json::array());

    EXPECT_EQ(call(service, "diagnostics/unwatch", {{"path", path}}).result, (nlohmann::json{{"unwatched", true}}));
    // From clean to one problem would notify while the path was watched, so silence here is due to
    // the unwatch.
    update(kUnknown);
    EXPECT_TRUE(service.notifications.empty());
    // Unwatching a path that was never watched gives the same answer, so a client may repeat the
    // request without keeping track.
    EXPECT_EQ(call(service, "diagnostics/unwatch", {{"path", "never"}}).result, (nlohmann::json{{"unwatched", true}}));
}

TEST(ServiceDiagnostics, WatchingAMissingFileReportsItsReadFailure) {
    QenService service;
    const Answer a = call(service, "diagnostics/watch", {{"path", "no/such.json"}});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.result.at("path"), "no/such.json");
    EXPECT_EQ(codes(a.result.at("diagnostics")), std::vector<std::string>{"QENC-RS-IO"});
    // The path stays watched although it could not be read: the failure is reported as a
    // diagnostic, and the watch is not refused.
    EXPECT_EQ(service.watched.count("no/such.json"), 1u);
}

TEST(ServiceDiagnostics, TheFirstProjectInRootOrderSuppliesTheText) {
    TempDir dir;
    const std::string path = (dir / "shared.json").string();
    QenService service;
    // The root "b" is filled first and "a" second. Choosing by order of arrival would take b's
    // clean text and give no problems; choosing by root order takes a's text and gives the one
    // expected.
    call(service, "project/updateScreen", {{"root", (dir / "b").string()}, {"path", path}, {"text", kClean}});
    call(service, "project/updateScreen", {{"root", (dir / "a").string()}, {"path", path}, {"text", kUnknown}});
    EXPECT_EQ(call(service, "diagnostics/watch", {{"path", path}}).result.at("diagnostics").size(), 1u);
}

// The events of a label whose text is bound at run time are said to be
// dropped while the editor watches, with the key's range, and once when
// the pull also builds.
TEST(ServiceDiagnostics, TheDroppedEventsOfARuntimeTextLabelAreSaidAtEveryLevel) {
    QenService service;
    const char* text = R"({"screen": "s", "w": 40, "h": 40, "objects": [
        {"type": "label", "w": 9, "h": 9, "text": "x", "bind": "rider", "events": [{"action": "shw"}]}]})";
    // The same expectations hold at both levels. A count of one at compile level shows that the
    // lint and the build do not each add their own copy.
    for (const char* level : {"schema", "compile"}) {
        SCOPED_TRACE(level);
        const Answer a = call(service, "diagnostics/pull", {{"text", text}, {"level", level}});
        ASSERT_TRUE(a.ok) << a.error;
        const auto said = with_code(a.result, "QENC-RS-LABEL-EVENTS");
        ASSERT_EQ(said.size(), 1u) << a.result.dump();
        EXPECT_EQ(said[0].at("severity"), "warning");
        EXPECT_EQ(said[0].at("path"), "$.objects[0].events");
        EXPECT_EQ(said[0].at("message"),
                  "$.objects[0].events: the events of a label whose text is bound at run time are not compiled");
        // The range covers the letters of the key: the quote of "events" is at 72, so they run
        // from 73 to 78 and the end is 79.
        EXPECT_EQ(said[0].at("range"), (nlohmann::json{{"start", {{"line", 1}, {"character", 73}}},
                                                       {"end", {{"line", 1}, {"character", 79}}}}));
    }
}

// An event entry's key no step reads is a warning at that key on every
// level, and an entry without "action" toggles its target as one with
// "toggle" does: the scene builds.
TEST(ServiceDiagnostics, AnEventEntrysUnreadKeyIsSaidAndItsDefaultActionBuilds) {
    QenService service;
    const char* text = R"({"screen": "s", "w": 40, "h": 40, "objects": [
        {"type": "container", "name": "panel", "w": 9, "h": 9, "bg_color": "#102030", "hidden": true},
        {"type": "button", "x": 10, "w": 9, "h": 9, "bg_color": "#000000", "events": [{"target_name": "panel", "animted": false}]}]})";
    for (const char* level : {"schema", "compile"}) {
        SCOPED_TRACE(level);
        const Answer a = call(service, "diagnostics/pull", {{"text", text}, {"level", level}});
        ASSERT_TRUE(a.ok) << a.error;
        // At schema level this says the lint accepts an entry without "action"; at compile level
        // it says the scene builds. The misspelt key must remain a warning in both.
        for (const auto& d : a.result) EXPECT_NE(d.at("severity"), "error") << d.dump();
        const auto said = with_code(a.result, "QENC-RS-UNSUPPORTED-FIELD");
        ASSERT_EQ(said.size(), 1u) << a.result.dump();
        EXPECT_EQ(said[0].at("severity"), "warning");
        EXPECT_EQ(said[0].at("path"), "$.objects[1].events[0].animted");
        EXPECT_EQ(said[0].at("message"),
                  "$.objects[1].events[0].animted: key is not supported by an event entry; it is ignored");
        const std::string_view written(text);
        // The inner find gives the first line break and the outer one the second, so adding one
        // lands on the start of the line numbered 2 from zero. The column is derived instead of
        // written out because the key sits far along a long line; "animted" has seven letters,
        // hence the end at column + 7.
        const std::size_t line_start = written.find('\n', written.find('\n') + 1) + 1;
        const auto column = static_cast<int>(written.find("animted") - line_start);
        EXPECT_EQ(said[0].at("range"), (nlohmann::json{{"start", {{"line", 2}, {"character", column}}},
                                                       {"end", {{"line", 2}, {"character", column + 7}}}}));
    }
}

// A scene's own components are checked in the editor as in a build: a fault
// in the component's text is placed there.
TEST(ServiceDiagnostics, AnInlineComponentsObjectsAreChecked) {
    QenService service;
    const char* text = R"({"screen": "s", "w": 40, "h": 40, "components": {"tile": {"objects": [
        {"type": "label", "w": 9, "h": 9, "text": "x", "fg_colr": "#FFFFFF"}]}}, "objects": [{"use": "tile"}]})";
    const Answer a = call(service, "diagnostics/pull", {{"text", text}});
    ASSERT_TRUE(a.ok) << a.error;
    // The whole list is compared, so the fault may not be repeated at the place that uses the
    // component.
    ASSERT_EQ(codes(a.result), std::vector<std::string>{"QENC-RS-UNSUPPORTED-FIELD"}) << a.result.dump();
    EXPECT_EQ(a.result[0].at("path"), "$.components.tile.objects[0].fg_colr");
    EXPECT_EQ(a.result[0].at("range"), (nlohmann::json{{"start", {{"line", 1}, {"character", 56}}},
                                                       {"end", {{"line", 1}, {"character", 63}}}}));
}

// The service places what a component makes as the command line does: an
// unknown theme in an inline component once, in the component, and a name
// every use repeats once, at the component's "name".
TEST(ServiceDiagnostics, AnInlineComponentsThemesAndNamesArePlacedInTheComponent) {
    QenService service;
    // The component is used twice on purpose: reporting once per use would give two entries where
    // the test allows one.
    const char* text = R"({"screen": "s", "w": 40, "h": 40, "components": {"tile": {"objects": [
        {"type": "rect", "w": 9, "h": 9, "bg_color": {"theme": "inc"}}]}}, "objects": [{"use": "tile"}, {"use": "tile"}]})";
    const Answer a = call(service, "diagnostics/pull", {{"text", text}});
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(codes(a.result), std::vector<std::string>{"QENC-RS-THEMES"}) << a.result.dump();
    EXPECT_EQ(a.result[0].at("path"), "$.components.tile.objects[0].bg_color.theme");
    // The range marks the key "theme" itself: its quote is at 54, the letters run from 55 to 59,
    // and the end is 60.
    EXPECT_EQ(a.result[0].at("range"), (nlohmann::json{{"start", {{"line", 1}, {"character", 55}}},
                                                       {"end", {{"line", 1}, {"character", 60}}}}));

    // A single object in the component becomes two objects named "dup" once both uses are
    // expanded. Since one written name causes the clash, it is placed at that name and not at
    // either use.
    const char* named = R"({"screen": "s", "w": 40, "h": 40, "components": {"tile": {"objects": [
        {"type": "rect", "name": "dup", "w": 9, "h": 9, "bg_color": "#FFFFFF"}]}}, "objects": [{"use": "tile"}, {"use": "tile"}]})";
    const Answer built = call(service, "diagnostics/pull", {{"text", named}, {"level", "compile"}});
    ASSERT_TRUE(built.ok) << built.error;
    ASSERT_EQ(codes(built.result), std::vector<std::string>{"QENC-RS-C-SYMBOL-COLLISION"}) << built.result.dump();
    EXPECT_EQ(built.result[0].at("path"), "$.components.tile.objects[0].name");
    EXPECT_EQ(built.result[0].at("range"), (nlohmann::json{{"start", {{"line", 1}, {"character", 26}}},
                                                           {"end", {{"line", 1}, {"character", 30}}}}));
}

// A fault in a component, or in the scene that uses it, is placed by the
// service's compile-level pull and its compile/pack as by the command line:
// once, where it was written, with its range.
TEST(ServiceDiagnostics, AComponentsFaultsArePlacedWhereTheyWereWritten) {
    TempDir dir;
    QenService service;
    // One service and one file name serve all the faults. As the file is rewritten on each round,
    // a pull that kept the previous text would report the previous fault and fail.
    for (const qenc::test::ComponentFault& fault : qenc::test::component_faults()) {
        SCOPED_TRACE(fault.name);
        const auto file = dir.write("scene.json", fault.scene_text(true));
        const std::vector<diagnostics::Diagnostic> expected = {fault.expected(true, file.string(), "")};
        const Answer pulled = call(service, "diagnostics/pull", {{"path", file.string()}, {"level", "compile"}});
        ASSERT_TRUE(pulled.ok) << pulled.error;
        // Equality with a list of one checks all the reported fields together and also rules out a
        // second report of the same fault.
        EXPECT_EQ(pulled.result, qenc::test::scene::reported(expected));
        // A bundle the service compiles has no headers to check.
        if (fault.header) continue;
        // The same expected list is used for both methods, so they must agree in wording and
        // placement. A scene with a fault still gets a successful reply, with the problems under
        // "diagnostics".
        const Answer packed = call(service, "compile/pack", {{"scenes", {file.string()}}});
        ASSERT_TRUE(packed.ok) << packed.error;
        EXPECT_EQ(packed.result.at("diagnostics"), qenc::test::scene::reported(expected));
    }
}

}  // namespace
}  // namespace qenc::daemon
