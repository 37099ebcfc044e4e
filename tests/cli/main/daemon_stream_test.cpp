// Bundles from the live `qenc daemon` on an inherited descriptor: streamed
// bytes equal the Base64 bundle of the same request, only descriptors
// handed over at start ever receive them, and a reader that goes away
// part-way gets a reply that says how many bytes it was sent.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
using qenc::test::wait_until_full;

using qenc::test::kPingLine;
using qenc::test::kPongReply;
using qenc::test::read_reply;
using qenc::test::request_line;

// Drives a daemon process with JSON request lines and checks where the bytes of each bundle end
// up. Most tests first fetch the bundle inline as Base64 for reference, then repeat the request
// with streamBinary and compare the reply and the bytes on descriptor 3 with it. In a reply,
// binary is true for a bundle streamed whole, false for one cut off part-way and null when nothing
// was streamed; in the last two cases bundleBase64 carries the whole bundle. Replies are read in
// the order of the requests, so each one has to be consumed before the next can be checked.
nlohmann::json result_of(DaemonSession& session) {
    const nlohmann::json reply = read_reply(session);
    if (!reply.is_object()) return nullptr;
    EXPECT_EQ(reply.value("ok", false), true) << reply;
    return reply.value("result", nlohmann::json());
}

// The default nlohmann object keeps its keys sorted, so the result is alphabetical whatever order
// the daemon wrote them in. The expected lists have to be alphabetical too.
std::vector<std::string> keys_of(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Standard alphabet, padded; a malformed text fails the test.
std::string base64_decode(std::string_view text) {
    // A character's position in this string is its six-bit value, so the order of the letters
    // matters.
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) {
        ADD_FAILURE() << "Base64 length " << text.size();
        return {};
    }
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            // Padding may stand only in the last two places. In a text of 8 characters a first '='
            // at index 6 passes, while at index 5 the test 5 + 2 < 8 reports a failure.
            if (i + 2 < text.size()) ADD_FAILURE() << "padding inside Base64 text";
            break;
        }
        const std::size_t value = kAlphabet.find(text[i]);
        if (value == std::string_view::npos) {
            ADD_FAILURE() << "not Base64: " << text[i];
            return {};
        }
        // Old bits are shifted out at the top of the unsigned word and do no harm, since only the
        // low `held` bits are still to be written.
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        held += 6;
        // For "TWFu", T is 19 and W is 22, so after two characters bits is 1238 and held is 12.
        // Dropping held to 4 gives 1238 >> 4 = 77, the letter M, and the 4 low bits wait for the
        // next character. Bits left over when padding ends the loop are discarded.
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>(bits >> held & 0xFF));
        }
    }
    return out;
}

// Builds the scene text for a row of 8 by 8 rectangles placed 10 apart, so they do not touch. The
// screen is 100 wide and holds ten of them; the tests vary the count to get bundles of different
// sizes.
std::string rect_scene(std::string_view screen, int rects) {
    nlohmann::json objects = nlohmann::json::array();
    for (int i = 0; i < rects; ++i) {
        objects.push_back({{"type", "rect"}, {"x", i * 10}, {"y", 0}, {"w", 8}, {"h", 8}, {"bg_color", "#204080"}});
    }
    return nlohmann::json{{"screen", screen}, {"w", 100}, {"h", 40}, {"objects", objects}}.dump();
}

// A scene filled by a single noise picture, which gives a bundle large enough to overrun a pipe.
// The scene text names the picture by its path inside `dir`, so the object has to outlive every
// request that uses `text` or `file`. `dir` is declared first because the constructor writes into
// it before setting the other members.
struct NoiseScene {
    TempDir dir;
    std::filesystem::path file;
    std::string text;

    explicit NoiseScene(int side = 200) {
        const auto picture = dir.write("noise.png", image::testing::noise_png(static_cast<std::uint32_t>(side)));
        // The braces decide the JSON type: a list made up only of key and value pairs becomes an
        // object, and the extra pair of braces around the image makes "objects" an array of one.
        text = nlohmann::json{{"screen", "noise"},
                              {"w", side},
                              {"h", side},
                              {"objects",
                               {{{"type", "image"}, {"x", 0}, {"y", 0}, {"w", side}, {"h", side},
                                 {"image", picture.string()}}}}}
                   .dump();
        file = dir.write("noise.json", text);
    }
};

