// compile/preview (text, held screen and file roads, the last good preview
// answering a scene that stops compiling, dirty screens cleared) and
// compile/previewProject (every dirty screen, failures kept dirty).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/agent/api.hpp"
#include "binary/verify.hpp"
#include "compiler/daemon/bundle_scenes.hpp"
#include "core/crc32.hpp"
#include "daemon/service/deliver.hpp"
#include "daemon/service/params.hpp"
#include "daemon/service/preview.hpp"
#include "format/spec.hpp"
#include "scene/pack/pack.hpp"

namespace qenc::daemon {
namespace {

using testing::Answer;
using testing::BundleScenes;
using testing::call;
using testing::keys;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const std::vector<std::string> kSuccessKeys = {"apiJson", "binary", "binaryLength", "bundleBase64",
                                               "changed", "diagnostics", "stale"};
// The keys stand in alphabetical order because nlohmann::json keeps object members sorted by key
// by default. A failure carries staleReason in addition to the keys of a success.
const std::vector<std::string> kFailureKeys = {"apiJson", "binary", "binaryLength", "bundleBase64",
                                               "changed", "diagnostics", "stale", "staleReason"};

// GoogleTest builds a new fixture object for each test, so every test starts with its own service,
// without the projects or last preview of the test before it.
class PreviewTest : public ::testing::Test {
protected:
    BundleScenes scenes_;
    QenService service_;
    // This must stay the format the service picks when a request names none. The expected bundles
    // are built with this profile and compared byte for byte with the service's answers.
    profile::Profile profile_ = profile::Profile::default_host(profile::PixelFormat::Rgb565);

    // Compiles directly, without going through the service, so that answers are checked against
    // bytes the preview method did not produce. A failed build is recorded as a test failure and
    // gives back an empty output, so the caller goes on without dereferencing an error.
    scene::BuildOutput build(std::string_view text, const fs::path& path = {}) const {
        auto built = scene::build_scene_text_with_opts(text, path, profile_, scene::BuildOptions{});
        EXPECT_TRUE(built);
        return built ? std::move(*built) : scene::BuildOutput{};
    }
    // What a successful text-road preview answers for this text.
    nlohmann::json expected_success(std::string_view text, const fs::path& path = {}) const {
        // The same path has to be passed here as in the request under test, because the path is an
        // input of the build.
        const scene::BuildOutput output = build(text, path);
        auto bundle = scene_output_set(output);
        EXPECT_TRUE(bundle);
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded by EXPECT_TRUE and a null document is returned. That document equals no real
        // answer.
        if (!bundle) return nullptr;
        // The span shows the single output as a list of one scene. In the initializer, a braced
        // pair that starts with a string becomes an object member, while the braces around
        // "bundle" make an array of one element.
        return {{"apiJson", agent::bundle_api_document(std::span(&output, 1), *bundle)},
                {"binary", nullptr},
                {"binaryLength", nullptr},
                {"bundleBase64", base64_encode(*bundle)},
                {"changed", {"bundle"}},
                {"diagnostics", diagnostics::to_value(output.warnings)},
                {"stale", false}};
    }
};

TEST_F(PreviewTest, WithoutAScenePreviewAsksForOne) {
    // This answer has a shape of its own, with neither apiJson nor staleReason. The whole document
    // is compared, so an added key would fail the test just as a changed value would.
    const nlohmann::json answer = {
        {"binary", nullptr},
        {"binaryLength", nullptr},
        {"bundleBase64", nullptr},
        {"changed", nlohmann::json::array()},
        {"diagnostics",
         {{{"code", "QENC-RS-PREVIEW-INPUT"},
           {"file", nullptr},
           {"message", "preview requires scene text or a scene path"},
           {"objectIndex", nullptr},
           {"path", nullptr},
           {"property", nullptr},
           {"range", nullptr},
           {"screen", nullptr},
           {"severity", "error"},
           {"suggestions", nlohmann::json::array()}}}},
        {"stale", false}};
    // Each of these holds no usable scene: params that are no object, a text of the wrong type, a
    // root without a path. A pixelFormat that is not a string is passed over as if absent, so it
    // leads to the same diagnostic.
    for (const nlohmann::json& params :
         {nlohmann::json(nullptr), nlohmann::json(3), nlohmann::json::object(), nlohmann::json{{"text", 5}},
          nlohmann::json{{"root", "r"}}, nlohmann::json{{"pixelFormat", 7}}}) {
        const Answer got = call(service_, "compile/preview", params);
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_EQ(got.result, answer) << params;
    }
    // A string that names no known format is an error of the request, not a diagnostic. No scene
    // is given here either, so the format is checked before the scene is looked for.
    EXPECT_EQ(call(service_, "compile/preview", {{"pixelFormat", "rgb"}}).error,
              "unsupported pixel format: \"rgb\"; expected rgb565, rgb888 or argb8888");
}

TEST_F(PreviewTest, TheLastGoodPreviewAnswersAFailureAsStale) {
    // The two screen names differ so that the later stale answers clearly belong to "first",
    // although the request that fails is about "second".
    const std::string good = scenes_.text(testing::kLabelAndImage, "first");
    const std::string bad = scenes_.text(testing::kUnknownWidget, "second");

    // Nothing compiled yet: not stale, nothing to show.
    Answer first = call(service_, "compile/preview", {{"text", bad}});
    // A scene that does not compile is still an answered request: ok stays true and the failure is
    // told through the diagnostics.
    ASSERT_TRUE(first.ok) << first.error;
    // The keys are checked before single members are read. The result is not const here, and
    // operator[] on a mutable JSON object inserts a null for a missing key, so a later comparison
    // with null alone would not prove that the key was there.
    EXPECT_EQ(keys(first.result), kFailureKeys);
    EXPECT_EQ(first.result["stale"], false);
    EXPECT_EQ(first.result["staleReason"], nullptr);
    EXPECT_EQ(first.result["apiJson"], nullptr);
    EXPECT_EQ(first.result["bundleBase64"], nullptr);
    EXPECT_EQ(first.result["changed"], nlohmann::json::array());
    EXPECT_EQ(first.result["diagnostics"][0]["severity"], "error");

    // Two successes of one text both report the bundle as changed.
    const nlohmann::json success = expected_success(good);
    // "changed" does not compare a bundle with the one before it: the second round must give the
    // same whole document as the first.
    for (int i = 0; i < 2; ++i) {
        const Answer answer = call(service_, "compile/preview", {{"text", good}});
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.result, success);
    }

