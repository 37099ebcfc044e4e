#pragma once
// UTF-8 validation, decoding and encoding: the one definition of well-formed
// UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF) that file
// reads, the JSON reader and writer and the Unicode helpers all use.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qenc::utf8 {

// The check of one sequence, with where it goes wrong: the JSON reader needs
// the offending byte for its column and the writer needs the length of the
// maximal valid prefix to replace it with one U+FFFD.
struct Scan {
    enum class Status { ok, truncated, bad };
    Status status;
    // ok: length of the sequence (1..4). bad: offset of the first byte that
    // cannot belong to it (0 for a bad lead byte), which is also the length of
    // the valid prefix before it. truncated: bytes available (all valid).
    std::size_t length;
};

// Checks the sequence starting at p (p < end).
inline Scan scan(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {Scan::Status::ok, 1};
    std::size_t need;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;       // overlong below U+0800
        else if (lead == 0xED) hi = 0x9F;  // UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;       // overlong below U+10000
        else if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {Scan::Status::bad, 0};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (p + i >= end) return {Scan::Status::truncated, i};
        const unsigned char c = p[i];
        if (c < lo || c > hi) return {Scan::Status::bad, i};
        lo = 0x80;
        hi = 0xBF;
    }
    return {Scan::Status::ok, need + 1};
}

// True when the bytes are well-formed UTF-8.
bool is_valid(std::string_view bytes) noexcept;

// Decodes one scalar value at `pos` and advances `pos`; nullopt on a malformed
// sequence (pos then points at the offending byte).
std::optional<char32_t> next_char(std::string_view bytes, std::size_t& pos) noexcept;

// The scalar values of a well-formed text; nullopt when it is not UTF-8.
std::optional<std::u32string> decode(std::string_view bytes);

// Number of scalar values; malformed bytes count one each.
std::size_t char_count(std::string_view bytes) noexcept;

// Appends the UTF-8 encoding of one scalar value.
void append(std::string& out, char32_t c);

}  // namespace qenc::utf8