// Takes `params` by value, so a table row or a shared request object stays unchanged and can be
// sent again without the additions. A key present in both takes its value from `more`.
nlohmann::json with(nlohmann::json params, const nlohmann::json& more) {
    params.update(more);
    return params;
}

// Reads exactly `count` bytes from a descriptor the test holds.
std::string read_held(int fd, std::size_t count) {
    std::string bytes;
    char buf[4096];
    while (bytes.size() < count) {
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds apply to each wait, not to the whole read. A timeout ends the loop with a
        // short result, which fails the caller's comparison instead of hanging the test.
        if (::poll(&p, 1, 20000) <= 0) break;
        // Capping the read at what is still wanted leaves later bytes in the pipe. tear() counts
        // on this to know how much was drained.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - bytes.size()));
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Each row is sent twice, first inline and then streamed, and the two replies have to agree in
// everything but the way the bundle travels. The row's key list also pins that a streamed reply
// keeps every field, with null for the unused one.
TEST(DaemonStream, AStreamedBundleEqualsTheBase64OneOfTheSameRequest) {
    NoiseScene scene;
    const struct {
        const char* method;
        nlohmann::json params;
        std::vector<std::string> keys;
    } rows[] = {
        {"compile/preview",
         {{"text", scene.text}},
         {"apiJson", "binary", "binaryLength", "bundleBase64", "changed", "diagnostics", "stale"}},
        {"compile/pack",
         {{"scenes", nlohmann::json::array({scene.file.string()})}},
         {"apiJson", "binary", "binaryLength", "bundleBase64", "diagnostics", "sceneCount"}},
    };
    DaemonSession session(DaemonSession::Options{.extra_fds = {3}});
    for (const auto& row : rows) {
        session.send(request_line(1, row.method, row.params));
        const nlohmann::json inline_result = result_of(session);
        ASSERT_TRUE(inline_result.at("bundleBase64").is_string()) << row.method << ": " << inline_result.dump();
        EXPECT_EQ(inline_result.at("binary"), nullptr) << row.method;
        EXPECT_EQ(inline_result.at("binaryLength"), nullptr) << row.method;
        const std::string bundle = base64_decode(inline_result.at("bundleBase64").get<std::string>());
        // 64 KiB is the default capacity of a Linux pipe, so a larger bundle cannot sit in such a
        // pipe whole, and the comparison below covers more than one fill.
        ASSERT_GT(bundle.size(), std::size_t{64} << 10) << row.method;

        session.send(request_line(2, row.method, with(row.params, {{"streamBinary", true}})));
        const nlohmann::json streamed = result_of(session);
        EXPECT_EQ(keys_of(streamed), row.keys) << row.method;
        EXPECT_EQ(streamed.at("binary"), true) << row.method;
        // The announced length counts raw bundle bytes, not Base64 characters, and tells the
        // reader where this bundle ends.
        EXPECT_EQ(streamed.at("binaryLength"), bundle.size()) << row.method;
        EXPECT_EQ(streamed.at("bundleBase64"), nullptr) << row.method;
        EXPECT_EQ(streamed.at("apiJson"), inline_result.at("apiJson")) << row.method;
        const auto bytes = session.read_bytes(3, bundle.size());
        ASSERT_TRUE(bytes) << row.method;
        // Comparing inside EXPECT_TRUE keeps tens of kilobytes of binary data out of the failure
        // message.
        EXPECT_TRUE(*bytes == bundle) << row.method;
    }
    session.close_stdin();
    // The daemon has to be gone before the last read: then nothing more can be written, and a byte
    // found on the descriptor can only be one sent beyond the announced lengths.
    EXPECT_EQ(session.wait(), 0);
    EXPECT_FALSE(session.read_bytes(3, 1)) << "bytes on descriptor 3 that no reply announced";
}

TEST(DaemonStream, ADescriptorClosedBeforeTheRequestGetsThePlainFallback) {
    DaemonSession session(DaemonSession::Options{.extra_fds = {3}});
    // The test's end goes away before the request is sent, so not one byte can be delivered. The
    // reply then has null for binary, not false, which is kept for a bundle that had begun.
    session.close_extra(3);
    session.send(request_line(1, "compile/preview", {{"text", rect_scene("s", 3)}, {"streamBinary", true}}));
    const nlohmann::json result = result_of(session);
    EXPECT_EQ(result.at("binary"), nullptr);
    EXPECT_EQ(result.at("binaryLength"), nullptr);
    ASSERT_TRUE(result.at("bundleBase64").is_string()) << result.dump();
    EXPECT_FALSE(base64_decode(result.at("bundleBase64").get<std::string>()).empty());
    // The ping shows that the daemon survived writing to a descriptor nobody reads.
    session.send(kPingLine);
    EXPECT_EQ(session.read_line(), kPongReply);
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
}

// Sends `line`, whose first bundle is `bundle`, to a daemon streaming into
// the held pipe at 3; reads `taken` bytes of it and closes the pipe while the
// daemon waits in its write. Returns the bytes the daemon had written then.
std::size_t tear(DaemonSession& session, const std::string& line, const std::string& bundle, std::size_t taken) {
    const int reader = session.held_reader(3);
    // A small pipe, so the daemon waits in its write until the test has
    // read exactly what it wants and closes.
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 16 << 10);
    // F_SETPIPE_SZ returns the capacity really set, which the kernel may round up, or -1 on
    // failure. The bundle has to exceed that capacity plus the bytes read: with 8192 taken and
    // 16384 of capacity, more than 24576. A smaller one would be written completely, and there
    // would be nothing to tear.
    if (capacity <= 0 || bundle.size() <= taken + static_cast<std::size_t>(capacity)) {
        ADD_FAILURE() << "pipe of " << capacity << " bytes for a bundle of " << bundle.size();
        return 0;
    }
    session.send(line);
    EXPECT_TRUE(wait_until_full(reader, capacity));
    // `taken` has to be a multiple of the page size, as the callers' 8 KiB and 4 KiB are with 4
    // KiB pages. A pipe frees its room by whole pages, so a partly read page would leave the pipe
    // short of full and the sum returned below would be wrong.
    EXPECT_TRUE(read_held(reader, taken) == bundle.substr(0, taken));
    // Whole pages were read, so the daemon fills the pipe up again and then
    // waits: the bytes it has written are fixed when the reader goes.
    EXPECT_TRUE(wait_until_full(reader, capacity));
    session.close_held(3);
    // Everything written is either read already or still in the full pipe when it closes: 8192 +
    // 16384 = 24576 in the usual case.
    return taken + static_cast<std::size_t>(capacity);
}

// The inline bundle is fetched first because tear() needs its content and size. The torn reply
// then has to carry the exact count of bytes written along with the bundle.
TEST(DaemonStream, AReaderGoneMidBundleGetsTheBytesSentAndTheBase64Bundle) {
    NoiseScene scene;
    DaemonSession session(DaemonSession::Options{.held_fds = {3}});
    const nlohmann::json params{{"text", scene.text}};
    session.send(request_line(1, "compile/preview", params));
    const std::string bundle = base64_decode(result_of(session).at("bundleBase64").get<std::string>());

    const std::size_t sent = tear(session, request_line(2, "compile/preview", with(params, {{"streamBinary", true}})),
                                  bundle, 8 << 10);
    const nlohmann::json torn = result_of(session);
    EXPECT_EQ(torn.at("binary"), false);
    EXPECT_EQ(torn.at("binaryLength"), sent);
    ASSERT_TRUE(torn.at("bundleBase64").is_string()) << torn.dump();
    // The Base64 text holds the bundle from its first byte, not just the part that was not sent,
    // so a client can drop what it received.
    EXPECT_TRUE(base64_decode(torn.at("bundleBase64").get<std::string>()) == bundle);

    // The next request starts afresh: the descriptor refuses its first
    // byte, a plain fallback.
    session.send(request_line(3, "compile/preview", with(params, {{"streamBinary", true}})));
    const nlohmann::json next = result_of(session);
    EXPECT_EQ(next.at("binary"), nullptr);
    EXPECT_EQ(next.at("binaryLength"), nullptr);
    EXPECT_TRUE(next.at("bundleBase64").is_string());
    session.send(kPingLine);
    EXPECT_EQ(session.read_line(), kPongReply);
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
}

TEST(DaemonStream, AProjectPreviewTornAtItsFirstScreenAnswersEveryScreen) {
    NoiseScene scene;
    // The resolved path is used for the root and for every screen path, so they agree even where
    // the temporary directory is reached through a symbolic link.
    const std::string root = std::filesystem::canonical(scene.dir.path()).string();
    DaemonSession session(DaemonSession::Options{.held_fds = {3}});
    // "a" sorts first and carries the noise; "b" and "c" are small.
    const std::pair<std::string, std::string> screens[] = {
        {root + "/a.json", scene.text}, {root + "/b.json", rect_scene("b", 2)}, {root + "/c.json", rect_scene("c", 1)}};
    std::vector<std::string> bundles;
    // Previewing each text on its own gives the reference bundles, in the same order as the
    // entries checked below.
    for (const auto& [path, text] : screens) {
        session.send(request_line(1, "compile/preview", {{"text", text}, {"path", path}}));
        bundles.push_back(base64_decode(result_of(session).at("bundleBase64").get<std::string>()));
    }
    for (const auto& [path, text] : screens) {
        session.send(request_line(2, "project/updateScreen", {{"root", root}, {"path", path}, {"text", text}}));
        // Called for its check of "ok" and to take the reply off the stream; left unread, it would
        // be mistaken for the answer to the next request.
        result_of(session);
    }
    const std::size_t sent = tear(
        session, request_line(3, "compile/previewProject", {{"root", root}, {"streamBinary", true}}), bundles[0], 4 << 10);
    const nlohmann::json result = result_of(session);
    ASSERT_EQ(result.at("screens").size(), 3u) << result.dump();
    // The names come from each scene's "screen" field, not from the file, so a.json appears as
    // "noise".
    EXPECT_EQ(result.at("changed"), nlohmann::json({"noise", "b", "c"}));
    for (std::size_t i = 0; i < 3; ++i) {
        const nlohmann::json& entry = result.at("screens").at(i);
        // Only the first screen had begun when the reader left, so it alone reports false and a
        // count. The other two never got a byte out and report null, yet all three carry their own
        // bundle inline.
        EXPECT_EQ(entry.at("binary"), i == 0 ? nlohmann::json(false) : nlohmann::json(nullptr)) << i;
        EXPECT_EQ(entry.at("binaryLength"), i == 0 ? nlohmann::json(sent) : nlohmann::json(nullptr)) << i;
        ASSERT_TRUE(entry.at("bundleBase64").is_string()) << entry.dump();
        EXPECT_TRUE(base64_decode(entry.at("bundleBase64").get<std::string>()) == bundles[i]) << i;
    }
    session.send(kPingLine);
    EXPECT_EQ(session.read_line(), kPongReply);
}

// Sets a one-page pipe in non-blocking mode between two cases: a bundle already begun, where a
// full pipe has to be waited out, and one not begun, where a full pipe means the inline reply.
TEST(DaemonStream, ANonBlockingDescriptorIsWaitedForOnlyOnceABundleHasBegun) {
    const NoiseScene big, small(24);
    DaemonSession session(DaemonSession::Options{.held_fds = {3}, .held_nonblocking = true});
    const int reader = session.held_reader(3);
    // One page: the big bundle fills it many times over, and one small
    // bundle fills it so that a second one cannot begin.
    ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096) << std::strerror(errno);
    const auto bundle_of = [&](const NoiseScene& scene) {
        session.send(request_line(1, "compile/preview", {{"text", scene.text}}));
        return base64_decode(result_of(session).at("bundleBase64").get<std::string>());
    };
    const std::string big_bundle = bundle_of(big), small_bundle = bundle_of(small);
    // These bounds make the refusal below certain. A bundle of at most 4096 bytes fits the empty
    // pipe with nobody reading, and two of more than 2048 bytes never fit together: 2049 + 2049 =
    // 4098. On Linux a non-blocking pipe write of up to 4096 bytes goes in whole or not at all.
    ASSERT_GT(small_bundle.size(), 2048u);
    ASSERT_LE(small_bundle.size(), 4096u);
    const std::string big_streamed = request_line(2, "compile/preview", {{"text", big.text}, {"streamBinary", true}});
    const std::string small_streamed = request_line(3, "compile/preview", {{"text", small.text}, {"streamBinary", true}});

    // Begun, the bundle is finished however often the pipe fills.
    session.send(big_streamed);
    // The pipe has to be drained before the reply is read: the bundle is far larger than one page,
    // and the daemon cannot finish it while the test waits on stdout.
    EXPECT_TRUE(read_held(reader, big_bundle.size()) == big_bundle);
    nlohmann::json result = result_of(session);
    EXPECT_EQ(result.at("binary"), true);
    EXPECT_EQ(result.at("binaryLength"), big_bundle.size());

    session.send(small_streamed);
    EXPECT_EQ(result_of(session).at("binary"), true);
    // The pipe is full: the first byte is refused, the bundle comes inline.
    session.send(small_streamed);
    result = result_of(session);
    EXPECT_EQ(result.at("binary"), nullptr);
    EXPECT_EQ(result.at("binaryLength"), nullptr);
    ASSERT_TRUE(result.at("bundleBase64").is_string()) << result.dump();
    EXPECT_TRUE(base64_decode(result.at("bundleBase64").get<std::string>()) == small_bundle);
    // Only the first small bundle is on the descriptor; once read, the
    // next one streams again.
    EXPECT_TRUE(read_held(reader, small_bundle.size()) == small_bundle);
    session.send(small_streamed);
    EXPECT_EQ(result_of(session).at("binary"), true);
    EXPECT_TRUE(read_held(reader, small_bundle.size()) == small_bundle);
    int queued = -1;
    // FIONREAD gives the number of unread bytes in the pipe. Zero shows that the refused bundle
    // left no fragment behind.
    ASSERT_EQ(::ioctl(reader, FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 0);
}

TEST(DaemonStream, OnlyInheritedDescriptorsAboveTheStandardOnesReceiveBundles) {
    // Each row gives the descriptor asked for, whether the daemon inherits descriptor 3, and
    // whether the bundle is expected there. A fraction is cut off, so 3.5 reaches descriptor 3,
    // and the last row names no descriptor at all.
    const struct {
        nlohmann::json params;
        bool child_has_fd3;
        bool streamed;
    } rows[] = {
        {{{"streamBinaryFd", 0}}, true, false},
        {{{"streamBinaryFd", 1}}, true, false},
        {{{"streamBinaryFd", 2}}, true, false},
        {{{"streamBinaryFd", -1}}, true, false},
        {{{"streamBinaryFd", 9}}, true, false},
        // Low 32 bits: 1 and 3.
        {{{"streamBinaryFd", 4294967297LL}}, true, false},
        {{{"streamBinaryFd", 4294967299LL}}, true, true},
        {{{"streamBinaryFd", 3.5}}, true, true},
        // Descriptor 3 in the daemon is then one of its own, if any.
        {nlohmann::json::object(), false, false},
    };
    const std::string text = rect_scene("s", 3);
    for (const auto& row : rows) {
        DaemonSession::Options options;
        // Closing 9 in the child makes sure that the row asking for it names a descriptor the
        // daemon did not inherit.
        options.closed_fds = {9};
        if (row.child_has_fd3) {
            options.extra_fds = {3};
        } else {
            options.closed_fds.push_back(3);
        }
        DaemonSession session(options);
        session.send(request_line(1, "compile/preview", with(row.params, {{"text", text}, {"streamBinary", true}})));
        // Sent before the first reply is read, so the pong has to follow directly on the result.
        // Bundle bytes written to stdout, as the row for descriptor 1 asks, would break one of the
        // two lines.
        session.send(kPingLine);
        const nlohmann::json result = result_of(session);
        EXPECT_EQ(session.read_line(), kPongReply) << row.params.dump();
        if (row.streamed) {
            EXPECT_EQ(result.at("binary"), true) << row.params.dump();
            EXPECT_EQ(result.at("bundleBase64"), nullptr) << row.params.dump();
            ASSERT_TRUE(result.at("binaryLength").is_number()) << row.params.dump();
            EXPECT_TRUE(session.read_bytes(3, result.at("binaryLength").get<std::size_t>()));
        } else {
            EXPECT_EQ(result.at("binary"), nullptr) << row.params.dump();
            EXPECT_EQ(result.at("binaryLength"), nullptr) << row.params.dump();
            EXPECT_TRUE(result.at("bundleBase64").is_string()) << row.params.dump();
        }
        session.close_stdin();
        EXPECT_EQ(session.wait(), 0) << row.params.dump();
        // With the process ended, both standard outputs can be checked to their end: stray bundle
        // bytes on 1 or 2 would show up here.
        EXPECT_EQ(session.rest_of_stdout(), "") << row.params.dump();
        EXPECT_EQ(session.stderr_text(), "") << row.params.dump();
        if (row.child_has_fd3) {
            EXPECT_FALSE(session.read_bytes(3, 1)) << row.params.dump();
        }
    }
}

// All bundles share one descriptor with nothing between them, so a reader can split them only by
// taking each entry's binaryLength in the order of the reply. Reading them in any other order
// would compare the wrong bytes.
TEST(DaemonStream, AProjectPreviewStreamsEachScreenInEntryOrder) {
    TempDir dir;
    const std::string root = std::filesystem::canonical(dir.path()).string();
    // Different sizes, so a bundle read past its announced length shows.
    const std::pair<std::string, int> screens[] = {{"a", 1}, {"b", 4}, {"c", 2}};
    DaemonSession session(DaemonSession::Options{.extra_fds = {3}});
    std::vector<std::string> expected;
    for (const auto& [name, rects] : screens) {
        const std::string path = root + "/" + name + ".json";
        session.send(request_line(1, "compile/preview", {{"text", rect_scene(name, rects)}, {"path", path}}));
        expected.push_back(base64_decode(result_of(session).at("bundleBase64").get<std::string>()));
    }
    for (const auto& [name, rects] : screens) {
        session.send(request_line(2, "project/updateScreen",
                             {{"root", root}, {"path", root + "/" + name + ".json"}, {"text", rect_scene(name, rects)}}));
        // The stored text is new to the project, so every update has to report a change; the
        // project preview below then lists all three names.
        EXPECT_EQ(result_of(session).at("changed"), true);
    }
    session.send(request_line(3, "compile/previewProject", {{"root", root}, {"streamBinary", true}}));
    const nlohmann::json result = result_of(session);
    EXPECT_EQ(result.at("changed"), nlohmann::json({"a", "b", "c"}));
    ASSERT_EQ(result.at("screens").size(), 3u) << result.dump();
    for (std::size_t i = 0; i < 3; ++i) {
        const nlohmann::json& entry = result.at("screens").at(i);
        EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"apiJson", "binary", "binaryLength", "bundleBase64",
                                                             "diagnostics", "name", "path"}));
        EXPECT_EQ(entry.at("path"), root + "/" + screens[i].first + ".json");
        EXPECT_EQ(entry.at("binary"), true);
        EXPECT_EQ(entry.at("bundleBase64"), nullptr);
        EXPECT_EQ(entry.at("binaryLength"), expected[i].size()) << entry.at("path");
        const auto bytes = session.read_bytes(3, entry.at("binaryLength").get<std::size_t>());
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(*bytes == expected[i]) << entry.at("path");
    }
    session.close_stdin();
    EXPECT_EQ(session.wait(), 0);
    EXPECT_FALSE(session.read_bytes(3, 1));
}