    // A failure of another scene (twice: the cache is not changed by it).
    for (int i = 0; i < 2; ++i) {
        const Answer stale = call(service_, "compile/preview", {{"text", bad}});
        ASSERT_TRUE(stale.ok) << stale.error;
        EXPECT_EQ(stale.result["stale"], true);
        EXPECT_EQ(stale.result["staleReason"], "compile_failed");
        // Bundle and API document are both taken from the last success, so they still belong
        // together. Only the diagnostics describe the text that was just sent.
        EXPECT_EQ(stale.result["bundleBase64"], success["bundleBase64"]);
        EXPECT_EQ(stale.result["apiJson"], success["apiJson"]);
        EXPECT_EQ(stale.result["binary"], nullptr);
        // Nothing new was produced, so the list is empty even though a bundle is present in the
        // answer.
        EXPECT_EQ(stale.result["changed"], nlohmann::json::array());
    }

    // The empty text is compiled like any other and fails.
    EXPECT_EQ(call(service_, "compile/preview", {{"text", ""}}).result["stale"], true);
}

TEST_F(PreviewTest, AStreamedPreviewEmptiesTheCache) {
    const std::string good = scenes_.text(testing::kLabelAndImage);
    const std::string bad = scenes_.text(testing::kUnknownWidget);
    // An ordinary preview fills the cache first. Without it the checks for an empty cache further
    // down would pass even if streaming left the cache alone.
    ASSERT_TRUE(call(service_, "compile/preview", {{"text", good}}).ok);
    ASSERT_TRUE(service_.last_preview_base64);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The service streams only to descriptors listed here. The write end has to be entered before
    // the call, otherwise the answer falls back to Base64 and the reader waits for bytes that do
    // not come.
    service_.streams.inherited = {fds[1]};
    const nlohmann::json expected = expected_success(good);
    const std::string base64 = expected["bundleBase64"];
    Bytes received;
    // Four Base64 characters stand for three bytes, less one byte for each padding sign. Eight
    // characters ending in a single "=" give 8 / 4 * 3 - 1 = 5 bytes. The test for "==" comes
    // first because such a text also ends with "=".
    const std::size_t size = base64.size() / 4 * 3 - (base64.ends_with("==") ? 2 : base64.ends_with("=") ? 1 : 0);
    // The pipe is drained on a second thread while the call writes. A pipe holds a limited amount,
    // so a larger bundle written and read on one thread would block for good.
    std::thread reader([&] {
        received.resize(size);
        std::size_t got = 0;
        while (got < size) {
            // A read from a pipe may return fewer bytes than asked for, so the loop adds up the
            // pieces. It ends by count and not at end of file, which is why the join may come
            // before the write end is closed.
            const ssize_t r = ::read(fds[0], received.data() + got, size - got);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
    });
    const Answer streamed =
        call(service_, "compile/preview", {{"text", good}, {"streamBinary", true}, {"streamBinaryFd", fds[1]}});
    // The join comes before any look at the received bytes, because until then the reader thread
    // may still be writing to that vector.
    reader.join();
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(streamed.ok) << streamed.error;
    // With the bytes sent through the pipe, the JSON only announces them: the flag is true, the
    // length tells the client how much to read, and the Base64 member is null.
    EXPECT_EQ(streamed.result["binary"], true);
    EXPECT_EQ(streamed.result["binaryLength"], size);
    EXPECT_EQ(streamed.result["bundleBase64"], nullptr);
    EXPECT_EQ(base64_encode(received), base64);
    EXPECT_FALSE(service_.last_preview_base64);
    EXPECT_FALSE(service_.last_preview_api);

    // With the cache empty, a failing scene has nothing to fall back on, so it is answered like
    // the very first failure and not as stale.
    const Answer after = call(service_, "compile/preview", {{"text", bad}});
    EXPECT_EQ(after.result["stale"], false);
    EXPECT_EQ(after.result["bundleBase64"], nullptr);

    // Asked to stream to a descriptor not inherited: Base64, and still no copy kept.
    ASSERT_TRUE(call(service_, "compile/preview", {{"text", good}}).ok);
    const Answer fallback = call(service_, "compile/preview", {{"text", good}, {"streamBinary", true}, {"streamBinaryFd", 1}});
    EXPECT_EQ(fallback.result["bundleBase64"], base64);
    EXPECT_FALSE(service_.last_preview_base64);
}

TEST_F(PreviewTest, ScenesComeFromTheTextTheHeldScreenOrTheFile) {
    // The three texts are one scene under different screen names, so the name in the answer tells
    // which source was used.
    const std::string held_text = scenes_.text(testing::kLabelAndImage, "held");
    const std::string disk_text = scenes_.text(testing::kLabelAndImage, "disk");
    const std::string given_text = scenes_.text(testing::kLabelAndImage, "given");
    const fs::path root = scenes_.dir();
    const fs::path path = scenes_.dir() / "screen.json";
    scenes_.scene("screen.json", testing::kLabelAndImage, "disk");
    ASSERT_TRUE(call(service_, "project/updateScreen",
                     {{"root", root.string()}, {"path", path.string()}, {"text", held_text}})
                    .ok);

    const auto screen_of = [](const Answer& answer) {
        return answer.result["apiJson"]["scenes"][0]["screen"].get<std::string>();
    };
    // The rows go down the order of preference. A given text wins over the held screen, and the
    // held screen wins over the file. A root without that screen, or no root at all, leads to the
    // file on disk.
    const struct {
        nlohmann::json params;
        std::string screen;
    } rows[] = {
        {{{"text", given_text}, {"root", root.string()}, {"path", path.string()}}, "given"},
        {{{"root", root.string()}, {"path", path.string()}}, "held"},
        // The root and the path are canonicalised to find the screen.
        {{{"root", root.string() + "/."}, {"path", (root / "./screen.json").string()}}, "held"},
        {{{"root", (root / "other").string()}, {"path", path.string()}}, "disk"},
        {{{"path", path.string()}}, "disk"},
    };
    for (const auto& row : rows) {
        const Answer answer = call(service_, "compile/preview", row.params);
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(screen_of(answer), row.screen) << row.params;
    }

    // The file road packs with the multi-scene packer.
    const Answer file = call(service_, "compile/preview", {{"path", path.string()}});
    // Packing the same file directly with default options gives the reference for both the bundle
    // and the warnings.
    auto packed = scene::pack_scene_files_with_deployable_opts(std::span(&path, 1), profile_, scene::PackOptions{});
    ASSERT_TRUE(packed);
    EXPECT_EQ(file.result["bundleBase64"], base64_encode(packed->bundle));
    EXPECT_EQ(file.result["diagnostics"], diagnostics::to_value(packed->warnings));
    // A missing file is a compile failure, answered from the cache.
    const Answer missing = call(service_, "compile/preview", {{"path", (root / "none.json").string()}});
    ASSERT_TRUE(missing.ok);
    // The successful previews above filled the cache, so a file that cannot be read is answered
    // with the last of them. The diagnostic still names the read failure.
    EXPECT_EQ(missing.result["stale"], true);
    EXPECT_EQ(missing.result["diagnostics"][0]["code"], "QENC-RS-IO");
}

TEST_F(PreviewTest, APreviewOfHeldTextClearsThatScreenInEveryProject) {
    const std::string text = scenes_.text(testing::kLabelAndImage);
    const fs::path path = scenes_.scene("screen.json", testing::kLabelAndImage);
    // The scene file was written to disk just above, since fs::canonical throws for a path that
    // does not exist.
    const fs::path canonical = fs::canonical(path);
    const std::string root_a = (scenes_.dir() / "a").string();
    const std::string root_b = (scenes_.dir() / "b").string();
    // Marks the screen dirty under two roots by writing to the service's state directly. The
    // projects need no held text for this, because only the clearing of the dirty sets is tested.
    const auto dirty_everywhere = [&] {
        for (const std::string& root : {root_a, root_b}) {
            service_.projects[canonical_path(root)].dirty.insert(canonical);
        }
    };
    // Counts over all projects, so 2 means that the screen is dirty in both and 0 that one preview
    // cleared it in both.
    const auto dirty_count = [&] {
        std::size_t n = 0;
        for (const auto& [root, project] : service_.projects) n += project.dirty.size();
        return n;
    };

    dirty_everywhere();
    // The file road clears nothing.
    ASSERT_TRUE(call(service_, "compile/preview", {{"path", path.string()}}).ok);
    EXPECT_EQ(dirty_count(), 2u);
    // The path as given must be the stored one: a relative path is not.
    const fs::path relative = fs::relative(canonical);
    ASSERT_TRUE(call(service_, "compile/preview", {{"text", text}, {"path", relative.string()}}).ok);
    EXPECT_EQ(dirty_count(), 2u);
    // A failed preview clears nothing.
    ASSERT_TRUE(call(service_, "compile/preview", {{"text", "{"}, {"path", canonical.string()}}).ok);
    EXPECT_EQ(dirty_count(), 2u);
    // Paths equal component by component match.
    const fs::path doubled = canonical.parent_path().string() + "//" + canonical.filename().string();
    ASSERT_TRUE(call(service_, "compile/preview", {{"text", text}, {"path", doubled.string()}}).ok);
    EXPECT_EQ(dirty_count(), 0u);
}

TEST_F(PreviewTest, APreviewBundleHoldsTheSceneItsResourcesAndItsRequirements) {
    const scene::BuildOutput output = build(scenes_.text(testing::kLabelAndImage, "home"), scenes_.dir() / "s.json");
    // The member indexes below rest on this count: the scene at 0, the two resources at 1 and 2,
    // and the requirements at 3.
    ASSERT_EQ(output.resources.size(), 2u) << "a resource blob and a font binary";
    auto bytes = scene_output_set(output);
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto bundle = binary::verify_bundle_bytes("preview", *bytes);
    ASSERT_TRUE(bundle) << bundle.error().message;
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    const format::FormatFamily& family = spec.family(format::kFamilyBundle);
    // The expected version is taken from the built-in format spec and not written as a literal, so
    // the test follows the spec when its version moves.
    EXPECT_EQ(bundle->version_major, format::version_major(family.version));
    EXPECT_EQ(bundle->version_minor, format::version_minor(family.version));
    ASSERT_EQ(bundle->members.size(), 4u);
    // A member carries the hash of its name. For the scene that name is the screen name with the
    // ending ".qsb", so "home" is hashed as "home.qsb".
    EXPECT_EQ(bundle->members[0].name_hash, crc32::of(std::string_view("home.qsb")));
    EXPECT_EQ(bundle->members[0].data, output.qsb);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(bundle->members[i + 1].name_hash, crc32::of(output.resources[i].name));
        EXPECT_EQ(bundle->members[i + 1].data, output.resources[i].bytes);
        // Ids count separately within each kind. The two resources are of different kinds, so both
        // have id 0 and not 0 and 1.
        EXPECT_EQ(bundle->members[i + 1].id, 0) << "the first of its kind";
    }
    EXPECT_EQ(bundle->members[3].kind, *family.enum_value("member_kind", "requirements"));
}

class PreviewProjectTest : public PreviewTest {
protected:
    // The base class is constructed before this initializer runs, so scenes_ can already be asked
    // for its directory.
    std::string root_ = (scenes_.dir() / "proj").string();

