// `qenc daemon` driven line by line through a live session: each reply is
// read as it comes, notifications right after the reply that caused them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/image/image_fixtures.hpp"
#include "support/daemon_session.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qenc::cli {
namespace {

using qenc::test::DaemonSession;
using qenc::test::TempDir;

using qenc::test::kPingLine;
using qenc::test::kPongReply;
using qenc::test::read_reply;
using qenc::test::request_line;

constexpr const char* kClean = R"({"screen": "s", "w": 40, "h": 40, "objects": []})";
constexpr const char* kUnknown = R"({"screen": "s", "w": 40, "h": 40, "objects": [{"type": "nope"}]})";
constexpr const char* kUnknownMoved = "{\"screen\": \"s\", \"w\": 40, \"h\": 40, \"objects\": [\n {\"type\": \"nope\"}]}";

TEST(DaemonSession, MalformedLinesAreAnsweredAndTheServiceGoesOn) {
    DaemonSession session;
    const struct {
        const char* line;
        const char* error;
    } rows[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[]", "invalid length 0, expected struct Request with 3 elements at line 1 column 2"},
        {"{\"id\":1}", "missing field `method` at line 1 column 8"},
        {"null", "invalid type: null, expected struct Request at line 1 column 4"},
        {"{\"method\":\"lifecycle/ping\"} }", "trailing characters at line 1 column 29"},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(session.send(std::string(row.line) + "\n" + kPingLine));
        EXPECT_EQ(session.read_line(), std::string(R"({"id":null,"ok":false,"error":")") + row.error + "\"}")
            << row.line;
        EXPECT_EQ(session.read_line(), kPongReply) << row.line;
    }
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(session.rest_of_stdout(), "");
}

TEST(DaemonSession, ALineThatIsNotUtf8KeepsTheSessionsProjectsAndWatches) {
    TempDir dir;
    DaemonSession session;
    const std::string root = (dir / "a").string(), path = (dir / "a/screen.json").string();
    session.send(request_line(1, "project/updateScreen", {{"root", root}, {"path", path}, {"text", kClean}}));
    EXPECT_EQ(read_reply(session).at("ok"), true);
    session.send(request_line(2, "diagnostics/watch", {{"path", path}}));
    EXPECT_EQ(read_reply(session).at("ok"), true);

    ASSERT_TRUE(session.send("{\"id\":3,\"method\":\"lifecycle/ping\",\"params\":\"\xFF\"}\n"));
    EXPECT_EQ(session.read_line(), R"({"id":null,"ok":false,"error":"stream did not contain valid UTF-8"})");
    ASSERT_TRUE(session.send(kPingLine));
    EXPECT_EQ(session.read_line(), kPongReply);
    // The project still holds its screen, and the watch still notifies.
    session.send(request_line(4, "project/dirtyScreens", {{"root", root}}));
    EXPECT_EQ(read_reply(session).at("result").at("screens"), nlohmann::json::array({path}));
    session.send(request_line(5, "project/updateScreen", {{"root", root}, {"path", path}, {"text", kUnknown}}));
    EXPECT_EQ(read_reply(session).at("id"), 5);
    const nlohmann::json note = read_reply(session);
    EXPECT_EQ(note.at("method"), "diagnostics/notify");
    EXPECT_EQ(note.at("result").at("diagnostics").size(), 1u);
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(session.stderr_text(), "");
}

TEST(DaemonSession, RequestsWrittenAllAtOnceAreAnsweredInOrder) {
    DaemonSession session;
    std::string all;
    for (int i = 0; i < 200; ++i) all += request_line(i, "lifecycle/ping", nullptr);
    ASSERT_TRUE(session.send(all));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(read_reply(session).at("id"), i);
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
}

TEST(DaemonSession, AnOverLongLineIsRefusedWithoutEndingTheService) {
    DaemonSession session;
    const std::size_t cap = std::size_t{64} << 20;
    std::string line = "{\"id\":1,\"method\":\"lifecycle/ping\",\"params\":\"";
    line.append(cap, 'x');
    line += "\"}\n";
    ASSERT_TRUE(session.send(line));
    ASSERT_TRUE(session.send(kPingLine));
    EXPECT_EQ(session.read_line(), R"({"id":null,"ok":false,"error":"request line exceeds 67108864 bytes"})");
    EXPECT_EQ(session.read_line(), kPongReply);
}

TEST(DaemonSession, WatchedScreensOfTwoProjectsNotifyRightAfterTheirUpdate) {
    TempDir dir;
    DaemonSession session;
    const std::string a = (dir / "a/screen.json").string(), b = (dir / "b/screen.json").string();
    const auto update = [&](const std::string& root, const std::string& path, const char* text) {
        session.send(request_line(1, "project/updateScreen", {{"root", root}, {"path", path}, {"text", text}}));
        return read_reply(session);
    };
    for (const auto& [root, path] : {std::pair{(dir / "a").string(), a}, std::pair{(dir / "b").string(), b}}) {
        EXPECT_EQ(update(root, path, kClean).at("result").at("changed"), true);
        session.send(request_line(2, "diagnostics/watch", {{"path", path}}));
        EXPECT_EQ(read_reply(session).at("result").at("diagnostics"), nlohmann::json::array());
    }
    for (int round = 0; round < 2; ++round) {
        for (const auto& [root, path] : {std::pair{(dir / "a").string(), a}, std::pair{(dir / "b").string(), b}}) {
            const char* text = round == 0 ? kUnknown : kClean;
            EXPECT_EQ(update(root, path, text).at("id"), 1);
            const nlohmann::json note = read_reply(session);
            EXPECT_EQ(note.at("method"), "diagnostics/notify");
            EXPECT_EQ(note.at("id"), nullptr);
            EXPECT_EQ(note.at("result").at("path"), path);
            EXPECT_EQ(note.at("result").at("diagnostics").size(), round == 0 ? 1u : 0u);
        }
    }
    // Same problems, moved: the update's reply and then nothing but the ping.
    update((dir / "a").string(), a, kUnknown);
    read_reply(session);  // its notification
    update((dir / "a").string(), a, kUnknownMoved);
    session.send(kPingLine);
    EXPECT_EQ(session.read_line(), kPongReply);
}

TEST(DaemonSession, PullFollowsFilesEditedOnDisk) {
    TempDir dir;
    const auto file = dir.write("scene.json", kClean);
    DaemonSession session;
    session.send(request_line(1, "diagnostics/watch", {{"path", file.string()}}));
    EXPECT_EQ(read_reply(session).at("result").at("diagnostics"), nlohmann::json::array());
    session.send(request_line(2, "diagnostics/pull", {{"path", file.string()}}));
    EXPECT_EQ(read_reply(session).at("result"), nlohmann::json::array());
    dir.write("scene.json", kUnknown);
    session.send(request_line(3, "diagnostics/pull", {{"path", file.string()}}));
    EXPECT_EQ(read_reply(session).at("result").size(), 1u);
    // A change on disk is no update: no notification for the watched file.
    session.send(kPingLine);
    EXPECT_EQ(session.read_line(), kPongReply);
}

TEST(DaemonSession, LinesAfterShutdownAreNeverRead) {
    DaemonSession session;
    session.send(std::string("{\"id\":9,\"method\":\"lifecycle/shutdown\"}\n") + kPingLine + kPingLine);
    EXPECT_EQ(session.read_line(), R"({"id":9,"ok":true,"result":{"shutdown":true}})");
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(session.rest_of_stdout(), "");
}

TEST(DaemonSession, AClosedStandardOutputEndsWithStatusOne) {
    DaemonSession session;
    session.send(kPingLine);
    EXPECT_EQ(session.read_line(), kPongReply);
    session.close_stdout();
    session.send(kPingLine);
    session.close_stdin();
    EXPECT_EQ(session.wait(), 1);
    EXPECT_NE(session.stderr_text().find("Error:"), std::string::npos) << session.stderr_text();
}

// compile/pack and compile/build whose output is a FIFO that nobody reads
// are answered at once, and the next request after them too.
TEST(DaemonSession, AnOutputWithoutAReaderNeverHoldsTheService) {
    TempDir dir;
    const std::string scene = dir.write("s.json", kClean).string();
    const auto fifo = dir / "pipe";
    const auto built = dir / "built";
    std::filesystem::create_directories(built);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((built / "bundle.qenb").c_str(), 0600), 0);
    const struct {
        const char* method;
        std::string output;
        std::filesystem::path fifo;
    } rows[] = {
        {"compile/pack", fifo.string(), fifo},
        {"compile/build", built.string(), built / "bundle.qenb"},
    };
    // Readers opened once a request is answered, and held until the end:
    // should the service wait on a FIFO after all, they let it go on, so
    // that the test fails instead of hanging.
    std::vector<int> late_readers;
    DaemonSession session;
    for (const auto& row : rows) {
        session.send(request_line(1, row.method, {{"scenes", {scene}}, {"output", row.output}}));
        session.send(kPingLine);
        EXPECT_EQ(read_reply(session),
                  (nlohmann::json{{"id", 1}, {"ok", false}, {"error", row.fifo.string() + ": no reader"}}))
            << row.method;
        EXPECT_EQ(session.read_line(), kPongReply) << row.method;
        late_readers.push_back(::open(row.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"built", "built/bundle.qenb", "pipe", "s.json"}));
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
    for (const int reader : late_readers) ::close(reader);
}

