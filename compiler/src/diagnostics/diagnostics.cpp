/*
 * Builds diagnostic records and turns them into JSON, either as indented text appended to a
 * caller's string or as a value tree. The text side works top down: each public writer fixes the
 * starting depth, then the private writers pass the nesting level along, with ObjectWriter and
 * write_array placing commas, line breaks and indentation. The two forms are written separately
 * but carry the same ten keys, with null for an absent value, so a new field has to be added both
 * to write_diagnostic and to Diagnostic::to_value. No state is kept between calls.
 */
#include "diagnostics/diagnostics.hpp"

#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace qenc::diagnostics {

namespace {

// Shared end of the four constructors. The code is copied and the message moved, while location
// fields and suggestions keep their empty defaults for the chaining builders to fill in.
Diagnostic make(std::string_view code, std::string message, Severity severity) {
    Diagnostic d;
    d.code = std::string(code);
    d.message = std::move(message);
    d.severity = severity;
    return d;
}

// Pretty object writer: the caller has placed the cursor where "{" goes, at
// nesting depth `level`; members go one level deeper.
class ObjectWriter {
public:
    // The opening brace goes out on construction and there is no destructor to match it, so every
    // user must call close() itself or the JSON stays unbalanced.
    ObjectWriter(std::string& out, std::size_t level) : out_(out), level_(level) { out_.push_back('{'); }

    // Starts a member and leaves the cursor where its value goes.
    void key(std::string_view name) {
        // The comma comes before every member except the first, so no member needs to know whether
        // another follows.
        if (any_) out_.push_back(',');
        any_ = true;
        newline(level_ + 1);
        json::write_string(out_, name);
        out_.append(": ");
    }

    void string(std::string_view name, std::string_view value) {
        key(name);
        json::write_string(out_, value);
    }

    // The key is written even when the value is absent, so readers find the same set of keys in
    // every record.
    void optional_string(std::string_view name, const std::optional<std::string>& value) {
        key(name);
        if (value) json::write_string(out_, *value);
        else out_.append("null");
    }

    void unsigned_int(std::string_view name, std::uint64_t value) {
        key(name);
        out_.append(std::to_string(value));
    }

    // A nested value starts on its member's line, which is indented one level deeper than this
    // object. Passing this level on makes the nested closing brace line up with that member's key.
    std::size_t member_level() const { return level_ + 1; }

    void close() {
        // Without members no line break is written, and the object comes out as "{}".
        if (any_) newline(level_);
        out_.push_back('}');
    }

private:
    void newline(std::size_t level) {
        out_.push_back('\n');
        out_.append(level * 2, ' ');
    }

    std::string& out_;
    std::size_t level_;
    // Set by the first key; decides both the comma before a member and the line break before the
    // closing brace.
    bool any_ = false;
};

// "[" elements "]" with each element on its own line one level deeper; "[]"
// when empty.
template <class Items, class WriteItem>
void write_array(std::string& out, const Items& items, std::size_t level, WriteItem write_item) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : items) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('\n');
        // At level 1 an element is indented by 4 spaces and the closing bracket by 2, in line with
        // the key that holds the array.
        out.append((level + 1) * 2, ' ');
        write_item(item, level + 1);
    }
    if (!first) {
        out.push_back('\n');
        out.append(level * 2, ' ');
    }
    out.push_back(']');
}

// A negative depth counts as the top level.
std::size_t depth(int indent_level) { return indent_level > 0 ? static_cast<std::size_t>(indent_level) : 0; }

void write_position(std::string& out, const Position& position, std::size_t level) {
    ObjectWriter w(out, level);
    w.unsigned_int("line", position.line);
    w.unsigned_int("character", position.character);
    w.close();
}

void write_range(std::string& out, const Range& range, std::size_t level) {
    ObjectWriter w(out, level);
    w.key("start");
    write_position(out, range.start, w.member_level());
    w.key("end");
    write_position(out, range.end, w.member_level());
    w.close();
}

void write_suggestion(std::string& out, const Suggestion& suggestion, std::size_t level) {
    ObjectWriter w(out, level);
    w.string("title", suggestion.title);
    w.optional_string("replacement", suggestion.replacement);
    w.close();
}

// The order of the calls below is the key order of the output and follows the order of the fields
// in Diagnostic. Moving a call changes the text that readers and comparisons see.
void write_diagnostic(std::string& out, const Diagnostic& diagnostic, std::size_t level) {
    ObjectWriter w(out, level);
    w.string("code", diagnostic.code);
    w.string("message", diagnostic.message);
    w.string("severity", severity_name(diagnostic.severity));
    w.optional_string("file", diagnostic.file);
    w.optional_string("screen", diagnostic.screen);
    w.optional_string("path", diagnostic.path);
    // Tests whether an index is present, not its value: object 0 is written as 0 and only a
    // missing index as null.
    if (diagnostic.object_index) {
        w.unsigned_int("objectIndex", *diagnostic.object_index);
    } else {
        w.key("objectIndex");
        out.append("null");
    }
    w.optional_string("property", diagnostic.property);
    w.key("range");
    if (diagnostic.range) write_range(out, *diagnostic.range, w.member_level());
    else out.append("null");
    w.key("suggestions");
    // The lambda's own `level` hides the outer one and is already the element's depth. For a
    // record at level 0 the "suggestions" key sits at level 1 and each suggestion at level 2, or 4
    // spaces.
    write_array(out, diagnostic.suggestions, w.member_level(),
                [&](const Suggestion& s, std::size_t level) { write_suggestion(out, s, level); });
    w.close();
}