    // The screen is held by the service only; no file is written. ASSERT_TRUE returns from this
    // helper alone, so the calling test goes on after a failed update.
    void update(std::string_view name, const std::string& text) {
        const Answer answer = call(service_, "project/updateScreen",
                                   {{"root", root_}, {"path", (scenes_.dir() / "proj" / name).string()}, {"text", text}});
        ASSERT_TRUE(answer.ok) << answer.error;
    }
    // Uses the same canonical key as the service. The operator creates an empty project when there
    // is none, so a test about projects that are not open must not call this first.
    ProjectState& project() { return service_.projects[canonical_path(root_)]; }
};

TEST_F(PreviewProjectTest, ParametersAndProjectsNotOpen) {
    EXPECT_EQ(call(service_, "compile/previewProject", nullptr).error, "missing field: root");
    EXPECT_EQ(call(service_, "compile/previewProject", {{"root", 1}}).error, "missing field: root");
    // The root is missing here too, yet the format is what gets reported, so the format is checked
    // before the root.
    EXPECT_EQ(call(service_, "compile/previewProject", {{"pixelFormat", "x"}}).error,
              "unsupported pixel format: \"x\"; expected rgb565, rgb888 or argb8888");
    const Answer closed = call(service_, "compile/previewProject", {{"root", root_}});
    // A project that is not open is answered with an empty diagnostics list, while the open but
    // clean project below has no such key. The extra parentheses keep the preprocessor from
    // splitting the macro argument at the commas inside the braces.
    EXPECT_EQ(closed.result, (nlohmann::json{{"changed", nlohmann::json::array()},
                                             {"diagnostics", nlohmann::json::array()},
                                             {"screens", nlohmann::json::array()}}));
    ASSERT_TRUE(call(service_, "project/open", {{"root", root_}}).ok);
    const Answer empty = call(service_, "compile/previewProject", {{"root", root_}});
    EXPECT_EQ(empty.result,
              (nlohmann::json{{"changed", nlohmann::json::array()}, {"screens", nlohmann::json::array()}}));
}

TEST_F(PreviewProjectTest, ScreensThatCompileLeaveTheDirtySetOthersStay) {
    const std::string good = scenes_.text(testing::kLabelAndImage, "same");
    // The updates come in the order c, a, b, while the answer lists a, b, c. The entries therefore
    // follow the paths and not the order of arrival.
    update("c.json", good);
    update("a.json", scenes_.text(testing::kUnknownWidget));
    update("b.json", good);
    // A dirty path with no text: no entry, stays dirty.
    const fs::path orphan = scenes_.dir() / "proj/0.json";
    project().dirty.insert(orphan);
    // A marker value that no compile could produce, so any write to the single-scene cache would
    // show.
    service_.last_preview_base64 = "kept";

    const Answer answer = call(service_, "compile/previewProject", {{"root", root_}, {"text", "ignored"}});
    ASSERT_TRUE(answer.ok) << answer.error;
    // The list holds screen names, not paths, and repeats are kept: two files whose screen is
    // called "same" give two entries.
    EXPECT_EQ(answer.result["changed"], (nlohmann::json{"same", "same"}));
    const nlohmann::json& screens = answer.result["screens"];
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0]["path"], files::display_path(scenes_.dir() / "proj/a.json"));
    // A failed entry has no apiJson key at all, whereas the single preview keeps that key with a
    // null value. The name is null because it comes from a compiled scene.
    EXPECT_EQ(keys(screens[0]),
              (std::vector<std::string>{"binary", "binaryLength", "bundleBase64", "diagnostics", "name", "path"}));
    EXPECT_EQ(screens[0]["name"], nullptr);
    EXPECT_EQ(screens[0]["diagnostics"][0]["severity"], "error");

    const fs::path b = scenes_.dir() / "proj/b.json";
    const nlohmann::json expected = expected_success(good, b);
    EXPECT_EQ(screens[1], (nlohmann::json{{"apiJson", expected["apiJson"]},
                                          {"binary", nullptr},
                                          {"binaryLength", nullptr},
                                          {"bundleBase64", expected["bundleBase64"]},
                                          {"diagnostics", expected["diagnostics"]},
                                          {"name", "same"},
                                          {"path", files::display_path(b)}}));
    EXPECT_EQ(screens[2]["path"], files::display_path(scenes_.dir() / "proj/c.json"));

    // The set needs the same comparator as the project's dirty set, since sets with different
    // comparators are different types and cannot be compared.
    const std::set<fs::path, paths::Less> still{orphan, scenes_.dir() / "proj/a.json"};
    EXPECT_EQ(project().dirty, still);
    EXPECT_EQ(service_.last_preview_base64, "kept") << "the single-scene cache is not touched";

    // Screens b and c were cleared by the first call, and the path without text still gives no
    // entry, which leaves a.json as the only one.
    const Answer again = call(service_, "compile/previewProject", {{"root", root_}});
    EXPECT_EQ(again.result["changed"], nlohmann::json::array());
    EXPECT_EQ(again.result["screens"].size(), 1u) << "only the failing screen is tried again";
}

