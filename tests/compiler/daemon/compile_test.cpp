// compile/pack in both modes, compile/build, and how a bundle is handed
// back: Base64 in the reply or raw bytes on an inherited descriptor.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon/agent/api.hpp"
#include "binary/verify.hpp"
#include "compiler/daemon/bundle_scenes.hpp"
#include "core/crc32.hpp"
#include "core/files.hpp"
#include "daemon/service/compile.hpp"
#include "daemon/service/deliver.hpp"
#include "format/spec.hpp"
#include "requirements/requirements.hpp"
#include "scene/link/link.hpp"
#include "support/child_process.hpp"
#include "support/member_files.hpp"

namespace qenc::daemon {
namespace {

using testing::Answer;
using testing::BundleScenes;
using testing::call;
using testing::keys;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Drives the service's compile methods and the bundle delivery beneath them. The delivery tests
// run deliver_binary and put_delivery on real pipes; the service tests send a request through call
// and compare the reply with a bundle the fixture compiles itself, byte for byte. StreamTargets is
// the state they share: inherited lists the descriptors a bundle may go to, and spoiled those that
// took part of one and then failed. A test fills inherited before the request, and starts a reader
// thread first when the bundle may exceed the pipe's buffer, because delivery waits for room once
// it has begun.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A pipe whose ends close with the test.
struct Pipe {
    // A value of -1 means closed or never opened, and the closing code skips it.
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps both ends out of programs started by other tests; a stray copy of
        // the read end would keep a write from failing after close_read.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        close_read();
        if (write >= 0) ::close(write);
    }
    // Resetting to -1 lets the destructor call this again without closing a number that may by
    // then belong to another file.
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    // Collects up to n bytes, looping because a pipe hands out data in pieces. An error or end of
    // file gives a shorter result, which then fails the caller's comparison. Ask for no more than
    // will be written: this object holds the write end open, so a blocking read past the last byte
    // waits instead of seeing end of file.
    Bytes drain(std::size_t n) const {
        Bytes out(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(read, out.data() + got, n - got);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    }
};

// Writing to a pipe with no reader raises SIGPIPE, which by default ends the process. Ignored, it
// leaves write to fail with EPIPE, the case that the delivery tests need to see.
class IgnoreSigpipe : public ::testing::Environment {
public:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};
// The initializer runs before main, so the environment is registered in time for SetUp to run
// ahead of the first test. GoogleTest owns the object and deletes it.
const auto* const kSigpipe = ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

TEST(Base64, EncodesTheStandardAlphabetPadded) {
    const struct {
        // The rows cover inputs of each length modulo three, hence two, one or no padding signs.
        // The last one reaches the two symbols of the alphabet: fb ff bf splits into the six-bit
        // values 62, 63, 62, 63, which is +/+/.
        std::string_view in, out;
    } rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& row : rows) EXPECT_EQ(base64_encode(bytes_of(row.in)), row.out) << row.in;
}

TEST(DeliverBinary, StreamsOnlyWhenAskedToAnInheritedDescriptor) {
    Pipe pipe;
    const Bytes bundle = bytes_of("bundle bytes");
    const std::string base64 = base64_encode(bundle);
    // Held in 64 bits so that the rows can add or subtract 2^32. With a write end of 4, for
    // example, 4294967300 and -4294967292 both have 4 in their low 32 bits.
    const std::int64_t fd = pipe.write;
    const struct {
        nlohmann::json params;
        bool streamed;
    } rows[] = {
        {nullptr, false},
        {{{"streamBinary", "true"}, {"streamBinaryFd", fd}}, false},
        {{{"streamBinary", 1}, {"streamBinaryFd", fd}}, false},
        {{{"streamBinary", false}, {"streamBinaryFd", fd}}, false},
        {{{"streamBinary", true}, {"streamBinaryFd", fd}}, true},
        // The low 32 bits name the descriptor.
        {{{"streamBinary", true}, {"streamBinaryFd", (std::int64_t{1} << 32) + fd}}, true},
        {{{"streamBinary", true}, {"streamBinaryFd", -(std::int64_t{1} << 32) + fd}}, true},
        // Not an integer, or too wide for a signed 64-bit number: the default 3.
        {{{"streamBinary", true}, {"streamBinaryFd", 2.5}}, false},
        {{{"streamBinary", true}, {"streamBinaryFd", std::uint64_t{1} << 63}}, false},
        // The protocol's own streams and numbers not inherited.
        {{{"streamBinary", true}, {"streamBinaryFd", 1}}, false},
        {{{"streamBinary", true}, {"streamBinaryFd", 2}}, false},
        {{{"streamBinary", true}, {"streamBinaryFd", -1}}, false},
        {{{"streamBinary", true}, {"streamBinaryFd", fd + 100}}, false},
    };
    for (const auto& row : rows) {
        // Fresh for each row, so that no row sees a descriptor spoiled by an earlier one.
        StreamTargets streams;
        streams.inherited = {pipe.write};
        const BinaryDelivery delivery = deliver_binary(bundle, row.params, streams);
        nlohmann::json keys = nlohmann::json::object();
        put_delivery(keys, delivery);
        if (row.streamed) {
            // The three members are present in both outcomes, with null for what does not apply,
            // so a client can read them without first testing for the key.
            EXPECT_EQ(keys, (nlohmann::json{{"binary", true}, {"binaryLength", bundle.size()}, {"bundleBase64", nullptr}}))
                << row.params;
            // The 12 bytes fit in the pipe's buffer, so writing and then reading on one thread
            // cannot block. Draining also leaves the pipe empty for the next row.
            EXPECT_EQ(pipe.drain(bundle.size()), bundle);
        } else {
            EXPECT_EQ(keys, (nlohmann::json{{"binary", nullptr}, {"binaryLength", nullptr}, {"bundleBase64", base64}}))
                << row.params;
        }
    }
}

TEST(DeliverBinary, ARefusedFirstWriteFallsBackWithNothingStray) {
    StreamTargets streams;
    // With no streamBinaryFd the default descriptor 3 is used, as the row with 2.5 above also
    // assumes.
    const nlohmann::json params = {{"streamBinary", true}};
    {
        // Reader gone: nothing is written.
        Pipe pipe;
        ASSERT_EQ(::dup2(pipe.write, 3), 3);
        streams.inherited = {3};
        pipe.close_read();
        const BinaryDelivery delivery = deliver_binary(bytes_of("abc"), params, streams);
        // The length counts bytes that went out, even when delivery failed. Zero together with
        // streamed false means that the Base64 text alone carries the bundle.
        EXPECT_FALSE(delivery.streamed);
        EXPECT_EQ(delivery.length, 0u);
        EXPECT_EQ(delivery.base64, "YWJj");
        ::close(3);
    }
    {
        // A full non-blocking pipe refuses the first byte: no waiting.
        Pipe pipe;
        // Needed for the filling loop too: on a blocking pipe its last write would wait forever,
        // as nobody reads.
        ASSERT_EQ(::fcntl(pipe.write, F_SETFL, O_NONBLOCK), 0);
        const Bytes fill(1 << 20, 0x55);
        // A large non-blocking write may be accepted in part, so the loop goes on until a write
        // fails, and from then on there is no room for even one byte.
        while (::write(pipe.write, fill.data(), fill.size()) > 0) {
        }
        streams.inherited = {pipe.write};
        const BinaryDelivery delivery = deliver_binary(bytes_of("abc"), {{"streamBinary", true}, {"streamBinaryFd", pipe.write}}, streams);
        EXPECT_FALSE(delivery.streamed);
        EXPECT_EQ(delivery.length, 0u);
        EXPECT_TRUE(streams.spoiled.empty()) << "no byte went out, so the descriptor may be tried again";
    }
}

TEST(DeliverBinary, OnceStartedABundleIsFinishedOrItsStrayBytesAreReported) {
    const Bytes bundle(1 << 20, 0xA5);  // far beyond a pipe's buffer
    {
        // A non-blocking pipe that fills up part-way is waited for.
        Pipe pipe;
        ASSERT_EQ(::fcntl(pipe.write, F_SETFL, O_NONBLOCK), 0);
        StreamTargets streams;
        streams.inherited = {pipe.write};
        Bytes received;
        // Must be running before the delivery starts, since one thread could not both wait for
        // room and make it. The main thread looks at received only after the join, so the two
        // never touch it at once.
        std::thread reader([&] { received = pipe.drain(bundle.size()); });
        const BinaryDelivery delivery =
            deliver_binary(bundle, {{"streamBinary", true}, {"streamBinaryFd", pipe.write}}, streams);
        reader.join();
        EXPECT_TRUE(delivery.streamed);
        EXPECT_EQ(delivery.length, bundle.size());
        EXPECT_EQ(received, bundle);
    }
    {
        // The reader takes part and leaves: the rest comes as Base64, the
        // stray count is reported, and the descriptor gets nothing more in
        // this request.
        Pipe pipe;
        StreamTargets streams;
        streams.inherited = {pipe.write};
        const nlohmann::json params = {{"streamBinary", true}, {"streamBinaryFd", pipe.write}};
        // Takes 4096 bytes and closes the read end, which makes a later or waiting write fail. It
        // changes the Pipe itself, so the main thread leaves the read end alone until the join.
        std::thread reader([&] {
            pipe.drain(4096);
            pipe.close_read();
        });
        const BinaryDelivery delivery = deliver_binary(bundle, params, streams);
        reader.join();
        EXPECT_FALSE(delivery.streamed);
        // The reader took 4096 bytes, so at least that many went out. The count may be higher,
        // because bytes left in the pipe's buffer when the reader closed it were written as well.
        EXPECT_GE(delivery.length, 4096u);
        EXPECT_LT(delivery.length, bundle.size());
        // The text holds the whole bundle from its first byte, not just what follows the stray
        // bytes, so a client drops what it read from the pipe and uses this alone.
        EXPECT_EQ(delivery.base64, base64_encode(bundle));
        nlohmann::json keys = nlohmann::json::object();
        put_delivery(keys, delivery);
        // False differs from null here: null means that no byte was sent, false that binaryLength
        // stray bytes were sent before the failure.
        EXPECT_EQ(keys["binary"], false);
        EXPECT_EQ(keys["binaryLength"], delivery.length);
        EXPECT_TRUE(streams.spoiled.contains(pipe.write));

        // Uses the same StreamTargets, where the descriptor is still inherited but now spoiled, so
        // it is not tried and the length stays 0.
        const BinaryDelivery next = deliver_binary(bytes_of("x"), params, streams);
        EXPECT_EQ(next.length, 0u);
        EXPECT_EQ(next.base64, "eA==");
    }
}

TEST(DeliverBinary, TheServiceForgetsSpoiledDescriptorsAtTheNextRequest) {
    QenService service;
    service.streams.spoiled = {7};
    // A ping delivers no bundle, so the set is emptied for requests that have nothing to do with
    // compiling too.
    call(service, "lifecycle/ping", nullptr);
    EXPECT_TRUE(service.streams.spoiled.empty());
}

class CompilePackTest : public ::testing::Test {
protected:
    BundleScenes scenes_;
    QenService service_;

