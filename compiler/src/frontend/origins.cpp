/*
 * Rewrites the object numbers that diagnostics carry in three places: the index field, the path
 * and the message text. leading_object_reference parses one reference, and remap_object_references
 * applies a caller's map to all three places, with point_at_origins supplying the map for authored
 * objects. point_at_source_fields changes keys rather than numbers and looks them up by the
 * preprocessed index, so it has to run before the numbers are rewritten.
 */
#include "frontend/origins.hpp"

#include <cctype>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qenc::frontend {

namespace {

constexpr std::string_view kObjectsPrefix = "$.objects[";

// `message` with every "$.objects[n]" whose n leads somewhere rewritten.
std::string remap_message(std::string_view message, const ObjectIndexMap& to) {
    std::string out;
    std::size_t from = 0;
    // A reference that is skipped leaves `from` where it was, so its text is copied unchanged by
    // the next append or the final one.
    for (std::size_t at = message.find(kObjectsPrefix); at != std::string_view::npos;
         at = message.find(kObjectsPrefix, at + 1)) {
        const auto reference = leading_object_reference(message.substr(at), false);
        if (!reference) continue;
        const auto target = to(reference->first);
        if (!target) continue;
        out.append(message.substr(from, at - from));
        out.append(fmt::format("$.objects[{}]", *target));
        from = at + reference->second;
        // The loop searches from `at + 1`, so stepping back one resumes exactly behind the
        // reference. For "$.objects[12]" at 0, `from` is 13 and `at` 12.
        at = from - 1;
    }
    out.append(message.substr(from));
    return out;
}

}  // namespace

// For "$.objects[12].name" the prefix is 10 long, the digits end at 12 and the result is {12, 13},
// the bracket included.
std::optional<std::pair<std::uint64_t, std::size_t>> leading_object_reference(std::string_view text, bool plus) {
    if (!text.starts_with(kObjectsPrefix)) return std::nullopt;
    std::size_t at = kObjectsPrefix.size();
    if (plus && at < text.size() && text[at] == '+') ++at;
    const std::size_t digits_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits_start || at >= text.size() || text[at] != ']') return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data() + digits_start, text.data() + at, n);
    // Digits too large for 64 bits count as no reference at all, so such text stays as written.
    if (ec != std::errc{} || end != text.data() + at) return std::nullopt;
    return std::pair{n, at + 1};
}

void remap_object_references(std::span<diagnostics::Diagnostic> diagnostics, const ObjectIndexMap& to) {
    for (diagnostics::Diagnostic& d : diagnostics) {
        if (d.object_index) {
            const auto target = to(*d.object_index);
            if (!target) {
                d.object_index.reset();
            } else if (*target <= std::numeric_limits<std::uint32_t>::max()) {
                d.object_index = static_cast<std::uint32_t>(*target);
            }
        }
        // The search spares messages without a reference the rebuilding of their string.
        if (d.message.find(kObjectsPrefix) != std::string::npos) d.message = remap_message(d.message, to);
        if (!d.path) continue;
        const auto reference = leading_object_reference(*d.path, true);
        if (!reference) continue;
        const auto [n, length] = *reference;
        const auto target = to(n);
        if (!target) {
            d.path.reset();
            d.property.reset();
            continue;
        }
        // `length` covers a "+" too, so with 7 leading to 2, "$.objects[+7].x" becomes
        // "$.objects[2].x".
        d.path = fmt::format("$.objects[{}]{}", *target, std::string_view(*d.path).substr(length));
    }
}

// Run this once for each diagnostic: an authored index passed through again would be read as a
// list index and could land on another object.
void point_at_origins(std::span<diagnostics::Diagnostic> diagnostics, const ObjectOrigins& origins) {
    remap_object_references(diagnostics, [&origins](std::uint64_t index) -> std::optional<std::uint64_t> {
        return index < origins.size() ? origins[static_cast<std::size_t>(index)] : index;
    });
}

std::vector<bool> point_at_source_fields(std::span<diagnostics::Diagnostic> diagnostics, const FieldSources& fields) {
    std::vector<bool> turned(diagnostics.size(), false);
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        diagnostics::Diagnostic& d = diagnostics[i];
        if (!d.object_index || *d.object_index >= fields.size() || !d.property) continue;
        for (const auto& [made, authored] : fields[*d.object_index]) {
            if (*d.property != made) continue;
            const std::string from = fmt::format("$.objects[{}].{}", *d.object_index, made);
            const std::string to = fmt::format("$.objects[{}].{}", *d.object_index, authored);
            const auto at_key = [&](std::string_view text, std::size_t at) {
                const std::size_t end = at + from.size();
                // The key must end where the match ends, or "image" would also match inside
                // "image_color". The cast is needed because isalnum is undefined for negative
                // values.
                return end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
            };
            if (d.path && d.path->starts_with(from) && at_key(*d.path, 0)) d.path = to + d.path->substr(from.size());
            for (std::size_t at = d.message.find(from); at != std::string::npos; at = d.message.find(from, at)) {
                if (!at_key(d.message, at)) {
                    at += from.size();
                    continue;
                }
                d.message.replace(at, from.size(), to);
                // Resuming behind the replacement keeps the search from finding `from` inside the
                // text just written, which would never end if both keys were equal.
                at += to.size();
            }
            d.property = authored;
            // Set on a matching property alone, even if neither path nor message held the
            // reference.
            turned[i] = true;
            break;
        }
    }
    return turned;
}

}  // namespace qenc::frontend
