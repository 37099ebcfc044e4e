// The read loop over two descriptors: one reply per line in order, the
// notifications right after their reply, the line cap, and how the loop
// ends.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>

#include <fmt/format.h>

#include "compiler/daemon/failing_service.hpp"
#include "daemon/service/loop.hpp"
#include "support/temp_dir.hpp"

namespace qenc::daemon {
namespace {

using qenc::test::TempDir;

// Runs the service's read loop over real descriptors and compares the exact bytes it writes.
// run_loop() puts the input in a temporary file, lets run_service_loop() read it to the end or to
// a shutdown, and returns the loop's result together with all its output as a LoopRun. The
// closed-output test sets up its own descriptors, because it needs a pipe with no reader. Since
// whole outputs are compared, an extra, missing or misplaced line fails as surely as a wrong one.
struct LoopRun {
    std::expected<void, LoopError> result;
    std::string output;
};

// Feeds `input` from a file and collects what the loop writes into another.
LoopRun run_loop(std::string_view input, QenService& service, const LoopOptions& options = {}) {
    TempDir dir;
    const auto in_path = dir.write("in", input);
    const int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The loop runs to its end inside this initializer, so the output file is complete before it
    // is opened again below.
    LoopRun run{run_service_loop(service, in, out, options), {}};
    ::close(in);
    ::close(out);
    // Opened anew because `out` is write-only; the new descriptor also starts at the beginning of
    // the file.
    const int back = ::open((dir / "out").c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    // Appends exactly the count read, so a zero byte in the output would be kept. A count of zero
    // or below ends the loop.
    for (ssize_t n; (n = ::read(back, buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<std::size_t>(n));
    ::close(back);
    return run;
}

// The reply to a ping sent without an id: the id is null, and the line break belongs to the reply.
constexpr const char* kPong = R"({"id":null,"ok":true,"result":{"status":"ok"}})"
                              "\n";

TEST(ServiceLoop, OneReplyPerLineInOrder) {
    QenService service;
    // Three cases in one input: a CR LF ending, an empty line, which is answered with a parse
    // error and not skipped, and a last line in array form that is handled although no line break
    // follows it.
    const auto run = run_loop("{\"method\":\"lifecycle/ping\"}\r\n\n[2,\"lifecycle/ping\"]", service);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.output, fmt::format("{}{}\n{}\n", kPong,
                                      R"({"id":null,"ok":false,"error":"EOF while parsing a value at line 1 column 0"})",
                                      R"({"id":2,"ok":true,"result":{"status":"ok"}})"));
}

TEST(ServiceLoop, EmptyInputWritesNothing) {
    QenService service;
    const auto run = run_loop("", service);
    EXPECT_TRUE(run.result.has_value());
    // No bytes at all is different from an empty line: there is no line to answer, so not even a
    // parse error is written.
    EXPECT_EQ(run.output, "");
}

TEST(ServiceLoop, NothingIsReadAfterShutdown) {
    QenService service;
    // Both later lines would produce output if they were read, a pong and a parse error, so the
    // single reply shows that the loop stopped.
    const auto run = run_loop("[1,\"lifecycle/shutdown\"]\n[2,\"lifecycle/ping\"]\nnot json\n", service);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.output, "{\"id\":1,\"ok\":true,\"result\":{\"shutdown\":true}}\n");
}

TEST(ServiceLoop, AnOverLongLineIsAnsweredAndTheLoopGoesOn) {
    const LoopOptions options{.max_line_bytes = 40};
    const std::string exact = R"({"method":"lifecycle/ping","id":1234567})";  // 40 bytes
    ASSERT_EQ(exact.size(), 40u);
    // One digit more than `exact`, so 41 bytes against a cap of 40.
    const std::string over = R"({"method":"lifecycle/ping","id":12345678})";
    const std::string refused = "{\"id\":null,\"ok\":false,\"error\":\"request line exceeds 40 bytes\"}\n";
    QenService service;
    // The cap leaves out the line ending: `exact` with CR LF is 42 bytes on the wire and still
    // passes. The longer line is tried before LF, before CR LF and at the end of the input, and
    // the good line after it shows that reading resumes at the right place.
    const auto run = run_loop(exact + "\r\n" + over + "\n" + over + "\r\n" + exact + "\n" + over, service, options);
    ASSERT_TRUE(run.result.has_value());
    const std::string pong = "{\"id\":1234567,\"ok\":true,\"result\":{\"status\":\"ok\"}}\n";
    EXPECT_EQ(run.output, pong + refused + refused + pong + refused);
}

TEST(ServiceLoop, ALineThatIsNotUtf8IsAnsweredAndTheLoopGoesOn) {
    const std::string refused = "{\"id\":null,\"ok\":false,\"error\":\"stream did not contain valid UTF-8\"}\n";
    const char* lines[] = {
        "\"\xFF\"",
        "\"\xC3\x28\"",      // a lead byte without its continuation
        "\"\xC0\xAF\"",      // an overlong form
        "\"\xED\xA0\x80\"",  // a surrogate
        "\xF0\x9F\x98",       // cut short by the end of the line
        // A request whose id is never read, with a CR LF line end.
        "{\"id\":3,\"method\":\"lifecycle/ping\",\"params\":\"\xFF\"}\r",
    };
    const std::string ping = "{\"method\":\"lifecycle/ping\"}\n";
    for (const char* line : lines) {
        QenService service;
        // A good request on each side of the bad line shows that the damage stays within that
        // line. The last case carries id 3 but is answered with a null id, as its bytes are
        // refused before the request is parsed.
        const auto run = run_loop(ping + line + "\n" + ping, service);
        ASSERT_TRUE(run.result.has_value()) << line;
        EXPECT_EQ(run.output, kPong + refused + kPong) << line;
    }
}

TEST(ServiceLoop, AMethodThatThrowsIsAnsweredAndTheLoopGoesOn) {
    test::FailingService service;
    service.failing_method = "lifecycle/ping";
    service.fail = [&service] {
        service.fail = nullptr;  // once
        throw std::bad_alloc();
    };
    const auto run = run_loop("[4,\"lifecycle/ping\"]\n[5,\"lifecycle/ping\"]\n", service);
    ASSERT_TRUE(run.result.has_value());
    // The failed request keeps its own id, 4, and the message names the method. The second ping
    // reaches the real handler and gets the usual reply.
    EXPECT_EQ(run.output,
              "{\"id\":4,\"ok\":false,\"error\":\"out of memory while handling lifecycle/ping\"}\n"
              "{\"id\":5,\"ok\":true,\"result\":{\"status\":\"ok\"}}\n");
}

TEST(ServiceLoop, AClosedOutputEndsTheLoop) {
    int pipe_fds[2];
    // The read end is closed before the loop starts, so the very first reply already fails to be
    // written.
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);
    TempDir dir;
    const auto in_path = dir.write("in", "{\"method\":\"lifecycle/ping\"}\n");
    const int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    QenService service;
    // SIGPIPE is ignored by the process that runs the loop, as qenc does.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const auto result = run_service_loop(service, in, pipe_fds[1]);
    ::signal(SIGPIPE, previous);
    ::close(in);
    ::close(pipe_fds[1]);
    ASSERT_FALSE(result.has_value());
    // The kind tells a failed write apart from other ways the loop can fail; the input here is a
    // readable file.
    EXPECT_EQ(result.error().kind, LoopErrorKind::Write);
}

TEST(ServiceLoop, NotificationsFollowTheirReply) {
    // A service whose next request queued two notifications.
    QenService service;
    // Queued before the loop starts, in the order in which they must come out.
    for (const char* uri : {"a", "b"}) {
        Response note;
        note.method = "diagnostics/notify";
        note.ok = true;
        note.result = json::Value::object();
        (*note.result)["uri"] = uri;
        service.notifications.push_back(note);
    }
    const auto run = run_loop("{\"method\":\"lifecycle/ping\"}\n{\"method\":\"lifecycle/ping\"}\n", service);
    ASSERT_TRUE(run.result.has_value());
    const std::string note = R"({"id":null,"method":"diagnostics/notify","ok":true,"result":{"uri":"X"}})"
                             "\n";
    std::string a = note, b = note;
    a.replace(a.find('X'), 1, "a");
    b.replace(b.find('X'), 1, "b");
    // Both notifications follow the first reply and none follows the second, so the loop empties
    // the queue once it has written it.
    EXPECT_EQ(run.output, kPong + a + b + kPong);
}

}  // namespace
}  // namespace qenc::daemon