    // Builds the reference bundle with the settings that the service must use when a request names
    // none: the host profile in Rgb565 and default pack options. The tests compare bytes, so a
    // changed default in the service has to be matched here.
    scene::PackResult compile(const std::vector<fs::path>& paths) const {
        return scene::compile_scene_files_with_components_deployable_opts(
            paths, std::nullopt, profile::Profile::default_host(profile::PixelFormat::Rgb565), scene::PackOptions{});
    }
};

TEST_F(CompilePackTest, ParameterErrors) {
    const fs::path a = scenes_.scene("a.json", testing::kLabelAndImage);
    // The presence of a scenes key, even a null one, selects compiling; without it the request is
    // taken as a list of members. Members are read one by one, so a missing a.qsb is reported
    // before the 5 behind it is noticed, while a leading 5 is reported at once. Pixel format names
    // are matched by case.
    const struct {
        nlohmann::json params;
        std::string error;
    } rows[] = {
        {nullptr, "missing field: members"},
        {nlohmann::json::object(), "missing field: members"},
        {{{"members", "a.qsb"}}, "missing field: members"},
        {{{"members", {"a.qsb", 5}}}, "a.qsb: No such file or directory"},
        {{{"members", {5, "a.qsb"}}}, "missing field: members[]"},
        {{{"scenes", nullptr}}, "missing field: scenes"},
        {{{"scenes", a.string()}}, "missing field: scenes"},
        {{{"scenes", {a.string(), 5}}}, "missing field: scenes[]"},
        {{{"scenes", {a.string()}}, {"pixelFormat", "RGB565"}},
         "unsupported pixel format: \"RGB565\"; expected rgb565, rgb888 or argb8888"},
    };
    for (const auto& row : rows) {
        const Answer answer = call(service_, "compile/pack", row.params);
        EXPECT_FALSE(answer.ok) << row.params;
        EXPECT_EQ(answer.error, row.error) << row.params;
    }
}

TEST_F(CompilePackTest, CompiledBundleComesBackWithItsDescription) {
    const fs::path a = scenes_.scene("a.json", testing::kLabelAndImage, "first");
    const fs::path b = scenes_.scene("b.json", testing::kLabelAndImage, "second");
    const fs::path out = scenes_.dir() / "out.qenb";
    const Answer answer =
        call(service_, "compile/pack", {{"scenes", {a.string(), b.string()}}, {"output", out.string()}});
    ASSERT_TRUE(answer.ok) << answer.error;
    const auto expected = compile({a, b});
    ASSERT_TRUE(expected);
    // nlohmann::json keeps object keys sorted, so the expected names are in alphabetical order
    // whatever order the service adds them in.
    EXPECT_EQ(keys(answer.result), (std::vector<std::string>{"apiJson", "binary", "binaryLength", "bundleBase64",
                                                             "diagnostics", "sceneCount"}));
    EXPECT_EQ(answer.result["bundleBase64"], base64_encode(expected->bundle));
    EXPECT_EQ(answer.result["binary"], nullptr);
    EXPECT_EQ(answer.result["binaryLength"], nullptr);
    EXPECT_EQ(answer.result["sceneCount"], 2);
    // The labels have no colour: the compile's warnings come back.
    EXPECT_EQ(answer.result["diagnostics"], diagnostics::to_value(expected->warnings));
    // One warning for each of the two labels. The comparison above would also hold for two empty
    // lists, which this rules out.
    ASSERT_EQ(answer.result["diagnostics"].size(), 2u);
    EXPECT_EQ(answer.result["apiJson"], agent::bundle_api_document(expected->outputs, expected->bundle));
    // The file gets the raw bundle, and the reply still carries it as Base64.
    EXPECT_EQ(qenc::test::read_bytes(out), expected->bundle);
}

TEST_F(CompilePackTest, StreamedBundleGoesToTheDescriptorOnly) {
    const fs::path a = scenes_.scene("a.json", testing::kLabelAndImage);
    const auto expected = compile({a});
    ASSERT_TRUE(expected);
    Pipe pipe;
    service_.streams.inherited = {pipe.write};
    Bytes received;
    std::thread reader([&] { received = pipe.drain(expected->bundle.size()); });
    const Answer answer = call(service_, "compile/pack",
                               {{"scenes", {a.string()}}, {"streamBinary", true}, {"streamBinaryFd", pipe.write}});
    // Joined before the first assertion: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    reader.join();
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.result["binary"], true);
    EXPECT_EQ(answer.result["binaryLength"], expected->bundle.size());
    EXPECT_EQ(answer.result["bundleBase64"], nullptr);
    EXPECT_EQ(received, expected->bundle);
}

