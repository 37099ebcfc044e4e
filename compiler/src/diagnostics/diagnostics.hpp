#pragma once
// The diagnostic record every check reports problems with, its constructors
// and chaining builders, its two JSON forms (a pretty streaming form that keeps
// the declared field order, and a value tree whose keys sort), and the
// closest-name matcher used to propose a fix for a misspelt name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qenc::diagnostics {

enum class Severity : std::uint8_t {
    Error = 0,
    Warning = 1,
    Information = 2,
    Hint = 3,
};

// "error", "warning", "information" or "hint".
std::string_view severity_name(Severity severity) noexcept;

// A place in the source text: `line` counts line feeds before it (from 0),
// `character` counts Unicode scalar values from the start of that line.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;

    nlohmann::json to_value() const;
    bool operator==(const Position&) const = default;
};

struct Range {
    Position start;
    Position end;

    nlohmann::json to_value() const;
    bool operator==(const Range&) const = default;
};

// A proposed fix; without a replacement it is advice only.
struct Suggestion {
    std::string title;
    std::optional<std::string> replacement;

    static Suggestion plain(std::string_view title);
    static Suggestion with_replacement(std::string_view title, std::string_view replacement);

    nlohmann::json to_value() const;
    bool operator==(const Suggestion&) const = default;
};

struct Diagnostic {
    std::string code;
    std::string message;
    Severity severity = Severity::Error;
    std::optional<std::string> file;
    std::optional<std::string> screen;
    std::optional<std::string> path;  // JSON path rooted at "$"
    std::optional<std::uint32_t> object_index;
    std::optional<std::string> property;
    std::optional<Range> range;
    std::vector<Suggestion> suggestions;

    // New records carry no location and no suggestions. The `_with` forms
    // take over an already formatted message instead of copying it.
    static Diagnostic error(std::string_view code, std::string_view message);
    static Diagnostic error_with(std::string_view code, std::string message);
    static Diagnostic warning(std::string_view code, std::string_view message);
    static Diagnostic warning_with(std::string_view code, std::string message);

    // Builders return the changed record so that calls chain after a
    // constructor. On a temporary (or std::move(d)) the record is moved
    // through; on a named record they return a changed copy.
    [[nodiscard]] Diagnostic at_object(std::uint32_t index, std::string_view property_name) && {
        object_index = index;
        property.emplace(property_name);
        return std::move(*this);
    }
    [[nodiscard]] Diagnostic at_object(std::uint32_t index, std::string_view property_name) const& {
        return Diagnostic(*this).at_object(index, property_name);
    }

    [[nodiscard]] Diagnostic at_path(std::string_view json_path) && {
        path.emplace(json_path);
        return std::move(*this);
    }
    [[nodiscard]] Diagnostic at_path(std::string_view json_path) const& { return Diagnostic(*this).at_path(json_path); }

    [[nodiscard]] Diagnostic with_suggestion(Suggestion suggestion) && {
        suggestions.push_back(std::move(suggestion));
        return std::move(*this);
    }
    [[nodiscard]] Diagnostic with_suggestion(Suggestion suggestion) const& {
        return Diagnostic(*this).with_suggestion(std::move(suggestion));
    }

    // An object with all ten keys (absent values null); keys come out sorted
    // when written, as in any value tree.
    nlohmann::json to_value() const;
    bool operator==(const Diagnostic&) const = default;
};

// A JSON array of the records' value trees, in list order.
nlohmann::json to_value(std::span<const Diagnostic> diagnostics);

// Whether any record has severity error: what stops a pass at its gate.
bool has_error(std::span<const Diagnostic> diagnostics) noexcept;

// Streaming writers: append the pretty JSON form (declared key order,
// two-space indentation per level, "[]" for an empty list, no trailing line
// break) to `out`. The value starts at the current end of `out`;
// `indent_level` is the nesting depth of the line it starts on, so nested
// lines get two more spaces per level than that line (a negative depth counts
// as 0). Writing into memory cannot fail.
void serialize_position(std::string& out, const Position& position, int indent_level = 0);
void serialize_range(std::string& out, const Range& range, int indent_level = 0);
void serialize_suggestion(std::string& out, const Suggestion& suggestion, int indent_level = 0);
void serialize_diagnostic(std::string& out, const Diagnostic& diagnostic, int indent_level = 0);
void write_diagnostics_pretty(std::string& out, std::span<const Diagnostic> diagnostics, int indent_level = 0);
// The same array form for a selection of records, e.g. only a build's
// warnings; every pointer must point at a record.
void write_diagnostic_refs_pretty(std::string& out, std::span<const Diagnostic* const> diagnostics,
                                  int indent_level = 0);

// The one candidate close enough to propose for a misspelt `name`, or nullptr.
// Nothing for an empty name or one that equals a candidate. Lengths and edit
// distances count Unicode scalar values; the allowed distance is 2 for names
// of 7 or more characters, else 1; two different candidates tied at the
// smallest distance give nothing. The result points into `candidates`.
const std::string* suggest_closest_name(std::string_view name, std::span<const std::string> candidates);
const std::string_view* suggest_closest_name(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace qenc::diagnostics
