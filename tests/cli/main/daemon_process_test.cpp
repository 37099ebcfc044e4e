// `qenc daemon` as a process: requests on standard input, one reply line
// each on standard output (also for a malformed line), status 0 at the end
// of input or after shutdown.

#include <gtest/gtest.h>

#include <string>

#include "cli/process.hpp"

namespace qenc::cli {
namespace {

using qenc::test::run_qenc;

// Five lines go in and four replies come out, since the ping after the shutdown is not answered.
// The first request uses the array form, without params, and ends in a carriage return and
// newline. The empty line counts as malformed and gets an error with a null id.
TEST(DaemonProcess, AnswersEveryLineAndStopsAtShutdown) {
    const auto r = run_qenc({"daemon"}, "[1,\"lifecycle/ping\"]\r\n"
                                        "\n"
                                        "{\"id\":2,\"method\":\"format/get\"}\n"
                                        "{\"id\":3,\"method\":\"lifecycle/shutdown\"}\n"
                                        "{\"id\":4,\"method\":\"lifecycle/ping\"}\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"id\":1,\"ok\":true,\"result\":{\"status\":\"ok\"}}\n"
                     "{\"id\":null,\"ok\":false,\"error\":\"EOF while parsing a value at line 1 column 0\"}\n"
                     "{\"id\":2,\"ok\":true,\"result\":{\"families\":{\"qenb\":\"QENB\",\"qfb\":\"QFB1\",\"qrb\":"
                     "\"QRB1\",\"qsb\":\"QSB1\"},\"schemaVersion\":1}}\n"
                     "{\"id\":3,\"ok\":true,\"result\":{\"shutdown\":true}}\n");
    EXPECT_EQ(r.err, "");
}

// With no line to answer, nothing is printed, not even an error for the empty input.
TEST(DaemonProcess, EndOfInputEndsWithStatusZero) {
    const auto r = run_qenc({"daemon"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(DaemonProcess, ALineThatIsNotUtf8IsAnsweredLikeAnyMalformedLine) {
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte (80 to BF). The
    // ping after it shows that the service keeps reading.
    const auto r = run_qenc({"daemon"}, "[1,\"lifecycle/ping\"]\n\"\xC3\x28\"\n[2,\"lifecycle/ping\"]\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"id\":1,\"ok\":true,\"result\":{\"status\":\"ok\"}}\n"
                     "{\"id\":null,\"ok\":false,\"error\":\"stream did not contain valid UTF-8\"}\n"
                     "{\"id\":2,\"ok\":true,\"result\":{\"status\":\"ok\"}}\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace qenc::cli