// Two returns rather than a conditional expression, since a string and nullptr have no common
// type; each converts to a JSON value by itself.
nlohmann::json optional_value(const std::optional<std::string>& value) {
    if (value) return *value;
    return nullptr;
}

}  // namespace

std::string_view severity_name(Severity severity) noexcept {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Information: return "information";
        case Severity::Hint: return "hint";
    }
    // Reached only by a value outside the four enumerators, such as a bad cast; it then reads as
    // the most severe name.
    return "error";
}

Suggestion Suggestion::plain(std::string_view title) { return Suggestion{std::string(title), std::nullopt}; }

Suggestion Suggestion::with_replacement(std::string_view title, std::string_view replacement) {
    return Suggestion{std::string(title), std::string(replacement)};
}

Diagnostic Diagnostic::error(std::string_view code, std::string_view message) {
    return make(code, std::string(message), Severity::Error);
}

Diagnostic Diagnostic::error_with(std::string_view code, std::string message) {
    return make(code, std::move(message), Severity::Error);
}

Diagnostic Diagnostic::warning(std::string_view code, std::string_view message) {
    return make(code, std::string(message), Severity::Warning);
}

Diagnostic Diagnostic::warning_with(std::string_view code, std::string message) {
    return make(code, std::move(message), Severity::Warning);
}

// ---- value tree ----

nlohmann::json Position::to_value() const {
    nlohmann::json v = nlohmann::json::object();
    v["line"] = line;
    v["character"] = character;
    return v;
}

nlohmann::json Range::to_value() const {
    nlohmann::json v = nlohmann::json::object();
    v["start"] = start.to_value();
    v["end"] = end.to_value();
    return v;
}

nlohmann::json Suggestion::to_value() const {
    nlohmann::json v = nlohmann::json::object();
    v["title"] = title;
    v["replacement"] = optional_value(replacement);
    return v;
}

nlohmann::json Diagnostic::to_value() const {
    nlohmann::json v = nlohmann::json::object();
    v["code"] = code;
    v["message"] = message;
    v["severity"] = std::string(severity_name(severity));
    v["file"] = optional_value(file);
    v["screen"] = optional_value(screen);
    v["path"] = optional_value(path);
    // Both arms are wrapped as JSON values so that the conditional has a single type; the range
    // below does the same.
    v["objectIndex"] = object_index ? nlohmann::json(*object_index) : nlohmann::json(nullptr);
    v["property"] = optional_value(property);
    v["range"] = range ? range->to_value() : nlohmann::json(nullptr);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : suggestions) list.push_back(s.to_value());
    v["suggestions"] = std::move(list);
    return v;
}

nlohmann::json to_value(std::span<const Diagnostic> diagnostics) {
    // Starting from an explicit array makes an empty list come out as [] and not as null, which is
    // what a default JSON value would be.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& d : diagnostics) list.push_back(d.to_value());
    return list;
}

// Warnings, information and hints do not count, and an empty list gives false.
bool has_error(std::span<const Diagnostic> diagnostics) noexcept {
    for (const Diagnostic& d : diagnostics) {
        if (d.severity == Severity::Error) return true;
    }
    return false;
}

// ---- streaming pretty form ----

void serialize_position(std::string& out, const Position& position, int indent_level) {
    // The clamp in depth() has to come before the conversion to an unsigned size: -1 converted
    // directly would become a huge level and ask for that much indentation.
    write_position(out, position, depth(indent_level));
}

void serialize_range(std::string& out, const Range& range, int indent_level) {
    write_range(out, range, depth(indent_level));
}

void serialize_suggestion(std::string& out, const Suggestion& suggestion, int indent_level) {
    write_suggestion(out, suggestion, depth(indent_level));
}

void serialize_diagnostic(std::string& out, const Diagnostic& diagnostic, int indent_level) {
    write_diagnostic(out, diagnostic, depth(indent_level));
}

void write_diagnostics_pretty(std::string& out, std::span<const Diagnostic> diagnostics, int indent_level) {
    write_array(out, diagnostics, depth(indent_level),
                [&](const Diagnostic& d, std::size_t level) { write_diagnostic(out, d, level); });
}

void write_diagnostic_refs_pretty(std::string& out, std::span<const Diagnostic* const> diagnostics,
                                  int indent_level) {
    write_array(out, diagnostics, depth(indent_level),
                [&](const Diagnostic* d, std::size_t level) { write_diagnostic(out, *d, level); });
}

}  // namespace qenc::diagnostics
