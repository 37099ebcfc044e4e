#pragma once
// Internal to the JSON reader and writer: a byte-level check of one UTF-8
// sequence that reports where it goes wrong. The reader needs the offending
// byte for its column and the writer needs the length of the maximal valid
// prefix to replace it with one U+FFFD, which a plain decode does not give.

#include <cstddef>

namespace qenc::json::detail {

struct Utf8Scan {
    enum class Status { ok, truncated, bad };
    Status status;
    // ok: length of the sequence (1..4). bad: offset of the first byte that
    // cannot belong to it (0 for a bad lead byte), which is also the length of
    // the valid prefix before it. truncated: bytes available (all valid).
    std::size_t length;
};

// Checks the sequence starting at p (p < end): no overlongs, no surrogates,
// nothing above U+10FFFF.
inline Utf8Scan scan_utf8(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {Utf8Scan::Status::ok, 1};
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
        return {Utf8Scan::Status::bad, 0};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (p + i >= end) return {Utf8Scan::Status::truncated, i};
        const unsigned char c = p[i];
        if (c < lo || c > hi) return {Utf8Scan::Status::bad, i};
        lo = 0x80;
        hi = 0xBF;
    }
    return {Utf8Scan::Status::ok, need + 1};
}

}  // namespace qenc::json::detail