// compile/pack to a FIFO whose reader takes a few bytes now and then, so
// that no one wait lasts long, is given up once the whole output has taken
// longer than the service's patience: the reply says so, and the request
// queued behind it is answered.
TEST(DaemonSession, ASlowReaderNeverHoldsTheService) {
    TempDir dir;
    // A bundle of some 50 KB, which that reader would take some twelve seconds for.
    dir.write("noise.png", qenc::image::testing::noise_png(160));
    const std::string scene =
        dir.write("s.json", R"({"screen": "s", "w": 160, "h": 160, "objects": [{"type": "image", "x": 0, "y": 0,
            "w": 160, "h": 160, "image": "noise.png"}]})")
            .string();
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    std::atomic<bool> done{false};
    // A page a second: the pipe has room again well within the patience each time.
    std::thread slow([&] {
        char buf[4096];
        for (int tick = 0; !done; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (tick % 20 == 19) static_cast<void>(::read(reader, buf, sizeof buf));
        }
    });
    DaemonSession session;
    session.send(request_line(1, "compile/pack", {{"scenes", {scene}}, {"output", fifo.string()}}));
    session.send(kPingLine);
    EXPECT_EQ(read_reply(session), (nlohmann::json{{"id", 1},
                                                   {"ok", false},
                                                   {"error", fifo.string() + ": the reader did not take it all "
                                                                             "within 5 s"}}));
    EXPECT_EQ(session.read_line(), kPongReply);
    done = true;
    slow.join();
    ::close(reader);
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
}

