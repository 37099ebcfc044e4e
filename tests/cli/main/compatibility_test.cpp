/*
 * Pins down the compatibility document that the CLI reports: the commit it names, its exact
 * serialized text and the JSON types of its values. The text comes from compatibility_text() and
 * the typed values from compatibility_contract(). Each is asserted to hold a value before it is
 * dereferenced, and its error message is printed if it does not.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "main/build_record.hpp"
#include "main/compatibility.hpp"

namespace qenc::cli {
namespace {

TEST(CompatibilityContract, BuildCommitComesFromTheBuildRecord) {
    const std::string_view commit = build_commit();
    ASSERT_EQ(commit.size(), 40u);
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string_view::npos) << commit;
    // The trailing newline makes the match reach the end of the record's line, so a longer value
    // that only starts with this commit fails.
    EXPECT_NE(build_record().find(std::string("QENC_BUILD_COMMIT=") + std::string(commit) + "\n"),
              std::string_view::npos);
}

TEST(CompatibilityContract, TextIsTheWholeDocumentOnOneCompactLine) {
    auto text = compatibility_text();
    ASSERT_TRUE(text.has_value()) << text.error().message;
    // Keys are sorted alphabetically at each level, and only the commit varies between builds.
    const std::string expected =
        "{\"build_commit\":\"" + std::string(build_commit()) +
        "\",\"compiler_features\":{\"image_policy_modes\":[\"auto\",\"speed\",\"size\"],"
        "\"jpeg_disable_constraint\":true},\"config\":{\"abi_version\":3,\"schema_version\":2},"
        "\"formats\":{\"qenb\":{\"major\":1,\"minor\":2},\"qenb_deployable\":{\"major\":1,\"minor\":4},"
        "\"qfb\":{\"major\":1,\"minor\":2},\"qmd\":{\"major\":1,\"minor\":2},\"qrb\":{\"major\":1,\"minor\":4},"
        "\"qsb\":{\"major\":2,\"minor\":7},\"qsr\":{\"major\":1,\"minor\":0}},\"qenc_version\":\"0.7.0\","
        "\"qmd_runtime_abi\":{\"major\":1,\"minor\":0},\"requirements_version\":2,\"schema_version\":1}\n";
    EXPECT_EQ(*text, expected);
}

TEST(CompatibilityContract, ValuesAreTypedAsDocumented) {
    auto contract = compatibility_contract();
    ASSERT_TRUE(contract.has_value()) << contract.error().message;
    EXPECT_EQ(contract->size(), 8u);
    EXPECT_EQ(contract->at("formats").size(), 7u);
    EXPECT_TRUE(contract->at("compiler_features").at("jpeg_disable_constraint").is_boolean());
    // nlohmann::json keeps signed and unsigned integers apart, so a value stored from a plain int
    // fails here although it prints the same.
    EXPECT_TRUE(contract->at("schema_version").is_number_unsigned());
    EXPECT_TRUE(contract->at("requirements_version").is_number_unsigned());
}

}  // namespace
}  // namespace qenc::cli