TEST_F(CompilePackTest, SceneProblemsAreAnOkReplyAndNothingIsWritten) {
    // A scene that compiles stands beside the bad one, to show that a single bad scene holds back
    // the whole bundle.
    const fs::path good = scenes_.scene("a.json", testing::kLabelAndImage);
    const fs::path bad = scenes_.scene("b.json", testing::kUnknownWidget);
    const fs::path out = scenes_.dir() / "out.qenb";
    Pipe pipe;
    service_.streams.inherited = {pipe.write};
    const Answer answer = call(service_, "compile/pack",
                               {{"scenes", {good.string(), bad.string()}},
                                {"output", out.string()},
                                {"streamBinary", true},
                                {"streamBinaryFd", pipe.write}});
    // Faults in a scene's content are reported as diagnostics in a normal reply. Error replies are
    // for requests that cannot be carried out, such as wrong parameters.
    ASSERT_TRUE(answer.ok) << answer.error;
    // The apiJson member is left out altogether, while the delivery members stay and are null.
    EXPECT_EQ(keys(answer.result),
              (std::vector<std::string>{"binary", "binaryLength", "bundleBase64", "diagnostics", "sceneCount"}));
    EXPECT_EQ(answer.result["bundleBase64"], nullptr);
    EXPECT_EQ(answer.result["binary"], nullptr);
    EXPECT_EQ(answer.result["sceneCount"], 2);
    ASSERT_FALSE(answer.result["diagnostics"].empty());
    EXPECT_EQ(answer.result["diagnostics"][0]["severity"], "error");
    EXPECT_FALSE(fs::exists(out));
    // The write end is still open, so a blocking read on the empty pipe would hang. Non-blocking,
    // it returns -1 when there is nothing, and 1 if a byte had been streamed.
    ASSERT_EQ(::fcntl(pipe.read, F_SETFL, O_NONBLOCK), 0);
    char byte;
    EXPECT_EQ(::read(pipe.read, &byte, 1), -1) << "nothing may be streamed";
}

