// `qenc bundle` and `qenc compatibility` run as processes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "binary/verify.hpp"
#include "cli/process.hpp"
#include "json/json.hpp"
#include "support/member_files.hpp"

namespace qenc::cli::test {
namespace {

namespace fs = std::filesystem;
using qenc::test::Bytes;
using qenc::test::member_file;
using qenc::test::read_bytes;
using qenc::test::TempDir;

// Neither member is a scene, so no sidecar is needed. The "out" directory does not exist
// beforehand and has to be created by the command.
TEST(BundleProcess, PacksMembersAndPrintsNothingOnSuccess) {
    TempDir dir;
    const auto font = dir.write("ui.qfb", member_file(format::kFamilyQfb));
    const auto blob = dir.write("res.qrb", member_file(format::kFamilyQrb));
    const auto out = dir / "out" / "app.qenb";
    const auto r = qenc::test::run_qenc({"bundle", font.string(), blob.string(), "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const Bytes bytes = read_bytes(out);
    // Must stop the test on a shorter file, since the next line forms an iterator four bytes in.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QENB");
    const auto verified = binary::verify_bundle(out);
    ASSERT_TRUE(verified.has_value()) << verified.error().message;
    // The record is appended even when no scene is packed.
    EXPECT_EQ(verified->members.size(), 3u) << "the two members and the requirements record";
}

// The process prints the command's message on stderr with "Error: " in front and a newline after
// it, and exits with 1.
TEST(BundleProcess, BadMembersFailWithStatusOneAndWriteNothing) {
    TempDir dir;
    const auto tiny = dir.write("tiny.qsb", std::string_view("QSB"));
    Bytes wrong = member_file(format::kFamilyQsb);
    wrong[0] = 'X';
    const auto odd = dir.write("odd.bin", wrong);
    struct Row {
        fs::path member;
        std::string error;
    };
    const Row rows[] = {
        {tiny, "Error: tiny.qsb: too small for a container header\n"},
        {odd, "Error: odd.bin: unknown container magic 0x31425358\n"},
    };
    for (const auto& row : rows) {
        const auto out = dir / "app.qenb";
        const auto r = qenc::test::run_qenc({"bundle", row.member.string(), "-o", out.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, row.error);
        EXPECT_FALSE(fs::exists(out));
        // The two files are the members written above, so a leftover under whatever name would
        // raise the count.
        EXPECT_EQ(dir.listing().size(), 2u) << "no temporary file is left behind";
    }
}

TEST(BundleProcess, FileErrorsNameThePath) {
    TempDir dir;
    const auto blob = dir.write("res.qrb", member_file(format::kFamilyQrb));
    // A directory stands where one row wants its output. The entry inside it lets the listing
    // below show that its content survived as well.
    std::filesystem::create_directories(dir / "taken.qenb" / "inner");
    struct Row {
        std::vector<std::string> args;
        std::string error;
    };
    // Each row holds the arguments after "bundle". The third path goes through a regular file as
    // if it were a directory, which the system reports differently from a missing file.
    const Row rows[] = {
        {{(dir / "absent.qrb").string(), "-o", (dir / "a.qenb").string()},
         (dir / "absent.qrb").string() + ": No such file or directory"},
        {{dir.path().string(), "-o", (dir / "a.qenb").string()}, dir.path().string() + ": Is a directory"},
        {{(blob / "x.qrb").string(), "-o", (dir / "a.qenb").string()}, (blob / "x.qrb").string() + ": Not a directory"},
        {{blob.string(), "-o", (dir / "taken.qenb").string()}, (dir / "taken.qenb").string() + ": Is a directory"},
        // The member itself as the output: refused, the member kept.
        {{blob.string(), "-o", blob.string()}, "output " + blob.string() + " would replace the input " + blob.string()},
    };
    const Bytes before = read_bytes(blob);
    for (const Row& row : rows) {
        std::vector<std::string> args{"bundle"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const auto r = qenc::test::run_qenc(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, "Error: " + row.error + "\n");
        // The listing is compared in full after each row, so neither a partial bundle nor a
        // temporary file can go unnoticed.
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"res.qrb", "taken.qenb", "taken.qenb/inner"}));
    }
    EXPECT_EQ(read_bytes(blob), before);
}

TEST(CompatibilityProcess, PrintsOneCompactLine) {
    const auto r = qenc::test::run_qenc({"compatibility"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    // The first newline is also the last character, so the output is exactly one line. The check
    // for empty output has to come before, because back() needs at least one character.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    const auto doc = json::parse(r.out);
    ASSERT_TRUE(doc) << doc.error().message();
    // Parsing the line and printing it again compactly must give the same bytes, so stray spaces
    // or a different key order would fail.
    EXPECT_EQ(json::to_compact(*doc) + "\n", r.out);
}

}  // namespace
}  // namespace qenc::cli::test
