// The service's state between requests and its simple methods: parameter
// rules, path keys, the dirty set, the target of compiling methods.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon/agent/cards.hpp"
#include "daemon/agent/doctor.hpp"
#include "compiler/daemon/failing_service.hpp"
#include "daemon/service/params.hpp"
#include "daemon/service/service.hpp"
#include "schema/authoring_schema.hpp"
#include "support/temp_dir.hpp"

namespace qenc::daemon {
namespace {

using qenc::test::TempDir;

// Sends every request with id 1, which is why ok() and failed() can have that id built in. The
// reply is compared as text, after passing through the same line decoding as a real request.
std::string call(QenService& service, std::string_view method, const nlohmann::json& params) {
    nlohmann::json request = {{"id", 1}, {"method", method}, {"params", params}};
    std::string out;
    service.handle_json_line(request.dump()).serialize(out);
    return out;
}

// In a fmt format string a doubled brace prints one brace. The result is inserted as it is, so
// callers must pass compact JSON with its keys in sorted order, or the text comparison fails.
std::string ok(std::string_view result) { return fmt::format(R"({{"id":1,"ok":true,"result":{}}})", result); }
// The message is placed between quotes without escaping. A caller whose message contains quotes or
// backslashes has to escape them first.
std::string failed(std::string_view error) { return fmt::format(R"({{"id":1,"ok":false,"error":"{}"}})", error); }

TEST(ServiceMethods, ParamsThatAreNotAnObjectHoldNoParameter) {
    // The array contains the word "root" but only as a value, not as a key, so it counts as
    // missing. Methods that need no parameter answer as usual with any of these.
    for (const nlohmann::json& params : {nlohmann::json(nullptr), nlohmann::json::array({"root"}), nlohmann::json(3)}) {
        QenService service;
        EXPECT_EQ(call(service, "project/open", params), failed("missing field: root")) << params;
        EXPECT_EQ(call(service, "lifecycle/ping", params), ok(R"({"status":"ok"})"));
        EXPECT_EQ(call(service, "format/get", params),
                  ok(R"({"families":{"qenb":"QENB","qfb":"QFB1","qrb":"QRB1","qsb":"QSB1"},"schemaVersion":1})"));
    }
}

TEST(ServiceMethods, UpdatesMarkScreensDirtyUntilCleared) {
    TempDir dir;
    // Nothing is created on disk under this root, so the paths keep the spelling given here and
    // the dirty list can be compared with the very string that was sent.
    const std::string root = (dir / "proj").string();
    const std::string screen = (dir / "proj/a.json").string();
    QenService service;
    EXPECT_EQ(call(service, "project/dirtyScreens", {{"root", root}}), ok(R"({"screens":[]})"));
    // Updating a screen of a project never opened opens it.
    EXPECT_EQ(call(service, "project/updateScreen", {{"root", root}, {"path", screen}, {"text", "{}"}}),
              ok(R"({"changed":true,"updated":true})"));
    // Sending the same text again reports no change, but the screen stays dirty from the first
    // update, as the list below shows.
    EXPECT_EQ(call(service, "project/updateScreen", {{"root", root}, {"path", screen}, {"text", "{}"}}),
              ok(R"({"changed":false,"updated":true})"));
    // Opening a project that an update has already opened must not reset it. The list that follows
    // still holds the screen.
    EXPECT_EQ(call(service, "project/open", {{"root", root}}), ok(R"({"opened":true})"));
    const std::string listed = ok(nlohmann::json::object({{"screens", {screen}}}).dump());
    EXPECT_EQ(call(service, "project/dirtyScreens", {{"root", root}}), listed);
    // Texts are compared as characters and not as JSON: "{ }" counts as a change from "{}",
    // although both are the same empty object.
    EXPECT_EQ(call(service, "project/updateScreen", {{"root", root}, {"path", screen}, {"text", "{ }"}}),
              ok(R"({"changed":true,"updated":true})"));
    EXPECT_EQ(service.projects.size(), 1u);
    EXPECT_EQ(service.projects.begin()->second.screens.begin()->second, "{ }");
}

TEST(ServiceMethods, MissingParametersChangeNothing) {
    QenService service;
    EXPECT_EQ(call(service, "project/updateScreen", {{"path", "a"}, {"text", "t"}}), failed("missing field: root"));
    EXPECT_EQ(call(service, "project/updateScreen", {{"root", "r"}, {"text", "t"}}), failed("missing field: path"));
    // A value of the wrong type is reported as if the field were absent.
    EXPECT_EQ(call(service, "project/updateScreen", {{"root", "r"}, {"path", "a"}, {"text", 5}}),
              failed("missing field: text"));
    EXPECT_EQ(call(service, "project/dirtyScreens", {{"root", nullptr}}), failed("missing field: root"));
    // The update requests above named a root or a path, and updating can open a project. That none
    // exists shows that the fields are checked before any state is touched.
    EXPECT_TRUE(service.projects.empty());
}

TEST(ServiceMethods, PathsOfOneExistingFileAreOneKey) {
    TempDir dir;
    // The file has to exist, because only then are different spellings of its path brought to one
    // form.
    dir.write("proj/a.json", "{}");
    QenService service;
    const std::string root = (dir / "proj").string();
    // The second spelling adds an empty part and a "." part, and the root is sent with a trailing
    // slash. Both requests must still land in one project and on one screen.
    for (const std::string& path : {(dir / "proj/a.json").string(), (dir / "proj//./a.json").string()}) {
        call(service, "project/updateScreen", {{"root", root + "/"}, {"path", path}, {"text", "{}"}});
    }
    ASSERT_EQ(service.projects.size(), 1u);
    EXPECT_EQ(service.projects.begin()->second.screens.size(), 1u);
    // A file that does not exist keeps its path as given.
    EXPECT_EQ(canonical_path("no/such/file.json"), std::filesystem::path("no/such/file.json"));
}

TEST(ServiceMethods, SchemaVersionsAreCheckedInOrder) {
    const std::string schema = ok(nlohmann::json(schema::emit_authoring_schema()).dump());
    // The protocol version is checked first: with 2 and 9 both unsupported, only the protocol is
    // reported. A version that is a string, negative or written as 2.0 is answered as missing,
    // since only a whole number without sign or fraction is taken.
    const struct {
        nlohmann::json params;
        std::string reply;
    } rows[] = {
        {nlohmann::json::object(), schema},
        {{{"protocolVersion", 1}, {"schemaVersion", 2}}, schema},
        {{{"protocolVersion", 2}, {"schemaVersion", 9}}, failed("unsupported schema protocol version: 2")},
        {{{"protocolVersion", "1"}}, failed("missing field: protocolVersion")},
        {{{"protocolVersion", -1}}, failed("missing field: protocolVersion")},
        {{{"schemaVersion", 3}}, failed("unsupported authoring schema version: 3")},
        {{{"schemaVersion", 2.0}}, failed("missing field: schemaVersion")},
    };
    QenService service;
    for (const auto& row : rows) EXPECT_EQ(call(service, "schema/get", row.params), row.reply) << row.params;
}

TEST(ServiceMethods, CardsAndDoctorDocuments) {
    QenService service;
    const auto all = agent::cards_document(std::nullopt);
    ASSERT_TRUE(all.has_value());
    // A widget that is not text is passed over, so the answer is the full set of cards and not an
    // error.
    for (const nlohmann::json& params : {nlohmann::json(nullptr), nlohmann::json(3), nlohmann::json{{"widget", 5}}})
        EXPECT_EQ(call(service, "cards/get", params), ok(all->dump())) << params;
    EXPECT_EQ(call(service, "cards/get", {{"widget", "label"}}), ok(agent::cards_document("label")->dump()));
    const auto unknown = agent::cards_document("nope");
    ASSERT_FALSE(unknown.has_value());
    // The message is escaped by dumping it as JSON, and the outer quotes are cut off because
    // failed() adds its own. For a"b the dump has six characters, and substr(1, 4) leaves a\"b.
    EXPECT_EQ(call(service, "cards/get", {{"widget", "nope"}}), failed(nlohmann::json(unknown.error()).dump().substr(1, nlohmann::json(unknown.error()).dump().size() - 2)));

    TempDir dir;
    const std::string root = dir.path().string();
    const auto doctor = [&](const std::optional<std::filesystem::path>& project) {
        return ok(nlohmann::json(agent::doctor_document_with_build(project, std::nullopt)).dump());
    };
    EXPECT_EQ(call(service, "doctor/get", {{"root", root}}), doctor(root));
    // "project" is preferred to "root", which is used only when "project" is absent.
    EXPECT_EQ(call(service, "doctor/get", {{"project", root}, {"root", "elsewhere"}}), doctor(root));
    // A present "project" wins even when it is not text: no project root.
    EXPECT_EQ(call(service, "doctor/get", {{"project", 5}, {"root", root}}), doctor(std::nullopt));
}

TEST(ServiceMethods, ShutdownIsAnsweredAndSetsTheFlag) {
    QenService service;
    // The request is answered in full by the same call that sets the flag, so the client still
    // gets its reply.
    EXPECT_EQ(call(service, "lifecycle/shutdown", nullptr), ok(R"({"shutdown":true})"));
    EXPECT_TRUE(service.shutdown);
}

// A method that throws is answered with the request's id and what it was
// doing; the service keeps its projects and watches and answers the next
// request, the same method included.
TEST(ServiceMethods, AMethodThatThrowsIsAnsweredAndTheStateStays) {
    // Exhausted memory gets a fixed message, while another standard exception has its what() text
    // appended. Both messages name the method that was being handled.
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* error;
    } rows[] = {
        {"memory exhausted", [] { throw std::bad_alloc(); }, "out of memory while handling project/dirtyScreens"},
        {"a library's exception", [] { throw std::length_error("vector::reserve"); },
         "internal error while handling project/dirtyScreens: vector::reserve"},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string root = (dir / "proj").string();
        const std::string screen = (dir / "proj/a.json").string();
        test::FailingService service;
        call(service, "project/updateScreen", {{"root", root}, {"path", screen}, {"text", "{}"}});
        call(service, "diagnostics/watch", {{"path", screen}});
        const std::string listed = ok(nlohmann::json::object({{"screens", {screen}}}).dump());
        // The list and the watch are checked before the failure is switched on, so that a
        // difference found later can only come from the throw.
        ASSERT_EQ(call(service, "project/dirtyScreens", {{"root", root}}), listed) << row.name;
        ASSERT_EQ(service.watched.size(), 1u) << row.name;

        service.failing_method = "project/dirtyScreens";
        service.fail = row.fail;
        EXPECT_EQ(call(service, "project/dirtyScreens", {{"root", root}}), failed(row.error)) << row.name;
        // With the failure removed, the very same request must give the list from before, which
        // shows that the throw neither lost the project nor cleared its dirty screen.
        service.fail = nullptr;
        EXPECT_EQ(call(service, "project/dirtyScreens", {{"root", root}}), listed) << row.name;
        EXPECT_EQ(call(service, "lifecycle/ping", nullptr), ok(R"({"status":"ok"})")) << row.name;
        EXPECT_EQ(service.watched.size(), 1u) << row.name;
        // The watch still notifies.
        const char* clean = R"({"screen": "s", "w": 40, "h": 40, "objects": []})";
        // The watch was set before the throw and the text differs from the held "{}", so this
        // update gives exactly one notification.
        call(service, "project/updateScreen", {{"root", root}, {"path", screen}, {"text", clean}});
        EXPECT_EQ(service.take_notifications().size(), 1u) << row.name;
    }
}

TEST(ServiceTarget, PixelFormatAndFontPacks) {
    // Calls the parameter reading directly, without a request line, so the chosen limits and
    // profile can be looked at.
    const auto target = [](const std::string& params) { return service_target(nlohmann::json::parse(params)); };
    EXPECT_EQ(target("{}")->limits, lower::SlotLimits{});
    EXPECT_EQ(target("{}")->profile.pixel_format, profile::PixelFormat::Rgb565);
    // A format that is not a string falls back to the default, while a string has to match
    // exactly: "RGB565" in capitals is refused below.
    EXPECT_EQ(target(R"({"pixelFormat": 5})")->profile.pixel_format, profile::PixelFormat::Rgb565);
    EXPECT_EQ(target(R"({"pixelFormat": "argb8888"})")->profile.pixel_format, profile::PixelFormat::Argb8888);
    const auto upper = target(R"({"pixelFormat": "RGB565"})");
    ASSERT_FALSE(upper.has_value());
    EXPECT_EQ(upper.error().message, "unsupported pixel format: \"RGB565\"; expected rgb565, rgb888 or argb8888");
    // A whole number is taken as given up to 65535, so 100000 becomes 65535 and 0 stays 0. A
    // negative number, a fraction or a string is not an error but leaves the default of 32.
    const struct {
        const char* params;
        std::uint32_t packs;
    } rows[] = {{R"({"maxFontPacks": 100000})", 65535}, {R"({"maxFontPacks": -1})", 32},
                {R"({"maxFontPacks": 2.5})", 32},      {R"({"maxFontPacks": "8"})", 32},
                {R"({"maxFontPacks": 0})", 0},         {R"({"maxFontPacks": 7})", 7}};
    for (const auto& row : rows) EXPECT_EQ(target(row.params)->limits.max_font_packs, row.packs) << row.params;
}

}  // namespace
}  // namespace qenc::daemon