TEST_F(CompilePackTest, OutputsNeverReplaceInputsNorMakeFolders) {
    const fs::path a = scenes_.scene("a.json", testing::kLabelAndImage);
    const std::string source = scenes_.text(testing::kLabelAndImage);
    const Bytes png = qenc::test::read_bytes(scenes_.dir() / "pic.png");
    // An empty error means that only the refusal is checked, not its words. The last row names the
    // image, which the request does not list: files that a scene refers to count as inputs as
    // well.
    const struct {
        fs::path output;
        std::string error;
    } rows[] = {
        {scenes_.dir() / "missing/out.qenb",
         files::display_path(scenes_.dir() / "missing/out.qenb") + ": No such file or directory"},
        {scenes_.dir() / "a.json/out.qenb", files::display_path(scenes_.dir() / "a.json/out.qenb") + ": Not a directory"},
        {a, ""},
        {scenes_.dir() / "pic.png", ""},
    };
    // One pipe serves all the rows and is looked at once after the loop, so a byte sent by any of
    // them would show.
    Pipe pipe;
    service_.streams.inherited = {pipe.write};
    for (const auto& row : rows) {
        const Answer answer = call(service_, "compile/pack",
                                   {{"scenes", {a.string()}},
                                    {"output", row.output.string()},
                                    {"streamBinary", true},
                                    {"streamBinaryFd", pipe.write}});
        EXPECT_FALSE(answer.ok) << row.output;
        if (!row.error.empty()) {
            EXPECT_EQ(answer.error, row.error);
        }
    }
    // Packing does not create the parent folder of its output, whereas compile/build creates the
    // folders it needs.
    EXPECT_FALSE(fs::exists(scenes_.dir() / "missing"));
    EXPECT_EQ(qenc::test::read_bytes(a), Bytes(source.begin(), source.end()));
    EXPECT_EQ(qenc::test::read_bytes(scenes_.dir() / "pic.png"), png);
    ASSERT_EQ(::fcntl(pipe.read, F_SETFL, O_NONBLOCK), 0);
    char byte;
    EXPECT_EQ(::read(pipe.read, &byte, 1), -1) << "a failed request delivers nothing";
}

