#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "diagnostics/diagnostics.hpp"

namespace qenc::diagnostics {

namespace {

// Scalar values of `text`. A malformed byte counts as one unit of its own
// (as utf8::char_count counts it), kept apart from every real scalar value
// so that it only ever equals the same malformed byte.
void decode_units(std::string_view text, std::u32string& out) {
    if (auto decoded = utf8::decode(text)) {
        out = std::move(*decoded);
        return;
    }
    out.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (auto c = utf8::next_char(text, pos)) {
            out.push_back(*c);
        } else {
            out.push_back(static_cast<char32_t>(0x110000u + static_cast<unsigned char>(text[pos])));
            ++pos;
        }
    }
}

// Levenshtein distance with unit costs, two rows over the candidate.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b, std::vector<std::size_t>& prev,
                          std::vector<std::size_t>& cur) {
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    const std::size_t m = b.size();
    prev.resize(m + 1);
    cur.resize(m + 1);
    for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t substitution = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({cur[j - 1] + 1, prev[j] + 1, substitution});
        }
        std::swap(prev, cur);
    }
    return prev[m];
}

template <class Text>
const Text* closest(std::string_view name, std::span<const Text> candidates) {
    if (name.empty()) return nullptr;
    for (const Text& candidate : candidates) {
        if (std::string_view(candidate) == name) return nullptr;
    }
    std::u32string name_units;
    decode_units(name, name_units);
    const std::size_t n = name_units.size();
    const std::size_t threshold = n >= 7 ? 2 : 1;

    std::u32string candidate_units;
    std::vector<std::size_t> prev, cur;
    const Text* best = nullptr;
    std::size_t best_distance = 0;
    bool ambiguous = false;
    for (const Text& candidate : candidates) {
        const std::string_view text(candidate);
        // Cheap length test first: the distance is at least the length gap.
        const std::size_t m = utf8::char_count(text);
        if ((m > n ? m - n : n - m) > threshold) continue;
        decode_units(text, candidate_units);
        const std::size_t distance = edit_distance(name_units, candidate_units, prev, cur);
        if (distance > threshold) continue;
        if (best == nullptr || distance < best_distance) {
            best = &candidate;
            best_distance = distance;
            ambiguous = false;
        } else if (distance == best_distance && text != std::string_view(*best)) {
            // The same name listed twice is no rival to itself.
            ambiguous = true;
        }
    }
    return ambiguous ? nullptr : best;
}

}  // namespace

const std::string* suggest_closest_name(std::string_view name, std::span<const std::string> candidates) {
    return closest(name, candidates);
}

const std::string_view* suggest_closest_name(std::string_view name, std::span<const std::string_view> candidates) {
    return closest(name, candidates);
}

}  // namespace qenc::diagnostics
