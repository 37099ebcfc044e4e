#pragma once
// Expected lint diagnostics, written the way the lint places them, for
// whole-list comparisons through their serialised form:
//
//     EXPECT_EQ(serialised(diagnose_scene_text(text, kFile)),
//               serialised({error("QENC-RS-X", "m").field(0, "w").range(0, 5, 0, 6).in_file()}));
//
// Ranges of one-line ASCII scenes are found in the test text by plain
// searches (`key_range`, `value_range`), not by the scanners under test.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "diagnostics/diagnostics.hpp"
#include "lint/lint.hpp"
#include "support/scene.hpp"

namespace qenc::project::lint_test {

inline constexpr std::string_view kFile = "scene.json";

class Expect {
public:
    Expect(std::string_view code, std::string_view message) { d_ = diagnostics::Diagnostic::error(code, message); }

    Expect& path(std::string_view path) {
        d_.path = std::string(path);
        return *this;
    }
    // Path "$.objects[{index}].{property}", that object index and property.
    Expect& field(std::uint32_t index, std::string_view property) {
        d_.path = fmt::format("$.objects[{}].{}", index, property);
        return object(index, property);
    }
    Expect& object(std::uint32_t index, std::string_view property) {
        d_.object_index = index;
        d_.property = std::string(property);
        return *this;
    }
    // A property without an object index: a place inside a component.
    Expect& property(std::string_view property) {
        d_.property = std::string(property);
        return *this;
    }
    Expect& range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
        d_.range = diagnostics::Range{{l1, c1}, {l2, c2}};
        return *this;
    }
    Expect& range(std::optional<diagnostics::Range> range) {
        d_.range = range;
        return *this;
    }
    Expect& warning() {
        d_.severity = diagnostics::Severity::Warning;
        return *this;
    }
    Expect& in_file(std::string_view file = kFile) {
        d_.file = std::string(file);
        return *this;
    }
    Expect& suggest(std::string_view title) {
        d_.suggestions.push_back(diagnostics::Suggestion::plain(title));
        return *this;
    }
    Expect& suggest(std::string_view title, std::string_view replacement) {
        d_.suggestions.push_back(diagnostics::Suggestion::with_replacement(title, replacement));
        return *this;
    }

    operator diagnostics::Diagnostic() const { return d_; }  // NOLINT: rows read as lists of expectations

private:
    diagnostics::Diagnostic d_;
};

inline Expect error(std::string_view code, std::string_view message) { return Expect(code, message); }

// The whole list in its JSON form: every field of every diagnostic.
inline std::string serialised(const std::vector<diagnostics::Diagnostic>& list) {
    std::string out;
    diagnostics::write_diagnostics_pretty(out, list);
    return out;
}

// The one-line range of `needle` in a one-line ASCII text, `skip` characters
// into its first occurrence from `from`, `length` long.
inline diagnostics::Range span_of(std::string_view text, std::string_view needle, std::size_t skip,
                                  std::size_t length, std::size_t from = 0) {
    const std::size_t at = text.find(needle, from);
    if (at == std::string_view::npos) {
        ADD_FAILURE() << "no " << needle << " in " << text;
        return {};
    }
    const auto start = static_cast<std::uint32_t>(at + skip);
    return diagnostics::Range{{0, start}, {0, start + static_cast<std::uint32_t>(length)}};
}

// The key `"key":` (without quotes) at its first occurrence from `from`.
inline diagnostics::Range key_range(std::string_view text, std::string_view key, std::size_t from = 0) {
    return span_of(text, fmt::format("\"{}\":", key), 1, key.size(), from);
}

// The value written as `value` right after `"key": `.
inline diagnostics::Range value_range(std::string_view text, std::string_view key, std::string_view value,
                                      std::size_t from = 0) {
    const std::string needle = fmt::format("\"{}\": {}", key, value);
    return span_of(text, needle, needle.size() - value.size(), value.size(), from);
}

// A one-line scene around the given objects (the text of the array's elements).
inline std::string scene_of(std::string_view objects) {
    return fmt::format(R"({{"screen": "s", "w": 100, "h": 100, "objects": [{}]}})", objects);
}

// One scene and the whole list its lint must give (linted as kFile).
struct SceneCase {
    std::string name;
    std::string text;
    std::vector<diagnostics::Diagnostic> expected;
};

inline void expect_cases(const std::vector<SceneCase>& cases) {
    for (const SceneCase& c : cases) {
        EXPECT_EQ(serialised(diagnose_scene_text(c.text, std::filesystem::path(kFile))), serialised(c.expected))
            << c.name << "\n" << c.text;
    }
}

}  // namespace qenc::project::lint_test
