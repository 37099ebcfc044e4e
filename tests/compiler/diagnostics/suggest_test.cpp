#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"

namespace qenc::diagnostics {
namespace {

struct Row {
    std::string name;
    std::vector<std::string> candidates;
    std::optional<std::size_t> expected;  // index into candidates
};

TEST(SuggestClosestName, Table) {
    const Row rows[] = {
        // Empty name or an exact match: nothing, however close the others.
        {"", {"", "a", "label"}, std::nullopt},
        {"label", {"labe", "label", "labels"}, std::nullopt},
        {"x", {}, std::nullopt},
        // A swap costs 2: over the threshold of a short name, within that of a long one.
        {"lable", {"label", "slider"}, std::nullopt},
        {"imgae_fit", {"image_fit"}, 0},
        {"labl", {"label", "slider"}, 0},
        // Threshold 1 up to 6 characters, 2 from 7.
        {"abcdef", {"abcdxy"}, std::nullopt},
        {"abcdefg", {"abcdexy"}, 0},
        {"abcdefg", {"abcdexyz"}, std::nullopt},
        // Length prefilter: a long gap is skipped even for a prefix.
        {"abcdefg", {"abcdefghij"}, std::nullopt},
        {"abcdefg", {"abcde"}, 0},
        // Ties between different names are ambiguous; duplicates are not.
        {"sliderr", {"slider", "sliders"}, std::nullopt},
        {"sliderr", {"slider", "slider", "sliders2"}, 0},
        {"abcdefg", {"abcdexy", "abcdeyx", "abcdefx"}, 2},
        {"abcdefg", {"abcdefx", "abcdexy", "abcdeyx"}, 0},
        {"abcdefg", {"abcdefx", "abcdefy"}, std::nullopt},
        // Case matters.
        {"Label", {"label"}, 0},
        {"LABEL", {"label"}, std::nullopt},
        // Empty candidate for a one-character name.
        {"a", {""}, 0},
        {"ab", {""}, std::nullopt},
        // Characters, not bytes.
        {"grün", {"grun"}, 0},
        {"grüün", {"grun"}, std::nullopt},
        {"日本語", {"日本"}, 0},
        {"ab", {"日本語"}, std::nullopt},
        // Malformed bytes count one each and match only themselves.
        {"ab\xff", {"ab"}, 0},
        {"a\xffz", {"a\xfez", "a\xffy"}, std::nullopt},
        {"a\xffz", {"a\xfe", "a\xffy"}, 1},
    };
    for (const auto& row : rows) {
        const std::string* got = suggest_closest_name(row.name, row.candidates);
        if (row.expected) {
            EXPECT_EQ(got, &row.candidates[*row.expected]) << "name " << row.name;
        } else {
            EXPECT_EQ(got, nullptr) << "name " << row.name << " got " << *got;
        }
    }
}

TEST(SuggestClosestName, StringViewCandidates) {
    const std::vector<std::string_view> candidates = {"slider", "label", "arc"};
    EXPECT_EQ(suggest_closest_name("labl", candidates), &candidates[1]);
    EXPECT_EQ(suggest_closest_name("arc", candidates), nullptr);
}

}  // namespace
}  // namespace qenc::diagnostics