class PackModeTest : public ::testing::Test {
protected:
    format::FormatSpec spec_ = format::FormatSpec::load_builtin();
    qenc::test::TempDir dir_;
    QenService service_;

    // The name must be one of the format's member_kind values, since the lookup's result is
    // dereferenced unchecked.
    std::uint16_t kind(std::string_view name) const {
        return static_cast<std::uint16_t>(*spec_.family(format::kFamilyBundle).enum_value("member_kind", name));
    }
    // Works only after a request whose output was out.qenb in dir_. If verification fails it
    // records the failure and returns an empty bundle, so the caller's check of the member count
    // stops the test before it indexes members.
    binary::VerifiedBundle verified(const nlohmann::json& result) const {
        const std::string text = result.at("bundleBase64").get<std::string>();
        // The reply's Base64 is checked against the writer's bytes below;
        // here the bundle itself is read back from the output file.
        auto bundle = binary::verify_bundle(dir_ / "out.qenb");
        EXPECT_TRUE(bundle) << (bundle ? "" : bundle.error().message);
        EXPECT_EQ(text, base64_encode(qenc::test::read_bytes(dir_ / "out.qenb")));
        return bundle ? *bundle : binary::VerifiedBundle{};
    }
};

TEST_F(PackModeTest, MembersAreNumberedWithinTheirKindAndNamedAfterTheirFiles) {
    // The two qsb files stand around the qrb file to show that numbering is per kind: the ids come
    // out as 0, 0 and 1, not 0, 1 and 2. All three files share the value 0x5150u, with which the
    // expected requirements member is built below.
    const fs::path s1 = dir_.write("one.qsb", qenc::test::member_file(format::kFamilyQsb, 0x5150u, 1));
    const fs::path blob = dir_.write("res.qrb", qenc::test::member_file(format::kFamilyQrb, 0x5150u, 2));
    const fs::path s2 = dir_.write("two.qsb", qenc::test::member_file(format::kFamilyQsb, 0x5150u, 3));
    const fs::path out = dir_ / "out.qenb";
    // Pack mode reads no compile settings and never streams.
    service_.streams.inherited = {3};
    const Answer answer = call(service_, "compile/pack",
                               {{"members", {s1.string(), blob.string(), s2.string()}},
                                {"output", out.string()},
                                {"streamBinary", true},
                                {"pixelFormat", "bad"}});
    ASSERT_TRUE(answer.ok) << answer.error;
    // No diagnostics and no stream members here, so a client cannot expect the same keys from both
    // modes of compile/pack.
    EXPECT_EQ(keys(answer.result), (std::vector<std::string>{"bundleBase64", "memberCount"}));
    EXPECT_EQ(answer.result["memberCount"], 3);
    const binary::VerifiedBundle bundle = verified(answer.result);
    const format::FormatFamily& family = spec_.family(format::kFamilyBundle);
    EXPECT_EQ(bundle.version_major, format::version_major(family.version));
    EXPECT_EQ(bundle.version_minor, format::version_minor(family.version));
    // The three given members keep their order, and the writer adds the requirements member after
    // them.
    ASSERT_EQ(bundle.members.size(), 4u);
    const struct {
        std::uint16_t kind, id;
        std::string_view name;
    } expected[] = {{kind("qsb"), 0, "one.qsb"}, {kind("qrb"), 0, "res.qrb"}, {kind("qsb"), 1, "two.qsb"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bundle.members[i].kind, expected[i].kind) << i;
        EXPECT_EQ(bundle.members[i].id, expected[i].id) << i;
        // The hash is taken over the file name without its folder, so a bundle does not depend on
        // where its members lay.
        EXPECT_EQ(bundle.members[i].name_hash, crc32::of(expected[i].name)) << i;
    }
    requirements::BundleRequirements needs;
    // Two, for the two qsb members; the other requirements keep their default values.
    needs.scene_count = 2;
    EXPECT_EQ(bundle.members[3].kind, kind("requirements"));
    EXPECT_EQ(bundle.members[3].data, *requirements::build_member(0x5150u, needs));
}

