/*
 * Turns the facts of one compiled resource into its JSON entry for the execution plan. Small
 * helpers map the codec, the visibility flags and two profile switches to fixed words, and the
 * entry function combines these with sizes and savings. Drawings with vector facts first go
 * through the common path and then have the members that don't apply to them overwritten. Fonts
 * get a smaller object of their own, built separately.
 */
#include "reports/plan_entries.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>


namespace qenc::codegen {

// The result is a view into the argument and lives no longer than its text. "img/logo.png" gives
// "logo.png", and a path ending in "/" gives an empty view.
std::string_view source_file_name(std::string_view source_path) {
    const std::size_t slash = source_path.rfind('/');
    return slash == std::string_view::npos ? source_path : source_path.substr(slash + 1);
}

double round_half_even(double value, int decimals) {
    // The value is scaled up, rounded to a whole number and scaled back: 33.3333 with two decimals
    // becomes 3333.33, then 3333, then 33.33. With zero decimals the ties 12.5 and 13.5 become 12
    // and 14.
    const double scale = std::pow(10.0, decimals);
    // nearbyint follows the current rounding mode, which is to-nearest-even.
    return std::nearbyint(value * scale) / scale;
}

namespace {

bool is_still_jpeg(std::string_view codec) { return codec == "jpeg" || codec == "jpeg_a8"; }
bool is_animated_jpeg(std::string_view codec) { return codec == "anim_jpeg" || codec == "anim_jpeg_a8"; }

std::string selection_word(const scene::ResourceMeta& meta, const profile::Profile& profile) {
    // Only the generic "generated_resource" is refined into a word derived from the codec. Any
    // other recorded reason passes through unchanged.
    if (meta.selected_by != "generated_resource") return meta.selected_by;
    const std::string_view codec = meta.codec;
    if (is_still_jpeg(codec)) return profile.hardware_jpeg ? "lossy_hardware_decode_eligible" : "lossy_software_decode";
    if (codec == "store") return "native_mmap_warm_path_no_decode";
    if (codec == "anim_qoi") return "lossless_direct_patch_persistent_frame";
    if (is_animated_jpeg(codec)) return "jpeg_full_frames_persistent_frame";
    // Every codec not named above ends here, so a new codec gets this word unless it has its own
    // test earlier.
    return "lossless_decode_once_lru_cache";
}

std::string_view runtime_path_word(std::string_view codec, bool cache_enabled) {
    // These four codecs are the only ones whose path depends on the cache switch; for the others
    // the flag has no effect.
    if (codec == "qoi" || codec == "rle16" || codec == "rle32" || codec == "rle16_a8") {
        return cache_enabled ? "decode_once_lru_native" : "region_decode";
    }
    if (codec == "store") return "direct_mmap_no_decode";
    if (codec == "vector") return "bounded_outline_raster_with_cache";
    if (codec == "anim_qoi") return "persistent_patch_decode";
    if (is_animated_jpeg(codec)) return "jpeg_full_frame_decode";
    return "decode_once_lru_native";
}

std::string_view backend_word(std::string_view codec, bool hardware_jpeg) {
    // The hardware flag matters only for still JPEGs, and even then the word names a software
    // fallback.
    if (is_still_jpeg(codec)) return hardware_jpeg ? "hardware_jpeg_with_software_fallback" : "software_jpeg";
    if (codec == "vector") return "freetype_outline_with_native_composition";
    return "software_codec";
}

std::string_view inclusion_word(const scene::ResourceMeta& meta) {
    // The order of the tests matters: a resource that is both visible at first and referenced by
    // the scene reports "initial_draw", the stronger of the two.
    if (meta.initially_visible) return "initial_draw";
    if (meta.scene_referenced) return "draw_or_template";
    return "scene_addressable";
}

json::Value animation_value(const scene::ResourceMeta& meta) {
    // A frame count of zero marks a resource that is not an animation, and its entry then holds
    // null instead of an object.
    if (meta.frame_count == 0) return nullptr;
    // The ratio compares the patch pixels with the full-frame pixels: 38400 of 153600 gives 0.25,
    // and one third is cut to 0.333333. The zero test avoids dividing by zero.
    const double ratio =
        meta.full_frame_pixels == 0
            ? 0.0
            : round_half_even(static_cast<double>(meta.patch_pixels) / static_cast<double>(meta.full_frame_pixels), 6);
    json::Value animation = json::Value::object();
    animation["frame_bytes"] = meta.decoded_bytes;
    animation["frame_count"] = meta.frame_count;
    animation["full_frame_pixels"] = meta.full_frame_pixels;
    animation["patch_pixels"] = meta.patch_pixels;
    animation["patch_ratio"] = ratio;
    return animation;
}

}  // namespace

json::Value emit_execution_plan_entries(std::uint32_t resource_id, const scene::ResourceMeta& meta,
                                        const profile::Profile& profile) {
    const double decoded = static_cast<double>(meta.decoded_bytes);
    const double encoded = static_cast<double>(meta.encoded_bytes);
    // Savings are a share of the decoded size: 1000 bytes decoded and 250 encoded give 75.0, while
    // 1200 encoded give -20.0. A decoded size of zero reports 0.0 rather than dividing by it.
    const double savings_percent = meta.decoded_bytes == 0 ? 0.0 : round_half_even((decoded - encoded) * 100.0 / decoded, 2);
    // Both sizes fit in 63 bits in practice; the difference is taken signed
    // so a payload larger than its pixels shows as negative savings.
    const std::int64_t savings_bytes =
        static_cast<std::int64_t>(meta.decoded_bytes) - static_cast<std::int64_t>(meta.encoded_bytes);

    // The candidate is kept in its own variable until the end, since the vector branch below still
    // changes it.
    json::Value candidate = json::Value::object();
    candidate["codec"] = meta.codec;
    candidate["decoded_bytes"] = meta.decoded_bytes;
    candidate["eligible"] = true;
    candidate["encoded_bytes"] = meta.encoded_bytes;
    candidate["flash_savings_bytes"] = savings_bytes;
    candidate["flash_savings_percent"] = savings_percent;
    candidate["reason"] = "selected";

    json::Value entry = json::Value::object();
    entry["alpha_mode"] = meta.alpha_mode;
    entry["animation"] = animation_value(meta);
    entry["cache_policy"] = meta.cache_policy;
    entry["codec"] = meta.codec;
    entry["decoded_bytes"] = meta.decoded_bytes;
    entry["dimensions"] = json::Value::array({meta.width, meta.height});
    entry["encoded_bytes"] = meta.encoded_bytes;
    entry["inclusion"] = std::string(inclusion_word(meta));
    entry["initially_visible"] = meta.initially_visible;
    entry["lossy"] = is_still_jpeg(meta.codec);
    entry["pixel_format"] = meta.pixel_format;
    entry["preferred_backend"] = std::string(backend_word(meta.codec, profile.hardware_jpeg));
    entry["preferred_runtime_path"] = std::string(runtime_path_word(meta.codec, profile.image_cache_enabled));
    entry["requested_codec"] = meta.requested_codec;
    entry["resource_id"] = resource_id;
    entry["scene_referenced"] = meta.scene_referenced;
    entry["selection"] = selection_word(meta, profile);
    entry["source"] = std::string(source_file_name(meta.source_path));
    entry["source_path"] = meta.source_path;

    // This branch depends on the vector facts being present, whereas the path and backend words
    // above depend on the codec text.
    if (meta.vector) {
        // A vector drawing is rasterised at its drawn size, so no decoded
        // size or saving is known at build time.
        const std::uint64_t pixels = std::uint64_t{meta.width} * meta.height;
        // Cache sizes for drawing at the source dimensions, with one byte per pixel for a8 and
        // four for argb8888: 100 by 50 gives 5000 and 20000.
        json::Value cache = json::Value::object();
        cache["a8"] = pixels;
        cache["argb8888"] = pixels * 4;
        json::Value vector = json::Value::object();
        vector["cache_bytes_depend_on_target_size"] = true;
        vector["morph"] = meta.vector->morph;
        vector["paths"] = meta.vector->paths;
        vector["points"] = meta.vector->points;
        vector["scratch_pixel_limit_bytes"] = 8192;
        vector["shared_vector_cache_limit_bytes"] = 131072;
        vector["source_sized_cache_bytes"] = std::move(cache);

        // These assignments replace values already set above, so they must stay after the common
        // part. The encoded size is left alone because it is known for vector drawings too.
        entry["decoded_bytes"] = nullptr;
        entry["selection"] = "compiled_vector_curves";
        entry["vector"] = std::move(vector);
        candidate["decoded_bytes"] = nullptr;
        candidate["flash_savings_bytes"] = nullptr;
        candidate["flash_savings_percent"] = nullptr;
    }
    // The candidate is moved into the list last. Adding it before the vector branch would leave
    // the decoded size and savings in the entry instead of nulls.
    entry["candidates"] = json::Value::array({std::move(candidate)});
    return entry;
}

std::optional<json::Value> font_asset_json(const scene::CompiledResource& resource) {
    if (!resource.meta) return std::nullopt;
    const scene::ResourceMeta& meta = *resource.meta;
    json::Value font = json::Value::object();
    font["asset_id"] = fmt::format("0x{:08x}", resource.resource_id);
    font["charset"] = meta.charset.value_or("");
    // The size is that of the binary itself, not the encoded size recorded in the facts.
    font["encoded_bytes"] = static_cast<std::uint64_t>(resource.bytes.size());
    font["glyph_count"] = meta.glyph_count;
    // An absent link mode is reported as "embedded" and an absent charset as empty text, so
    // neither member becomes null.
    font["link"] = meta.link.value_or("embedded");
    font["size_px"] = meta.height;
    font["source"] = std::string(source_file_name(meta.source_path));
    return font;
}

}  // namespace qenc::codegen
