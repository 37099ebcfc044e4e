// Text and list helpers of the drivers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/text_lists.hpp"

namespace qenc::cli {
namespace {

using nlohmann::json;

TEST(CliTextLists, LabelChars) {
    // Each character outside ASCII letters and digits becomes one underscore, counted by character
    // and not by byte: the two bytes of the first letter in the second row give one, and the nine
    // bytes of three Japanese characters give three. Splitting a literal after a hex escape stops
    // the following letters from being read as more hex digits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Main Menu", "main_menu"},
        {"\xc3\x9c" "ber", "_ber"},
        {"a_b-9", "a_b_9"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "___"},
        {"tab\there", "tab_here"},
        {"\xff" "x", "_x"},  // a malformed byte is one character
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(label_chars(name), label) << name;
}

TEST(CliTextLists, WarningsOnly) {
    using diagnostics::Diagnostic;
    // Built as a warning and then given another severity, so severity alone decides whether the
    // entry is selected.
    Diagnostic hint = Diagnostic::warning("H", "hint");
    hint.severity = diagnostics::Severity::Hint;
    Diagnostic info = Diagnostic::warning("I", "info");
    info.severity = diagnostics::Severity::Information;
    const std::vector<Diagnostic> list = {Diagnostic::error("E", "err"), Diagnostic::warning("W1", "first"), hint,
                                          info, Diagnostic::warning("W2", "second")};
    EXPECT_EQ(warning_messages(list), (std::vector<std::string>{"first", "second"}));
    const auto selected = warning_diagnostics(list);
    ASSERT_EQ(selected.size(), 2u);
    // The selection holds pointers into the list, in list order, so the list must outlive it.
    EXPECT_EQ(selected[0], &list[1]);
    EXPECT_EQ(selected[1], &list[4]);
    const std::vector<Diagnostic> hints_only = {hint};
    EXPECT_TRUE(warning_messages(hints_only).empty());
    EXPECT_TRUE(warning_diagnostics(hints_only).empty());
}

TEST(CliTextLists, PathsAndLines) {
    EXPECT_EQ(with_newline("a"), "a\n");
    // Empty text still gains its newline.
    EXPECT_EQ(with_newline(""), "\n");
    EXPECT_EQ(output_path("gen", "main.h"), std::filesystem::path("gen/main.h"));
    // An absolute name replaces the folder, as joining paths with std::filesystem does.
    EXPECT_EQ(output_path("gen", "/abs/main.h"), std::filesystem::path("/abs/main.h"));
}

TEST(CliTextLists, RemoveJpegCodecs) {
    // Names match in any case but only as a whole, so "jpeg_a9" and "jpg" stay, as do the number
    // and the null.
    json codecs = json::parse(R"(["qoi", "JPEG", "store", 5, "Jpeg_A8", "jpeg_a9", "jpg", null])");
    remove_jpeg_codecs(codecs);
    EXPECT_EQ(codecs, json::parse(R"(["qoi", "store", 5, "jpeg_a9", "jpg", null])"));
}

TEST(CliTextLists, DisableJpegOnCapabilityFacts) {
    const json defaults = json::parse(R"(["store", "qoi", "rle16", "rle16_a8", "rle32", "png", "anim_qoi"])");
    struct Case {
        json facts;
        json codecs;  // null: the call fails
    };
    // Facts that are an array or null must end up as an object holding the default codecs.
    const std::vector<Case> cases = {
        {json::parse(R"({"codecs": ["qoi", "JPEG", "store", 5]})"), json::parse(R"(["qoi", "store", 5])")},
        {json::parse(R"({"codecs": ["jpeg", "jpeg_a8"]})"), nullptr},
        {json::parse(R"({"codecs": []})"), defaults},
        {json::parse(R"({"codecs": "qoi"})"), defaults},
        {json::parse(R"({"other": 1})"), defaults},
        {json::parse(R"([1, 2])"), defaults},
        {json(), defaults},
    };
    // Copies the case, because the call rewrites the facts in place; "before" keeps the input for
    // failure messages.
    for (auto c : cases) {
        const json before = c.facts;
        const auto r = disable_jpeg_codecs(c.facts);
        if (c.codecs.is_null()) {
            ASSERT_FALSE(r.has_value()) << before;
            EXPECT_EQ(r.error().message,
                      "--disable-jpeg leaves no supported image codecs in this profile; declare the required "
                      "non-JPEG codecs or keep JPEG enabled");
            continue;
        }
        ASSERT_TRUE(r.has_value()) << before;
        EXPECT_EQ(c.facts["codecs"], c.codecs) << before;
    }
    // Adding the default codecs must not drop unrelated keys.
    json facts = json::parse(R"({"other": 1})");
    ASSERT_TRUE(disable_jpeg_codecs(facts).has_value());
    EXPECT_EQ(facts["other"], 1);
}

}  // namespace
}  // namespace qenc::cli
