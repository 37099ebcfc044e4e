#include "font/manager.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/read_record.hpp"
#include "core/utf8.hpp"
#include "font/pack.hpp"

namespace qenc::font {

std::strong_ordering operator<=>(const FontCacheKey& a, const FontCacheKey& b) noexcept {
    if (const auto c = paths::compare(a.path, b.path); c != 0) return c;
    if (const auto c = a.size_px <=> b.size_px; c != 0) return c;
    if (const auto c = a.modified_ns <=> b.modified_ns; c != 0) return c;
    if (const auto c = a.file_len <=> b.file_len; c != 0) return c;
    return a.codepoints <=> b.codepoints;
}

bool operator==(const FontCacheKey& a, const FontCacheKey& b) noexcept { return (a <=> b) == 0; }

namespace {

constexpr std::uint32_t kQuestionMark = 0x3F;
constexpr std::uint32_t kAsciiFirst = 0x20;
constexpr std::uint32_t kAsciiLast = 0x7E;

struct PackCache {
    std::mutex mutex;
    std::map<FontCacheKey, FontPack> entries;
    std::uint64_t misses = 0;
};

// Created on first use and kept until the process ends.
PackCache& pack_cache() {
    static PackCache cache;
    return cache;
}

// Every character of `text` except line breaks; a byte that is not part of
// well-formed UTF-8 counts as U+FFFD, as the shaper will show it.
void add_characters(CodepointSet& set, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t c = 0xFFFD;
        if (const auto decoded = utf8::next_char(text, pos)) {
            c = *decoded;
        } else {
            ++pos;
        }
        if (c != 0x0A && c != 0x0D) set.insert(c);
    }
}

bool known_policy(std::string_view link) noexcept {
    return link == kLinkEmbedded || link == kLinkAuto || link == kLinkExternal;
}

// Embedded wins over auto, auto over external.
int precedence(std::string_view link) noexcept {
    if (link == kLinkEmbedded) return 3;
    if (link == kLinkAuto) return 2;
    return 1;
}

}  // namespace

std::optional<FontCacheKey> font_cache_key(const FontKey& key, const CodepointSet& codepoints) {
    struct stat st {};
    if (::stat(key.path.c_str(), &st) != 0) return std::nullopt;
    FontCacheKey out;
    out.path = key.path;
    out.size_px = key.size_px;
    // A time before the epoch counts as unknown.
    if (st.st_mtim.tv_sec >= 0 && st.st_mtim.tv_nsec >= 0) {
        out.modified_ns = static_cast<u128>(st.st_mtim.tv_sec) * 1000000000u + static_cast<u128>(st.st_mtim.tv_nsec);
    }
    out.file_len = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    out.codepoints = codepoints;
    return out;
}

std::size_t font_pack_cache_size() {
    PackCache& cache = pack_cache();
    const std::lock_guard lock(cache.mutex);
    return cache.entries.size();
}

bool font_pack_cache_contains(const FontCacheKey& key) {
    PackCache& cache = pack_cache();
    const std::lock_guard lock(cache.mutex);
    return cache.entries.contains(key);
}

void clear_font_pack_cache() {
    PackCache& cache = pack_cache();
    const std::lock_guard lock(cache.mutex);
    cache.entries.clear();
}

std::uint64_t font_pack_cache_misses() {
    PackCache& cache = pack_cache();
    const std::lock_guard lock(cache.mutex);
    return cache.misses;
}