// Builds into a nested folder that the test does not create, then packs the same scene through a
// second request to get the bytes the written file has to match.
TEST(DaemonStream, ABuildWritesTheBundleThenItsDescription) {
    NoiseScene scene;
    const std::filesystem::path out = scene.dir / "out/nested";
    DaemonSession session;
    session.send(request_line(1, "compile/build", {{"scenes", nlohmann::json::array({scene.file.string()})}, {"output", out.string()}}));
    const nlohmann::json result = result_of(session);
    EXPECT_EQ(result.at("success"), true) << result.dump();
    EXPECT_EQ(result.at("files"), nlohmann::json({(out / "bundle.qenb").string(), (out / "bundle.api.json").string()}));
    session.send(request_line(2, "compile/pack", {{"scenes", nlohmann::json::array({scene.file.string()})}}));
    const std::string bundle = base64_decode(result_of(session).at("bundleBase64").get<std::string>());

    std::ifstream file(out / "bundle.qenb", std::ios::binary);
    std::stringstream written;
    // If the file is missing, nothing is copied and `written` stays empty, so the comparison fails
    // without a separate check for opening it.
    written << file.rdbuf();
    EXPECT_TRUE(written.str() == bundle) << "bundle.qenb differs from the packed bundle";
    std::ifstream api(out / "bundle.api.json");
    ASSERT_TRUE(api.good());
    EXPECT_EQ(nlohmann::json::parse(api), result.at("apiJson"));
}

}  // namespace
}  // namespace qenc::cli
