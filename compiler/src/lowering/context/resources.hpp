#pragma once
// The resource state of one scene's lowering: the fonts and their packs,
// the encoded images, the resource-reference table that draw commands and
// resource states index, and the two byte pools of the scene binary (text
// defaults and glyph runs). The lowering driver creates it after the fonts
// are built and registers every font first; lowerers intern into it; the
// resource compilation and the scene binary writer read it.
//
// Every interning is one hash probe for a known value. A table or pool that
// would outgrow its field keeps the sticky capacity error (capacity.hpp)
// and hands out the "none" value instead of wrapping.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/path_resolver.hpp"
#include "font/manager.hpp"
#include "font/shaping.hpp"
#include "image/encode_auto.hpp"
#include "image/encoded_image.hpp"
#include "lowering/context/capacity.hpp"
#include "lowering/context/error.hpp"
#include "lowering/context/image_request.hpp"
#include "lowering/context/ir.hpp"

namespace qenc::context {

// The glyph-run offset handed out when the pool cannot take a run.
inline constexpr std::uint32_t kNoGlyphRun = 0xFFFFFFFF;
// What a run of more glyphs than its 16-bit count holds is reported as, by
// the pool and by the lowerers that refuse such a text at its object.
inline constexpr std::string_view kGlyphRunCount = "glyph run glyph count";
// Resource references are 16 bits with 0xFFFF meaning none: at most this
// many exist in one scene.
inline constexpr std::size_t kMaxResourceRefs = 0xFFFF;
// Text-default pool limits: a new text is refused once the pool holds this
// many bytes; index 0xFFFF is never handed out.
inline constexpr std::size_t kTextPoolLimit = 1048576;

// Heterogeneous lookup for maps keyed by text or bytes, so a probe with a
// view allocates nothing.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// One registered resource as the animation budgets count it.
struct ResourceRecord {
    std::uint32_t id = 0;
    std::uint32_t frame_bytes = 0;  // one decoded frame of an animation; 0 for a still image
    std::uint32_t players = 0;      // 1 for an animation the device plays, else 0

    bool operator==(const ResourceRecord&) const = default;
};

class ResourceContext : public CapacityLimit {
public:
    // `paths` are the build's resolved paths, shared with the lowerers.
    ResourceContext(font::FontManager fonts, std::uint8_t font_kind, std::uint8_t image_kind,
                    std::uint32_t stride_alignment, const image::AutoCodecConfig& auto_codec,
                    std::uint32_t first_resource_id, files::PathResolver paths = {});

    // The resource reference of a requested and built font (flags: link
    // policy "external" 1, "auto" 2, else 0). A key the font manager never
    // built is an internal error.
    std::expected<std::uint16_t, ContextError> font_resource_ref(const font::FontKey& key);
    // The resource reference of an image resource id.
    std::uint16_t image_resource_ref(std::uint32_t resource_id);
    // A new reference to an image resource id, appended even when the id has
    // one already: for pictures addressed by their position in the list.
    // None after noting the overflow.
    std::optional<std::uint16_t> append_image_ref(std::uint32_t resource_id);
    // The resource id of an encoded image; an image equal in every stored
    // field and byte to one registered before (whatever its source path)
    // gets that one's id.
    std::uint32_t register_image(const image::EncodedImage& image);
    // Appends a resource made outside the requests (the static bake's tile)
    // under the next resource id, never shared with an equal image, and a
    // reference of `kind` to it. Returns the reference index; none, with
    // nothing changed and no capacity error kept, when the id or the
    // reference would not fit.
    std::optional<std::uint16_t> append_resource(image::EncodedImage image, std::uint8_t kind);
    // The text-default index of `text`; none when the pool is full. A known
    // text is found even then.
    std::optional<std::uint16_t> intern_text_default(std::string_view text);
    // The glyph-pool offset of the run of `glyphs` in font reference
    // `font_ref`; identical runs share one offset.
    std::uint32_t intern_glyph_run(std::uint16_t font_ref, std::span<const font::PlacedGlyph> glyphs);

    // Keeps one reference to `resource_id` through the reference compaction
    // even when no command draws it.
    void retain_resource(std::uint32_t resource_id) { retained_ids_.insert(resource_id); }
    // Replaces the reference list by `refs`, the survivors of the old one
    // in their old order; `remap` maps every old index to its new one
    // (0xFFFF for a dropped reference). Images, records and retained ids
    // whose id no reference names any more are dropped with it.
    void replace_refs(std::vector<scene::ir::ResourceRef> refs, std::span<const std::uint16_t> remap);

    // Whether the image file is animated, read from disk once per path (as
    // written) and remembered for the scene.
    bool animated_source(const std::filesystem::path& path);

    const std::vector<scene::ir::ResourceRef>& res_refs() const noexcept { return res_refs_; }
    const std::vector<std::pair<std::uint32_t, image::EncodedImage>>& images() const noexcept { return images_; }
    const std::vector<std::uint8_t>& glyph_pool() const noexcept { return glyph_pool_; }
    const std::vector<std::uint8_t>& text_pool() const noexcept { return text_pool_; }
    const std::set<std::uint32_t>& retained_ids() const noexcept { return retained_ids_; }
    // One per registered resource, in registration order.
    const std::vector<ResourceRecord>& records() const noexcept { return records_; }
    const font::FontManager& fonts() const noexcept { return fonts_; }
    // Where the lowerers resolve the files objects name.
    const files::PathResolver& paths() const noexcept { return paths_; }
    const image::AutoCodecConfig& auto_codec() const noexcept { return auto_codec_; }
    std::uint32_t stride_alignment() const noexcept { return stride_alignment_; }
    std::uint8_t font_kind() const noexcept { return font_kind_; }
    std::uint8_t image_kind() const noexcept { return image_kind_; }
    // The reference index of each font key that has one.
    const std::map<font::FontKey, std::uint16_t>& font_refs() const noexcept { return font_refs_; }

private:
    friend std::expected<std::pair<std::uint16_t, image::EncodedImage>, image::ImageError> request_image(
        ResourceContext& res, const format::FormatSpec& spec, ImageRequest request, const ImageOptions& options);

    // The index the next reference gets, or none after noting the overflow.
    std::optional<std::uint16_t> next_ref_index();

    font::FontManager fonts_;
    files::PathResolver paths_;
    std::vector<scene::ir::ResourceRef> res_refs_;
    std::vector<std::pair<std::uint32_t, image::EncodedImage>> images_;
    std::vector<ResourceRecord> records_;
    std::set<std::uint32_t> retained_ids_;
    std::vector<std::uint8_t> glyph_pool_;
    std::vector<std::uint8_t> text_pool_;
    image::AutoCodecConfig auto_codec_;
    std::map<font::FontKey, std::uint16_t> font_refs_;
    std::unordered_map<ImageRequestKey, std::pair<std::uint16_t, image::EncodedImage>, ImageRequestKeyHash>
        image_requests_;
    // Whether each source path (as written) is an animated image.
    std::unordered_map<std::filesystem::path::string_type, bool> animated_sources_;
    std::unordered_map<std::uint32_t, std::uint16_t> image_refs_;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> images_by_hash_;
    TextMap<std::uint32_t> glyph_runs_;
    TextMap<std::uint16_t> texts_;
    std::uint64_t next_resource_id_ = 0;
    std::uint32_t stride_alignment_ = 0;
    std::uint8_t font_kind_ = 0;
    std::uint8_t image_kind_ = 0;
};

}  // namespace qenc::context
