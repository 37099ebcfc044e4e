/*
 * Hands out the 16-bit reference indexes, 32-bit resource ids and pool positions by which a scene
 * names its fonts, images, texts and glyph runs. A font goes from its content id straight to a
 * reference, while an image is first registered for an id and then referenced by that id. Lookup
 * maps give a repeated request its earlier answer, except in the append functions, which make a
 * new entry on each successful call. replace_refs renumbers the reference list and brings the maps
 * and image lists into line with it, so an index obtained before that call has to go through the
 * same remap.
 */
#include "lowering/context/resources.hpp"

#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace qenc::context {

namespace {

// resource_ref_flag bits of a font's link policy.
constexpr std::uint8_t kFontExternal = 1;
constexpr std::uint8_t kFontAuto = 2;

// Text indexes count units of this size rather than bytes, which lets 16 bits reach across the
// pool: the last usable index, 65534, stands for byte 1048544.
constexpr std::size_t kTextEntryAlign = 16;

std::uint8_t link_flags(const font::FontManager& fonts, const font::FontKey& key) {
    const auto& policies = fonts.link_policies();
    const auto found = policies.find(key);
    // A font with no policy, like one with a policy other than the two below, gets no flag.
    if (found == policies.end()) return 0;
    if (found->second == font::kLinkExternal) return kFontExternal;
    if (found->second == font::kLinkAuto) return kFontAuto;
    return 0;
}

// Same resource: every field the device reads and the bytes; the source
// path and the animation statistics do not make two encodings differ.
bool same_resource(const image::EncodedImage& a, const image::EncodedImage& b) {
    // The small fields come first, so the bytes are compared only for images that agree in
    // everything else.
    return a.width == b.width && a.height == b.height && a.pixel_format == b.pixel_format &&
           a.alpha_mode == b.alpha_mode && a.codec == b.codec && a.cache_policy == b.cache_policy &&
           a.stride == b.stride && a.aux == b.aux && a.raw_size == b.raw_size && a.data == b.data;
}

// An animation's decoded frame is what its player holds on the device.
ResourceRecord record_of(std::uint32_t id, const image::EncodedImage& image) {
    const bool animation = image.frame_count != 0;
    return ResourceRecord{id, animation ? image.raw_size : 0u, animation ? 1u : 0u};
}

}  // namespace

ResourceContext::ResourceContext(font::FontManager fonts, std::uint8_t font_kind, std::uint8_t image_kind,
                                 std::uint32_t stride_alignment, const image::AutoCodecConfig& auto_codec,
                                 std::uint32_t first_resource_id, files::PathResolver paths)
    : fonts_(std::move(fonts)),
      paths_(std::move(paths)),
      auto_codec_(auto_codec),
      next_resource_id_(first_resource_id),
      stride_alignment_(stride_alignment),
      font_kind_(font_kind),
      image_kind_(image_kind) {}

std::optional<std::uint16_t> ResourceContext::next_ref_index() {
    // The count must fit, so index 0xFFFF ("none") is never handed out.
    static_assert(kMaxResourceRefs == std::numeric_limits<std::uint16_t>::max());
    // Checks the count after the addition, not the index: with 65534 references the new count
    // 65535 fits and index 65534 is returned, while with 65535 the count 65536 fails. Nothing is
    // reserved here, so the caller must append its reference before asking again.
    if (!narrow<std::uint16_t>(res_refs_.size() + 1, "scene resource reference count")) return std::nullopt;
    return static_cast<std::uint16_t>(res_refs_.size());
}

std::expected<std::uint16_t, ContextError> ResourceContext::font_resource_ref(const font::FontKey& key) {
    // A known font returns before its link policy is looked up, so the flags are those read when
    // the reference was made.
    if (auto found = font_refs_.find(key); found != font_refs_.end()) return found->second;
    const auto& ids = fonts_.content_ids();
    const auto id = ids.find(key);
    if (id == ids.end()) {
        return std::unexpected(ContextError::internal(
            fmt::format("font {} @{}px was not built before its resource reference", key.path.string(), key.size_px)));
    }
    const auto index = next_ref_index();
    // A full table gives the "none" index as a value, not as an error, and it is not remembered in
    // font_refs_.
    if (!index) return scene::ir::kNone16;
    res_refs_.push_back({id->second, font_kind_, link_flags(fonts_, key)});
    font_refs_.emplace(key, *index);
    return *index;
}

std::uint16_t ResourceContext::image_resource_ref(std::uint32_t resource_id) {
    if (auto found = image_refs_.find(resource_id); found != image_refs_.end()) return found->second;
    // Only references made here enter image_refs_. Those a caller adds directly through
    // append_image_ref stay out of it, so they do not change which index this lookup returns.
    const auto index = append_image_ref(resource_id);
    if (!index) return scene::ir::kNone16;
    image_refs_.emplace(resource_id, *index);
    return *index;
}

bool ResourceContext::animated_source(const std::filesystem::path& path) {
    if (auto known = animated_sources_.find(path.native()); known != animated_sources_.end()) return known->second;
    const bool animated = is_animated_image_file(path);
    // Negative answers are stored too, so a still image is not read again either.
    animated_sources_.emplace(path.native(), animated);
    return animated;
}

std::optional<std::uint16_t> ResourceContext::append_image_ref(std::uint32_t resource_id) {
    const auto index = next_ref_index();
    if (index) res_refs_.push_back({resource_id, image_kind_, 0});
    return index;
}