// An output that is the service's own standard input, output or error, or
// the descriptor it streams bundles to, reached here through links to the
// service's /proc entries, is refused: nothing lands in the replies, the
// requests or the binary stream, and the next request is answered.
TEST(DaemonSession, AnOutputThatIsOneOfTheServicesOwnStreamsIsRefused) {
    TempDir dir;
    const std::string scene = dir.write("s.json", kClean).string();
    DaemonSession session(DaemonSession::Options{.extra_fds = {3}});
    const std::string own = "/proc/" + std::to_string(session.pid()) + "/fd/";
    const auto link_to = [&](const std::string& name, int fd) {
        const std::filesystem::path link = dir / name;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(own + std::to_string(fd), link);
        return link;
    };
    const struct {
        const char* method;
        std::filesystem::path output;  // what the request names
        std::filesystem::path refused;  // the file the message names
        const char* stream;
    } rows[] = {
        {"compile/pack", link_to("out", 1), dir / "out", "standard output"},
        {"compile/pack", link_to("in", 0), dir / "in", "standard input"},
        {"compile/pack", link_to("err", 2), dir / "err", "standard error"},
        {"compile/pack", link_to("three", 3), dir / "three", "binary stream descriptor 3"},
        {"compile/build", dir / "built", link_to("built/bundle.qenb", 1), "standard output"},
        // compile/build's output folder that is itself the stream, in the same words.
        {"compile/build", link_to("folder", 1), dir / "folder", "standard output"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.refused.string());
        session.send(request_line(1, row.method, {{"scenes", {scene}}, {"output", row.output.string()}}));
        session.send(kPingLine);
        EXPECT_EQ(read_reply(session),
                  (nlohmann::json{{"id", 1},
                                  {"ok", false},
                                  {"error", "output " + row.refused.string() + " is the service's own " + row.stream}}));
        EXPECT_EQ(session.read_line(), kPongReply);
    }
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(session.rest_of_stdout(), "");
    EXPECT_EQ(session.stderr_text(), "");
    EXPECT_FALSE(session.read_bytes(3, 1));
}

// Writing into the null device disturbs no stream: an output that is the
// null device is written even when a descriptor the service inherited is the
// null device too. A private node of the null device in the test's folder
// stands for the system's.
TEST(DaemonSession, TheNullDeviceIsNeverOneOfTheServicesOwnStreams) {
    TempDir dir;
    const std::filesystem::path null = dir / "null";
    if (const std::string why = qenc::test::make_memory_device(null, 3); !why.empty()) GTEST_SKIP() << why;
    const std::string scene = dir.write("s.json", kClean).string();
    DaemonSession session(DaemonSession::Options{.file_fds = {{3, null.string()}}});
    session.send(request_line(1, "compile/pack", {{"scenes", {scene}}, {"output", null.string()}}));
    const nlohmann::json reply = read_reply(session);
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
    EXPECT_EQ(session.stderr_text(), "");
}

// compile/build makes its output folder and missing parents inside the
// commit: one that fails removes the folders it made.
TEST(DaemonSession, AFailedBuildLeavesNoFolderItMade) {
    TempDir dir;
    const std::string scene = dir.write("s.json", kClean).string();
    DaemonSession session;
    // The folder below "new" has a name longer than any file system allows.
    const std::filesystem::path output = dir / "new" / "deeper" / std::string(300, 'n');
    session.send(request_line(1, "compile/build", {{"scenes", {scene}}, {"output", output.string()}}));
    const nlohmann::json reply = read_reply(session);
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
}

}  // namespace
}  // namespace qenc::cli
