/*
 * Builds a key from a source file's metadata and the encode request, and keeps encoded images in a
 * hash map under one mutex. A caller takes the key first, looks it up and, on a miss, encodes and
 * inserts under that same key, so the key describes the file as it was before its bytes were read.
 * The map is created by the first lookup or insert. Eviction drops the whole map at once rather
 * than single entries.
 */
#include "image/encode_cache.hpp"

#include <sys/stat.h>

#include <functional>
#include <string_view>
#include <utility>

#include "core/read_record.hpp"

namespace qenc::image {

// Constant initialization makes the cache usable from other static initializers; it is possible
// because the map starts as a null pointer.
constinit EncodeCache ENCODE_CACHE;

namespace {

void mix(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t ImageCacheKeyHash::operator()(const ImageCacheKey& key) const noexcept {
    std::size_t seed = std::hash<std::string_view>{}(key.path);
    mix(seed, std::hash<std::string_view>{}(key.config));
    mix(seed, static_cast<std::size_t>(static_cast<std::uint64_t>(key.mtime_ns)));
    // The high half stays 0 until 2^64 ns, about 584 years after the epoch.
    mix(seed, static_cast<std::size_t>(static_cast<std::uint64_t>(key.mtime_ns >> 64)));
    mix(seed, static_cast<std::size_t>(key.file_size));
    mix(seed, static_cast<std::size_t>(key.width));
    mix(seed, static_cast<std::size_t>(key.height));
    mix(seed, static_cast<std::size_t>(key.pixel_format));
    return seed;
}

std::optional<ImageCacheKey> image_cache_key(const std::filesystem::path& path, std::string config,
                                             std::int64_t width, std::int64_t height,
                                             profile::PixelFormat pixel_format, const files::PathResolver& paths) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    ImageCacheKey key;
    key.path = paths.resolve(path).native();
    key.config = std::move(config);
    // A time before the epoch has no distance from it that the key can hold.
    if (st.st_mtim.tv_sec >= 0) {
        // Widened before multiplying, so the product is formed in 128 bits.
        key.mtime_ns = static_cast<UInt128>(st.st_mtim.tv_sec) * 1'000'000'000u +
                       static_cast<UInt128>(st.st_mtim.tv_nsec);
    }
    key.file_size = static_cast<std::uint64_t>(st.st_size);
    key.width = width;
    key.height = height;
    key.pixel_format = pixel_format;
    return key;
}

std::optional<EncodedImage> EncodeCache::lookup(const ImageCacheKey& key) {
    std::lock_guard lock(mutex_);
    if (!map_) map_ = std::make_unique<Map>();
    const auto found = map_->find(key);
    if (found == map_->end()) {
        ++misses_;
        return std::nullopt;
    }
    // The image stands for its file as if read again: what the build depends on.
    files::note_read(key.path);
    return found->second;
}

void EncodeCache::insert(const ImageCacheKey& key, const EncodedImage& image) {
    // Copied before locking: the lock only guards the map.
    EncodedImage copy = image;
    std::lock_guard lock(mutex_);
    if (!map_) map_ = std::make_unique<Map>();
    // The test comes before the key is searched, so with 128 entries even replacing an existing
    // key clears the map and leaves one entry.
    if (map_->size() >= kCapacity) map_->clear();
    map_->insert_or_assign(key, std::move(copy));
}

std::size_t EncodeCache::size() {
    std::lock_guard lock(mutex_);
    return map_ ? map_->size() : 0;
}

void EncodeCache::clear() {
    std::lock_guard lock(mutex_);
    if (map_) map_->clear();
}

std::uint64_t EncodeCache::misses() {
    std::lock_guard lock(mutex_);
    return misses_;
}

}  // namespace qenc::image