std::uint32_t ResourceContext::register_image(const image::EncodedImage& image) {
    // The hash only narrows the search; same_resource decides, so two different images with one
    // hash get separate ids. The lists hold positions in images_, not ids, and go stale whenever
    // elements are erased from it.
    auto& same_hash = images_by_hash_[image.content_hash];
    for (const std::size_t position : same_hash) {
        if (same_resource(images_[position].second, image)) return images_[position].first;
    }
    // Counted in 64 bits so that running past the last u32 id is seen, not wrapped.
    const auto id = narrow<std::uint32_t>(next_resource_id_, "image resource id");
    if (!id) return std::numeric_limits<std::uint32_t>::max();
    next_resource_id_ += 1;
    // The position is taken before the image is appended, so it is the index the image is about to
    // get.
    same_hash.push_back(images_.size());
    images_.emplace_back(*id, image);
    records_.push_back(record_of(*id, image));
    return *id;
}

std::optional<std::uint16_t> ResourceContext::append_resource(image::EncodedImage image, std::uint8_t kind) {
    // Both limits are tested before anything changes, and with plain comparisons instead of
    // narrow, so that a refusal leaves no capacity error behind.
    if (res_refs_.size() + 1 > kMaxResourceRefs) return std::nullopt;
    if (next_resource_id_ > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const auto id = static_cast<std::uint32_t>(next_resource_id_);
    next_resource_id_ += 1;
    // The record reads the image's frame count and size, so it is made before the image is moved
    // away on the next line.
    records_.push_back(record_of(id, image));
    images_.emplace_back(id, std::move(image));
    res_refs_.push_back({id, kind, 0});
    return static_cast<std::uint16_t>(res_refs_.size() - 1);
}

void ResourceContext::replace_refs(std::vector<scene::ir::ResourceRef> refs, std::span<const std::uint16_t> remap) {
    res_refs_ = std::move(refs);
    // Lookups keep their entries at the new index, or lose them with the reference.
    const auto renumber = [&](auto& map, auto index_of) {
        for (auto entry = map.begin(); entry != map.end();) {
            std::uint16_t& index = index_of(entry->second);
            // With a remap of {0, 0xFFFF, 1}, an entry at index 2 moves to 1 and an entry at index
            // 1 is erased. An index beyond the remap counts as dropped.
            index = index < remap.size() ? remap[index] : scene::ir::kNone16;
            entry = index == scene::ir::kNone16 ? map.erase(entry) : std::next(entry);
        }
    };
    const auto itself = [](std::uint16_t& index) -> std::uint16_t& { return index; };
    renumber(font_refs_, itself);
    renumber(image_refs_, itself);
    renumber(image_requests_, [](auto& answer) -> std::uint16_t& { return answer.first; });

    // Ids are gathered from the new list, so being retained does not save an image here: the
    // caller must have kept a reference to it in `refs`.
    std::set<std::uint32_t> named;
    for (const scene::ir::ResourceRef& ref : res_refs_) named.insert(ref.resource_id);
    const auto gone = [&](std::uint32_t id) { return !named.contains(id); };
    std::erase_if(images_, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(records_, [&](const ResourceRecord& record) { return gone(record.id); });
    std::erase_if(retained_ids_, gone);
    // Erasing from images_ shifted the positions stored in these lists, so they are rebuilt from
    // scratch.
    images_by_hash_.clear();
    for (std::size_t position = 0; position < images_.size(); ++position) {
        images_by_hash_[images_[position].second.content_hash].push_back(position);
    }
}

std::optional<std::uint16_t> ResourceContext::intern_text_default(std::string_view text) {
    if (auto found = texts_.find(text); found != texts_.end()) return found->second;
    // Tests the size before the insertion, so a text that starts below the limit may end beyond
    // it.
    if (text_pool_.size() >= kTextPoolLimit) return std::nullopt;
    const std::size_t index = text_pool_.size() / kTextEntryAlign;
    if (index >= scene::ir::kNone16) return std::nullopt;
    // Text, a terminating 0, zeros up to the next multiple of 16.
    const std::size_t entry = (text.size() / kTextEntryAlign + 1) * kTextEntryAlign;
    text_pool_.insert(text_pool_.end(), text.begin(), text.end());
    text_pool_.resize(text_pool_.size() + (entry - text.size()), 0);
    const auto narrowed = static_cast<std::uint16_t>(index);
    texts_.emplace(text, narrowed);
    return narrowed;
}

std::uint32_t ResourceContext::intern_glyph_run(std::uint16_t font_ref, std::span<const font::PlacedGlyph> glyphs) {
    auto run = font::build_glyph_run(font_ref, glyphs);
    if (!run) {
        // The run's glyph count is its only field that can overflow.
        note_capacity(kGlyphRunCount, 16);
        return kNoGlyphRun;
    }
    // A view of the finished run's bytes serves as the lookup key, so runs are compared as they
    // are stored. It points into `run`; the map makes its own string from it when the run is new.
    const std::string_view bytes(reinterpret_cast<const char*>(run->data()), run->size());
    if (auto found = glyph_runs_.find(bytes); found != glyph_runs_.end()) return found->second;
    const auto offset = narrow<std::uint32_t>(glyph_pool_.size(), "glyph run pool offset");
    if (!offset) return kNoGlyphRun;
    glyph_pool_.insert(glyph_pool_.end(), run->begin(), run->end());
    glyph_runs_.emplace(bytes, *offset);
    return *offset;
}

}  // namespace qenc::context
