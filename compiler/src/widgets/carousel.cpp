#include "widgets/carousel.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "core/num.hpp"
#include "image/encode_full.hpp"
#include "json/json.hpp"
#include "lowering/context/image_request.hpp"
#include "lowering/helpers/text.hpp"
#include "widget/readers.hpp"
#include "widgets/effect_assets/effect_assets.hpp"

namespace qenc::widgets {

namespace {

constexpr std::string_view kIconCount = "carousel requires 3..12 icons and a selected index within the list";
constexpr std::uint8_t kRgb565 = 0;

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Square thumbnails of 40 % of the smaller side, 8 below 20 pixels, at most 128.
PictureSize thumbnail_size(std::int64_t w, std::int64_t h) {
    // 2 * 320 / 5 is the cap already; clamping first keeps the product small.
    const std::int64_t smaller = std::min({w, h, std::int64_t{320}});
    const auto side = smaller < 20 ? std::uint32_t{8} : static_cast<std::uint32_t>(2 * smaller / 5);
    return {side, side};
}

// The widget's proportions at 0.8 of its size, the longer side at most 256.
// Sizes that are not positive (only the registry pre-pass sees them
// unchecked) get the 0.8 of an empty widget, never a negative scale that
// would turn two negative sides into a huge face.
PictureSize face_size(std::int64_t w, std::int64_t h) {
    const std::int64_t longer = std::max(w, h);
    const double scale = longer > 0 ? std::min(256.0 / static_cast<double>(longer), 0.8) : 0.8;
    const auto side = [scale](std::int64_t n) {
        return num::round_half_away<std::uint32_t>(std::max(static_cast<double>(n) * scale, 8.0));
    };
    return {side(w), side(h)};
}

std::expected<std::uint32_t, std::string> fail(std::string_view message) {
    return std::unexpected(std::string(message));
}

}  // namespace

std::string path_error_message(const std::filesystem::path& path, std::string_view message) {
    return files::path_message(path, message);
}

std::string image_error_message(const image::ImageError& error) { return error.message; }

std::expected<std::uint32_t, std::string> lower_carousel(WidgetLowerContext& input, std::int64_t w, std::int64_t h,
                                                         bool flip_card) {
    const json::Value& object = input.object;
    static const json::Value kMissing;

    // 1. The primary group.
    std::vector<const json::Value*> sources;
    if (flip_card) {
        for (const std::string_view key : {"front", "back"}) {
            const json::Value* face = json::member(object, key);
            sources.push_back(face != nullptr ? face : &kMissing);
        }
    } else {
        const json::Value* icons = json::member(object, "icons");
        if (icons == nullptr || !icons->is_array()) return fail("carousel requires icons");
        if (icons->size() < 3 || icons->size() > 12) return fail(kIconCount);
        for (const json::Value& icon : *icons) sources.push_back(&icon);
    }
    const std::size_t per_group = sources.size();

    // 2. The selected picture must exist; anything but a non-negative integer counts as 0.
    if (widget::read_u64_or(object, "selected", 0) >= per_group) return fail(kIconCount);

    // 3. Alternative groups of as many pictures.
    if (const json::Value* sets = json::member(object, "image_sets")) {
        if (!sets->is_array()) return fail("image_sets must be an array of 1..3 additional image groups");
        if (sets->empty() || sets->size() > 3) return fail("image_sets requires 1..3 additional image groups");
        for (const json::Value& group : *sets) {
            if (!group.is_array()) return fail("each image set must be an array of paths");
            if (group.size() != per_group)
                return fail("each image set must have the same image count as the primary group");
            for (const json::Value& path : group) sources.push_back(&path);
        }
    }

    // 4. Every reference must fit before the first is appended.
    context::ResourceContext& resources = input.resources;
    if (resources.res_refs().size() + sources.size() > context::kMaxResourceRefs) {
        return fail("carousel resource references exceed the scene limit");
    }

    // 5. One size for every picture of the object.
    const PictureSize size = flip_card ? face_size(w, h) : thumbnail_size(w, h);
    const auto base = static_cast<std::uint16_t>(resources.res_refs().size());
    const image::PixelFormat pixel_format = context::pixel_format_of(input.pixel_format);

    // 6. Each picture in source order, so that its reference lands at base + g * N + i.
    for (const json::Value* source : sources) {
        if (!source->is_string()) return fail("icon path must be a string");
        const std::filesystem::path path =
            helpers::resolve_source_path(source->get_ref<const std::string&>(), input.file, resources.paths());
        auto picture = effect_assets::load_effect_asset_image(path, size.width, size.height, "contain");
        if (!picture) return fail(path_error_message(path, picture.error()));
        if (flip_card && input.pixel_format == kRgb565) effect_assets::dither_rgb565(*picture);
        auto stored = image::encode_store_rgba(path, *picture, pixel_format, resources.stride_alignment(), true);
        if (!stored) return fail(image_error_message(stored.error()));
        // The limit check above keeps every append within the reference range.
        resources.append_image_ref(resources.register_image(*stored));
    }
    return image_word(static_cast<std::uint16_t>(per_group), base);
}

void lower_carousel_object(WidgetLowerContext& input) {
    const bool flip_card = input.widget_type == "flip_card";
    const std::int64_t w = widget::read_i64(input.object, "effect", "w");
    const std::int64_t h = widget::read_i64(input.object, "effect", "h");
    // The effect lowering reports the object's problems; here only the pictures count.
    static_cast<void>(lower_carousel(input, w, h, flip_card));
}

}  // namespace qenc::widgets
