/*
 * Checks that the qenc executable answers --version with its release on standard output, and
 * rejects an unknown option with status 2 and a message on standard error only.
 */
#include <gtest/gtest.h>

#include "cli/process.hpp"

namespace qenc::test {
namespace {

TEST(Cli, VersionPrintsReleaseAndSucceeds) {
    auto r = run_qenc({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("0.7.0"), std::string::npos) << r.out;
}

TEST(Cli, UnknownOptionIsUsageError) {
    auto r = run_qenc({"--no-such-option"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace qenc::test
