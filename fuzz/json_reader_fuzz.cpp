// Fuzzes the JSON reader against the writer: whatever the reader accepts must
// be written, read back to an equal value, and written again to the same bytes;
// and the raw input, written as a string literal, must read back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "json/json.hpp"

namespace {

[[noreturn]] void mismatch(const char* what, std::string_view detail) {
    std::fprintf(stderr, "json fuzz mismatch: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check_error(const qenc::json::ParseError& e, std::string_view text) {
    if (e.problem.empty()) mismatch("empty problem", text);
    if (e.line < 1) mismatch("line below one", e.message());
    // The position never runs past the input.
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    if (e.line > lines || e.column > text.size()) mismatch("position past the input", e.message());
}

void check_round_trip(const qenc::json::Value& value) {
    const std::string compact = qenc::json::to_compact(value);
    const auto again = qenc::json::parse(compact, {.reject_duplicate_keys = true});
    if (!again) mismatch("compact output does not parse", again.error().message());
    if (*again != value) mismatch("compact round trip changed the value", compact);
    if (qenc::json::to_compact(*again) != compact) mismatch("second compact write differs", compact);

    const std::string pretty = qenc::json::to_pretty(value);
    const auto from_pretty = qenc::json::parse(pretty);
    if (!from_pretty) mismatch("pretty output does not parse", from_pretty.error().message());
    if (qenc::json::to_compact(*from_pretty) != compact) mismatch("pretty round trip changed the value", pretty);
}

// Any bytes written as a string literal read back as a string: the same
// bytes when they were UTF-8, and the writing is stable once repaired.
void check_string_literal(std::string_view text) {
    std::string quoted;
    qenc::json::write_string(quoted, text);
    const auto back = qenc::json::parse(quoted);
    if (!back || !back->is_string()) mismatch("written string does not parse", quoted);
    const auto& decoded = back->get_ref<const std::string&>();
    if (!qenc::utf8::is_valid(decoded)) mismatch("written string is not UTF-8", quoted);
    if (qenc::utf8::is_valid(text) && decoded != text) mismatch("valid text changed", quoted);
    std::string again;
    qenc::json::write_string(again, decoded);
    if (again != quoted) mismatch("second string write differs", quoted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto lenient = qenc::json::parse(text);
    const auto strict = qenc::json::parse(text, {.reject_duplicate_keys = true});

    if (!lenient) check_error(lenient.error(), text);
    if (!strict) check_error(strict.error(), text);
    // Rejecting duplicates only ever turns an accepted text into a rejected one.
    if (strict && !lenient) mismatch("strict accepts what lenient rejects", lenient.error().message());
    if (strict && *strict != *lenient) mismatch("strict and lenient values differ", text);

    if (lenient) check_round_trip(*lenient);
    check_string_literal(text);
    return 0;
}