std::expected<FontKey, FontError> FontManager::request_with_options(const std::optional<std::filesystem::path>& font,
                                                                    std::uint16_t size_px, std::string_view text,
                                                                    const std::optional<std::string>& charset,
                                                                    const std::optional<std::string>& link,
                                                                    bool ascii_fallback) {
    if (!font) return std::unexpected(FontError::no_font());
    FontKey key{*font, size_px};

    auto [entry, inserted] = charsets_.try_emplace(key);
    if (inserted) requested_.push_back(key);
    CodepointSet& set = entry->second;
    add_characters(set, text);
    if (charset) {
        // A declared charset, even an empty one, replaces the ASCII fallback.
        add_characters(set, *charset);
    } else if (ascii_fallback) {
        for (std::uint32_t c = kAsciiFirst; c <= kAsciiLast; ++c) set.insert(c);
    }

    if (!link) return key;
    // The code points above stay recorded even when the policy is refused.
    if (!known_policy(*link)) return std::unexpected(FontError::link_policy(*link));

    auto policy = link_policies_.find(key);
    if (policy == link_policies_.end()) {
        link_policies_.emplace(key, *link);
        return key;
    }
    if (policy->second == *link) return key;

    const std::string winner = precedence(*link) > precedence(policy->second) ? *link : policy->second;
    std::string warning = fmt::format("{} @{}px: conflicting font_link policies '{}' and '{}'; using '{}'",
                                      files::display_path(key.path), size_px, policy->second, *link, winner);
    if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end()) {
        warnings_.push_back(std::move(warning));
    }
    policy->second = winner;
    return key;
}

std::expected<void, FontError> FontManager::build(std::size_t limit) {
    // Refused before any font file is read.
    if (charsets_.size() > limit) return std::unexpected(FontError::too_many_packs(charsets_.size(), limit));

    PackCache& cache = pack_cache();
    std::size_t ordinal = 0;
    for (const auto& [key, requested] : charsets_) {
        CodepointSet codepoints = requested;
        codepoints.insert(kQuestionMark);

        // Without readable metadata the cache can tell neither a hit nor a
        // changed file, so it is left out for this key.
        std::optional<FontCacheKey> cache_key = font_cache_key(key, codepoints);

        std::optional<FontPack> hit;
        SharedBytes borrowed;
        if (cache_key) {
            const std::lock_guard lock(cache.mutex);
            if (const auto it = cache.entries.find(*cache_key); it != cache.entries.end()) {
                hit = it->second;  // a clone: shared buffers, a fresh shaping context
            } else {
                ++cache.misses;
                // The same file at another size or with other code points:
                // share its bytes instead of reading the file again.
                for (const auto& [cached_key, cached_pack] : cache.entries) {
                    if (cached_key.modified_ns == cache_key->modified_ns && cached_key.file_len == cache_key->file_len &&
                        paths::equal(cached_key.path, cache_key->path)) {
                        borrowed = cached_pack.font_data;
                        break;
                    }
                }
            }
        }

        FontPack pack;
        if (hit) {
            pack = std::move(*hit);
        } else {
            // Built without the lock held; failures are never cached.
            auto built = build_font_pack_uncached(key, codepoints, std::move(borrowed));
            if (!built) return std::unexpected(std::move(built.error()));
            pack = std::move(*built);
            if (cache_key) {
                const std::lock_guard lock(cache.mutex);
                // Emptied whole rather than evicting single entries.
                if (cache.entries.size() >= kFontPackCacheCapacity) cache.entries.clear();
                cache.entries.insert_or_assign(std::move(*cache_key), pack);
            }
        }

        // A pack the cache gave, or built from bytes it kept, stands for
        // its file as if read again: what the build depends on.
        files::note_read(key.path);
        ordinals_.insert_or_assign(key, ordinal);
        content_ids_.insert_or_assign(key, pack.content_hash);
        packs_.insert_or_assign(key, std::move(pack));
        ++ordinal;
    }
    return {};
}

const FontPack* FontManager::find_pack(const FontKey& key) const noexcept {
    const auto it = packs_.find(key);
    return it == packs_.end() ? nullptr : &it->second;
}

const FontPack& FontManager::pack(const FontKey& key) const {
    if (const FontPack* found = find_pack(key)) return *found;
    // Callers only ask for keys that build has built.
    std::fputs("no entry found for key\n", stderr);
    std::abort();
}

}  // namespace qenc::font
