/*
 * Assembles the build record at compile time from a version line, a commit key and the configured
 * commit, and hands it out as a view. The assertions tie the pieces to the declared version and
 * size, so a mismatch stops the build.
 */
#include "main/build_record.hpp"

#include <array>

#include "build_commit.hpp"

namespace qenc::cli {

namespace {

constexpr std::string_view kVersionLine = "QENC_VERSION=0.7.0\n";
constexpr std::string_view kCommitKey = "QENC_BUILD_COMMIT=";

static_assert(kVersionLine.substr(13, kVersion.size()) == kVersion,
              "the build record carries the release version");
static_assert(kBuildCommit.size() == 40, "the build commit must be 40 hexadecimal digits");
// 19 bytes of version line, 18 of key, 40 digits and the closing line feed make 78, so make_record
// fills the array exactly and leaves no terminating zero.
static_assert(kVersionLine.size() + kCommitKey.size() + kBuildCommit.size() + 1 == kBuildRecordSize);

constexpr std::array<char, kBuildRecordSize> make_record() {
    std::array<char, kBuildRecordSize> out{};
    std::size_t at = 0;
    for (const std::string_view part : {kVersionLine, kCommitKey, kBuildCommit, std::string_view("\n")})
        for (const char c : part) out[at++] = c;
    return out;
}

}  // namespace

// Constant-initialised, so the bytes sit in the section as they are.
[[gnu::section("__qen_build"), gnu::used]] constinit const std::array<char, kBuildRecordSize> kBuildRecord =
    make_record();

std::string_view build_record() noexcept { return {kBuildRecord.data(), kBuildRecord.size()}; }

void touch_build_record() noexcept {
    static_cast<void>(*static_cast<const volatile char*>(kBuildRecord.data()));
}

}  // namespace qenc::cli
