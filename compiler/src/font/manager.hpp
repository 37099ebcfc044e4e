#pragma once
// The font manager: while a scene is lowered it collects every (font file,
// pixel size) pair that some text needs, with the code points that must be
// present and the font_link policy the scene asks for; after lowering it
// builds one FontPack per pair. Built packs stay in a process-wide cache so
// that a font used by several scenes of one run is rasterised once.

#include <cstddef>
#include <cstdint>
#include <compare>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "font/types.hpp"

namespace qenc::font {

__extension__ using u128 = unsigned __int128;

// The ordered set of code points a pack must cover.
using CodepointSet = std::set<std::uint32_t>;

// Identity of a cached pack: the request plus the file's metadata, so that a
// font file changed on disk is built again.
struct FontCacheKey {
    std::filesystem::path path;
    std::uint16_t size_px = 0;
    u128 modified_ns = 0;      // mtime in ns since the Unix epoch; 0 when unknown or before the epoch
    std::uint64_t file_len = 0;
    CodepointSet codepoints;   // the requested set with U+003F added

    // Paths compare component by component, like FontKey.
    friend std::strong_ordering operator<=>(const FontCacheKey& a, const FontCacheKey& b) noexcept;
    friend bool operator==(const FontCacheKey& a, const FontCacheKey& b) noexcept;
};

// The cache key of a pack request, from the font file's current metadata;
// nullopt when the metadata cannot be read (the cache is then not used).
std::optional<FontCacheKey> font_cache_key(const FontKey& key, const CodepointSet& codepoints);

// The process-wide pack cache. Nothing but the manager's build adds or drops
// entries; these let tests and tools look at it and start from empty.
std::size_t font_pack_cache_size();
bool font_pack_cache_contains(const FontCacheKey& key);
void clear_font_pack_cache();
// Packs built because the cache did not hold them, since the process
// started (clearing does not reset it): callers compare two readings.
std::uint64_t font_pack_cache_misses();

// The font_link policies a request may name.
inline constexpr std::string_view kLinkEmbedded = "embedded";
inline constexpr std::string_view kLinkExternal = "external";
inline constexpr std::string_view kLinkAuto = "auto";

// The cache is emptied when an insert finds this many entries.
inline constexpr std::size_t kFontPackCacheCapacity = 32;

class FontManager {
public:
    // Records that text drawn with `font` at `size_px` needs the characters
    // of `text` (and of `charset`, or printable ASCII for runtime-bound text
    // without a charset), and merges the request's font_link policy.
    std::expected<FontKey, FontError> request_with_options(const std::optional<std::filesystem::path>& font,
                                                           std::uint16_t size_px, std::string_view text,
                                                           const std::optional<std::string>& charset,
                                                           const std::optional<std::string>& link,
                                                           bool ascii_fallback);

    // Builds every requested pack, through the process-wide cache. `limit` is
    // the runtime's limit on font packs.
    std::expected<void, FontError> build(std::size_t limit);

    // The pack built for `key`. Asking for a key that build has not built is a
    // programming error and aborts ("no entry found for key"); find_pack is
    // the checked form.
    const FontPack& pack(const FontKey& key) const;
    const FontPack* find_pack(const FontKey& key) const noexcept;

    // Keys in the order in which they were first requested.
    const std::vector<FontKey>& requested() const noexcept { return requested_; }
    // Conflicting-policy warnings, each text once, in the order they arose.
    const std::vector<std::string>& warnings() const noexcept { return warnings_; }
    const std::map<FontKey, CodepointSet>& charsets() const noexcept { return charsets_; }
    // The winning policy per key; absent when no request named one.
    const std::map<FontKey, std::string>& link_policies() const noexcept { return link_policies_; }
    const std::map<FontKey, FontPack>& packs() const noexcept { return packs_; }
    // 0-based position of each key in key order at the last build.
    const std::map<FontKey, std::size_t>& ordinals() const noexcept { return ordinals_; }
    // Content hash of each built pack, used as the font's resource id.
    const std::map<FontKey, std::uint32_t>& content_ids() const noexcept { return content_ids_; }

private:
    std::vector<FontKey> requested_;
    std::vector<std::string> warnings_;
    std::map<FontKey, CodepointSet> charsets_;
    std::map<FontKey, std::string> link_policies_;
    std::map<FontKey, FontPack> packs_;
    std::map<FontKey, std::size_t> ordinals_;
    std::map<FontKey, std::uint32_t> content_ids_;
};

}  // namespace qenc::font