TEST_F(PreviewProjectTest, StreamedBundlesFollowOneAnotherInEntryOrder) {
    // The screen names have different lengths and contents, so bundles sent in the wrong order
    // would show in the byte comparison.
    update("a.json", scenes_.text(testing::kLabelAndImage, "a"));
    update("b.json", scenes_.text(testing::kLabelAndImage, "bb"));
    update("c.json", scenes_.text(testing::kLabelAndImage, "ccc"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    service_.streams.inherited = {fds[1]};
    Bytes received;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            // The reader does not know the total size, so it reads until end of file. End of file
            // comes only once the write end is closed, which is why the close stands before the
            // join here, the reverse of the single-scene test.
            const ssize_t r = ::read(fds[0], buffer, sizeof buffer);
            if (r <= 0) break;
            received.insert(received.end(), buffer, buffer + r);
        }
    });
    const Answer answer =
        call(service_, "compile/previewProject", {{"root", root_}, {"streamBinary", true}, {"streamBinaryFd", fds[1]}});
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.result["changed"], (nlohmann::json{"a", "bb", "ccc"}));
    Bytes expected;
    for (const std::string name : {"a", "b", "c"}) {
        const fs::path path = scenes_.dir() / "proj" / (name + ".json");
        const std::string stem = name == "a" ? "a" : name == "b" ? "bb" : "ccc";
        // Each bundle is rebuilt from the same text and path as the held screen and appended in
        // path order. The result must equal the stream without any separator between the bundles.
        auto bundle = scene_output_set(build(scenes_.text(testing::kLabelAndImage, stem), path));
        ASSERT_TRUE(bundle);
        expected.insert(expected.end(), bundle->begin(), bundle->end());
    }
    std::size_t total = 0;
    for (const nlohmann::json& entry : answer.result["screens"]) {
        EXPECT_EQ(entry["binary"], true);
        EXPECT_EQ(entry["bundleBase64"], nullptr);
        // The lengths are all a client has to cut the stream apart. With lengths of 10 and 20, the
        // second bundle would start at byte 10 and end before byte 30.
        total += entry["binaryLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, expected.size());
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace qenc::daemon
