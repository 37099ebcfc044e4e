#pragma once
// The process-wide encode cache shared by the automatic and the explicit
// image encoders: an image that several objects or scenes draw at one size
// with one configuration is decoded and encoded once. The key holds the
// file's modification time and size, so an edited file is encoded again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/path_resolver.hpp"
#include "image/encoded_image.hpp"
#include "profile/profile.hpp"

namespace qenc::image {

// Modification times in nanoseconds need more than 64 bits.
__extension__ typedef unsigned __int128 UInt128;

struct ImageCacheKey {
    std::string path;                  // canonical source path (the given path when that fails)
    std::string config;                // configuration key text, "auto:..." or "full:..."
    UInt128 mtime_ns = 0;              // since the Unix epoch; 0 when unreadable or before it
    std::uint64_t file_size = 0;
    std::int64_t width = 0;            // as requested
    std::int64_t height = 0;
    profile::PixelFormat pixel_format = profile::PixelFormat::Rgb565;

    bool operator==(const ImageCacheKey&) const = default;
};

struct ImageCacheKeyHash {
    std::size_t operator()(const ImageCacheKey& key) const noexcept;
};

// The key of a request, from the file's metadata, its path resolved through
// `paths`; nothing when the metadata cannot be read (the request is then
// encoded without the cache).
std::optional<ImageCacheKey> image_cache_key(const std::filesystem::path& path, std::string config,
                                             std::int64_t width, std::int64_t height,
                                             profile::PixelFormat pixel_format, const files::PathResolver& paths);

class EncodeCache {
public:
    // An insert that finds this many entries empties the cache first, so it
    // never holds more.
    static constexpr std::size_t kCapacity = 128;

    constexpr EncodeCache() = default;
    EncodeCache(const EncodeCache&) = delete;
    EncodeCache& operator=(const EncodeCache&) = delete;

    // A copy of the cached image.
    std::optional<EncodedImage> lookup(const ImageCacheKey& key);
    // Stores a copy; only successful encodes are ever inserted.
    void insert(const ImageCacheKey& key, const EncodedImage& image);
    std::size_t size();
    // Drops every entry (tests start from an empty cache with it).
    void clear();
    // Lookups that found nothing since the process started, whatever was
    // cleared since: callers compare two readings.
    std::uint64_t misses();

private:
    using Map = std::unordered_map<ImageCacheKey, EncodedImage, ImageCacheKeyHash>;
    std::mutex mutex_;
    std::unique_ptr<Map> map_;  // created on first use
    std::uint64_t misses_ = 0;
};

// The one encode cache of the process.
extern EncodeCache ENCODE_CACHE;

}  // namespace qenc::image
