/*
 * Builds a JSON report on how an SVG would compile by really encoding it and reading the payload's
 * statistics back. inspect parses the file once, gathers the ids to try, and calls inspect_element
 * for the canvas and for each id on the same tree. A failure inside one entry becomes its reason
 * text and does not stop the others.
 */
#include "vector/inspect.hpp"

#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "vector/encode.hpp"
#include "vector/prescan.hpp"
#include "vector/qsv.hpp"
#include "vector/selection.hpp"

namespace qenc::vector {

namespace {

// Returns false once collection must stop.
bool collect_into(const svg::Group& group, std::vector<std::string>& ids, bool& truncated) {
    for (const svg::Node& child : group.children) {
        if (!child.id().empty()) {
            // The limit is tested only when another id turns up, so a drawing with exactly 256 ids
            // is complete and not marked truncated; the 257th sets the flag.
            if (ids.size() >= kInspectElementLimit) {
                truncated = true;
                return false;
            }
            ids.push_back(child.id());
        }
        if (const svg::Group* inner = child.group()) {
            // A group's id comes before those of its descendants. The false result passes up
            // through the recursion, so that no outer group goes on collecting.
            if (!collect_into(*inner, ids, truncated)) return false;
        }
    }
    return true;
}

}  // namespace

void collect_inspect_elements(const svg::Group& group, std::vector<std::string>& ids, bool& truncated) {
    // The stop signal matters only inside the recursion; callers learn of it through `truncated`.
    static_cast<void>(collect_into(group, ids, truncated));
}

nlohmann::json inspect_element(const std::filesystem::path& path, const svg::Tree& tree,
                               std::optional<std::string_view> id) {
    nlohmann::json entry = nlohmann::json::object();
    entry["id"] = id ? nlohmann::json(std::string(*id)) : nlohmann::json(nullptr);
    // Stays false until the last step has succeeded, so an early return leaves an unsupported
    // entry with its reason.
    entry["supported"] = false;

    auto selection = find_element(path, tree, id);
    if (!selection) {
        entry["reason"] = selection.error().message;
        return entry;
    }
    // Set before encoding, so an element that is found but cannot be compiled still reports where
    // it lies.
    entry["bounds_px"] = nlohmann::json::array({static_cast<double>(selection->x), static_cast<double>(selection->y),
                                                static_cast<double>(selection->width),
                                                static_cast<double>(selection->height)});

    auto encoded = encode_vector_image(path, tree, id, *selection, std::nullopt);
    if (!encoded) {
        entry["reason"] = encoded.error().message;
        return entry;
    }
    // The encoder's own payload always reads back; a failure here is still
    // reported rather than hidden.
    auto stats = payload_stats(encoded->data);
    if (!stats) {
        entry["reason"] = stats.error().message;
        return entry;
    }
    // Widened before multiplying to avoid overflow in a narrower type. A 24 by 24 image has 576
    // pixels: 576 bytes as a8 and 2304 as argb8888.
    const std::uint64_t pixels = std::uint64_t{encoded->width} * std::uint64_t{encoded->height};
    entry["supported"] = true;
    entry["paths"] = stats->paths;
    entry["points"] = stats->points;
    entry["encoded_bytes"] = static_cast<std::uint64_t>(encoded->data.size());
    entry["intrinsic_cache_bytes"] = nlohmann::json{{"a8", pixels}, {"argb8888", pixels * 4}};
    return entry;
}

std::expected<nlohmann::json, image::ImageError> inspect(const std::filesystem::path& path,
                                                         std::optional<std::string_view> element,
                                                         files::Streams streams) {
    auto tree = parse_svg_tree(path, streams);
    if (!tree) return std::unexpected(std::move(tree.error()));

    std::vector<std::string> ids;
    bool truncated = false;
    // A named element is not looked up here; if the lookup fails, its own entry says so and the
    // report still succeeds.
    if (element)
        ids.emplace_back(*element);
    else
        collect_inspect_elements(tree->root(), ids, truncated);

    nlohmann::json image_entry = inspect_element(path, *tree, std::nullopt);
    nlohmann::json elements = nlohmann::json::array();
    for (const std::string& id : ids) elements.push_back(inspect_element(path, *tree, id));

    nlohmann::json document = nlohmann::json::object();
    document["cache_estimate_note"] = std::string(kCacheEstimateNote);
    document["canvas_px"] =
        nlohmann::json::array({static_cast<double>(tree->width()), static_cast<double>(tree->height())});
    document["elements"] = std::move(elements);
    document["elements_truncated"] = truncated;
    document["image"] = std::move(image_entry);
    document["schema_version"] = 1;
    document["source"] = image::display_path(path);
    return document;
}

}  // namespace qenc::vector
