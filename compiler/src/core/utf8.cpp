/*
 * Checks, decodes and encodes UTF-8 on top of scan, which alone decides what is well formed. The
 * validating, decoding and counting loops step through the text with next_char, which moves the
 * position only on success. Each loop therefore deals with a failure itself, by giving up or by
 * skipping one byte.
 */
#include "core/utf8.hpp"

namespace qenc::utf8 {

std::optional<char32_t> next_char(std::string_view s, std::size_t& pos) noexcept {
    if (pos >= s.size()) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    const Scan found = scan(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
    if (found.status != Scan::Status::ok) return std::nullopt;
    // The lead byte's payload bits, then six bits per continuation byte.
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = p[0] & kLeadMask[found.length];
    // For E2 82 AC the lead byte leaves 0x2, the second byte makes it 0x82 and the third 0x20AC.
    for (std::size_t i = 1; i < found.length; ++i) c = (c << 6) | (p[i] & 0x3F);
    pos += found.length;
    return c;
}

bool is_valid(std::string_view bytes) noexcept {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII runs are the common case.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!next_char(bytes, pos)) return false;
    }
    return true;
}

std::optional<std::u32string> decode(std::string_view bytes) {
    std::u32string out;
    // A character takes at least one byte, so the byte count bounds the length and the pushes
    // never reallocate.
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        auto c = next_char(bytes, pos);
        if (!c) return std::nullopt;
        out.push_back(*c);
    }
    return out;
}

std::size_t char_count(std::string_view bytes) noexcept {
    std::size_t count = 0, pos = 0;
    while (pos < bytes.size()) {
        // A failed decode leaves pos where it was, so the loop would not end without this step; a
        // lone E2 82 counts two.
        if (!next_char(bytes, pos)) ++pos;
        ++count;
    }
    return count;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace qenc::utf8