TEST_F(PackModeTest, AnEmptyListIsRefusedByTheBundleWriter) {
    // With no member there is no target profile for the requirements member.
    const Answer answer = call(service_, "compile/pack", {{"members", nlohmann::json::array()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "bundle requires at least one member");
}

TEST_F(PackModeTest, UnreadableOrUnknownMembersFailNamingThePath) {
    // One file stops after four bytes, the other has 64 bytes of a single letter; neither can be
    // taken as a member.
    const fs::path tiny = dir_.write("tiny.bin", std::string("QSB1"));
    const fs::path odd = dir_.write("odd.bin", std::string(64, 'Z'));
    const struct {
        fs::path path;
        std::string error;
    } rows[] = {
        {dir_ / "none.qsb", files::display_path(dir_ / "none.qsb") + ": No such file or directory"},
        {dir_.path(), files::display_path(dir_.path()) + ": Is a directory"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(call(service_, "compile/pack", {{"members", {row.path.string()}}}).error, row.error);
    }
    for (const fs::path& bad : {tiny, odd}) {
        const Answer answer = call(service_, "compile/pack", {{"members", {bad.string()}}});
        EXPECT_FALSE(answer.ok);
        // Only the path is looked for, so the rest of the message may be reworded freely.
        EXPECT_NE(answer.error.find(bad.string()), std::string::npos) << "the path as given: " << answer.error;
    }
}

TEST(CompileBuild, ParameterErrors) {
    QenService service;
    // There is no member mode in compile/build, so absent parameters are reported as missing
    // scenes. The last row has neither scenes nor a valid pixel format and gets the pixel format
    // error, which shows that this is checked first.
    const struct {
        nlohmann::json params;
        std::string error;
    } rows[] = {
        {nullptr, "missing field: scenes"},
        {{{"scenes", nullptr}}, "missing field: scenes"},
        {{{"scenes", "a.json"}}, "missing field: scenes"},
        {{{"scenes", {"a.json", 5}}}, "missing field: scenes[]"},
        {{{"pixelFormat", "x"}}, "unsupported pixel format: \"x\"; expected rgb565, rgb888 or argb8888"},
    };
    for (const auto& row : rows) EXPECT_EQ(call(service, "compile/build", row.params).error, row.error) << row.params;
}

TEST_F(CompilePackTest, BuildWritesTheBundleAndItsDescriptionTogether) {
    const fs::path a = scenes_.scene("a.json", testing::kLabelAndImage);
    const auto expected = compile({a});
    ASSERT_TRUE(expected);
    const nlohmann::json document = agent::bundle_api_document(expected->outputs, expected->bundle);

    // Without an output the build still compiles and describes the bundle; success is true and
    // files is empty.
    const Answer plain = call(service_, "compile/build", {{"scenes", {a.string()}}});
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.result, (nlohmann::json{{"apiJson", document},
                                            {"diagnostics", diagnostics::to_value(expected->warnings)},
                                            {"files", nlohmann::json::array()},
                                            {"sceneCount", 1},
                                            {"success", true}}));

    // Neither deep nor er exists yet: the output is a folder here, and the build creates the whole
    // chain.
    const fs::path out = scenes_.dir() / "deep/er/out";
    const Answer written = call(service_, "compile/build", {{"scenes", {a.string()}}, {"output", out.string()}});
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.result["files"], (nlohmann::json{files::display_path(out / "bundle.qenb"),
                                                        files::display_path(out / "bundle.api.json")}));
    EXPECT_EQ(qenc::test::read_bytes(out / "bundle.qenb"), expected->bundle);
    // The file holds the same document as the reply's apiJson, in the text form that
    // json_document_text gives it.
    EXPECT_EQ(qenc::test::read_bytes(out / "bundle.api.json"), bytes_of(agent::json_document_text(document)));

    // A file where the folder should be.
    const Answer blocked = call(service_, "compile/build", {{"scenes", {a.string()}}, {"output", a.string()}});
    EXPECT_FALSE(blocked.ok);
    // The message names the output itself, not the bundle.qenb that would have gone inside it.
    EXPECT_EQ(blocked.error, files::display_path(a) + ": Not a directory");
}

TEST_F(CompilePackTest, AFailedBuildWritesNothing) {
    const fs::path bad = scenes_.scene("bad.json", testing::kUnknownWidget);
    const fs::path out = scenes_.dir() / "out";
    // The second scene does not exist, so the two files fail for different reasons, and the first
    // failure must not keep the second from being reported.
    const Answer answer =
        call(service_, "compile/build", {{"scenes", {bad.string(), (scenes_.dir() / "none.json").string()}},
                                         {"output", out.string()}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(keys(answer.result), (std::vector<std::string>{"diagnostics", "files", "sceneCount", "success"}));
    EXPECT_EQ(answer.result["success"], false);
    EXPECT_EQ(answer.result["sceneCount"], 2);
    EXPECT_EQ(answer.result["files"], nlohmann::json::array());
    EXPECT_GE(answer.result["diagnostics"].size(), 2u) << "every file's problems are listed";
    // Not even the output folder is made, so folders are created only once the compile has
    // succeeded.
    EXPECT_FALSE(fs::exists(out));
}

TEST(CompileMethods, AFifoNeverHangsTheService) {
    qenc::test::TempDir dir;
    const fs::path fifo = dir / "pipe";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. If a
    // method lost its guard, this test would hang instead of failing an expectation.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QenService service;
    const Answer member = call(service, "compile/pack", {{"members", {fifo.string()}}});
    EXPECT_FALSE(member.ok);
    EXPECT_NE(member.error.find("not a regular file"), std::string::npos) << member.error;
    for (const std::string_view method : {"compile/pack", "compile/build"}) {
        // The same FIFO is an error reply when given as a member, but a diagnostic when given as a
        // scene, in line with how other unreadable scenes are reported.
        const Answer scene = call(service, method, {{"scenes", {fifo.string()}}});
        ASSERT_TRUE(scene.ok) << scene.error;
        EXPECT_EQ(scene.result["diagnostics"][0]["code"], "QENC-RS-IO") << method;
    }
    const Answer preview = call(service, "compile/preview", {{"path", fifo.string()}});
    ASSERT_TRUE(preview.ok) << preview.error;
    EXPECT_EQ(preview.result["diagnostics"][0]["code"], "QENC-RS-IO");
}

// The service started on a terminal (its standard input and output its
// controlling terminal, as editors that run tools through a pseudo-terminal
// do): the controlling terminal is one of its own streams, so an output
// naming it (/dev/tty) is refused and no bundle byte reaches the terminal.
// The terminal is a pseudo-terminal of a devpts of the test's own, in a
// child with mounts of its own; a private node of /dev/tty's device in the
// test's folder stands for the system's.
TEST_F(CompilePackTest, TheControllingTerminalIsOneOfTheServicesOwnStreams) {
    if (::geteuid() != 0) GTEST_SKIP() << "device nodes need root to make";
    qenc::test::TempDir dir;
    const fs::path tty = dir / "tty";
    // Device 5, 0 on Linux stands for the controlling terminal of whichever process opens it, so
    // this one node leads to the new terminal once the child has taken it.
    ASSERT_EQ(::mknod(tty.c_str(), S_IFCHR | 0666, ::makedev(5, 0)), 0);
    const fs::path pts = dir / "pts";
    fs::create_directories(pts);
    const fs::path scene = scenes_.scene("a.json", testing::kLabelAndImage);
    // The first function prepares the mounts and returns an empty string when ready, or else the
    // reason for skipping. The second does the work and sends its findings back as text, which the
    // parent compares.
    const auto r = qenc::test::in_own_mounts(
        [&]() -> std::string {
            // The newinstance option keeps this devpts apart from the system's, and ptmxmode is
            // given because the ptmx node of such a mount has no permissions by default.
            if (::mount("none", pts.c_str(), "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") != 0) {
                return "no devpts of its own: " + qenc::test::os_error_text(errno);
            }
            return {};
        },
        [&]() -> std::string {
            // Non-blocking, so that the read at the end returns at once when the terminal received
            // nothing.
            const int master = ::open((pts / "ptmx").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            int unlock = 0;
            int number = -1;
            // The other side of a new pseudo-terminal is locked until TIOCSPTLCK is given 0.
            // TIOCGPTN then yields its number, which is also its file name under pts.
            if (master < 0 || ::ioctl(master, TIOCSPTLCK, &unlock) != 0 || ::ioctl(master, TIOCGPTN, &number) != 0) {
                return "no pseudo-terminal";
            }
            // Only a session leader without a controlling terminal can acquire one, so this has to
            // come before TIOCSCTTY.
            if (::setsid() < 0) return "no session";
            const int terminal = ::open((pts / std::to_string(number)).c_str(), O_RDWR);
            if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) return "no controlling terminal";
            ::dup2(terminal, STDIN_FILENO);
            ::dup2(terminal, STDOUT_FILENO);
            // Made after the terminal has become standard input and output, so those are the
            // service's own streams from the start.
            QenService service;
            const testing::Answer answer =
                testing::call(service, "compile/pack", {{"scenes", {scene.string()}}, {"output", tty.string()}});
            char buf[4096];
            const ssize_t got = ::read(master, buf, sizeof buf);
            // The answer and the byte count travel in one string, so a refusal that still let
            // bytes through would not match. A read of -1, meaning no data, is shown as 0 bytes.
            return (answer.ok ? std::string("written") : answer.error) +
                   fmt::format("; the terminal got {} bytes", got > 0 ? got : 0);
        });
    if (!r.ready) GTEST_SKIP() << r.text;
    EXPECT_EQ(r.text, "output " + tty.string() + " is the service's own standard input; the terminal got 0 bytes");
}

}  // namespace
}  // namespace qenc::daemon
