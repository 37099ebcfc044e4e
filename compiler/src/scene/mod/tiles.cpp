#include "scene/mod/tiles.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/num.hpp"
#include "opt/passes.hpp"
#include "lowering/helpers/passes.hpp"

namespace qenc::scene {

namespace {

// Sizes the automatic choice tries, smallest first.
constexpr std::uint16_t kAutoTileSizes[] = {32, 64, 128};

// Commands of a group whose root is not pinned to the screen are binned to
// the root's viewport: they move only within it.
void bin_moving_commands(std::vector<opt::PassItem>& items, const TileCommands& scene, const TileSettings& settings,
                         std::uint32_t static_flag) {
    const std::size_t moving = std::min(items.size(), scene.command_groups.size());
    for (std::size_t i = 0; i < moving; ++i) items[i].global = scene.command_groups[i] != ir::kNone16;
    if (settings.screen_w >= 32768 || settings.screen_h >= 32768) return;

    const auto screen_w = static_cast<std::int16_t>(settings.screen_w);
    const auto screen_h = static_cast<std::int16_t>(settings.screen_h);
    for (std::size_t i = 0; i < moving; ++i) {
        std::size_t group = scene.command_groups[i];
        if (group == ir::kNone16) continue;
        // At most one step per group: a longer walk has met a cycle.
        bool rooted = false;
        for (std::size_t steps = 0; steps <= scene.groups.size() && group < scene.groups.size(); ++steps) {
            if (scene.groups[group].parent_group == ir::kNone16) {
                rooted = true;
                break;
            }
            if (steps == scene.groups.size()) break;
            group = scene.groups[group].parent_group;
        }
        if (!rooted) continue;
        const ir::TransformGroup& root = scene.groups[group];
        if ((std::uint32_t{root.flags} & static_flag) != 0) continue;
        const opt::Rect view{std::max(root.viewport_x1, std::int16_t{0}), std::max(root.viewport_y1, std::int16_t{0}),
                             std::min(root.viewport_x2, screen_w), std::min(root.viewport_y2, screen_h)};
        if (opt::empty(view)) continue;
        opt::PassItem& item = items[i];
        item.x1 = view.x1;
        item.y1 = view.y1;
        item.x2 = view.x2;
        item.y2 = view.y2;
        item.global = false;
    }
}

std::uint64_t total_refs(const opt::TileIndex& index) {
    std::uint64_t refs = 0;
    for (const auto& list : index.lists) refs += list.size();
    return refs;
}

struct Candidate {
    opt::TileIndex index;
    std::uint64_t refs = 0;
    std::uint64_t tiles = 0;
};

// The automatic tile size: of the sizes that give an index, those whose
// average list length is within 15 % of the best average, and of these the
// one whose entries and references take fewest bytes (the larger size on a
// tie).
std::optional<opt::TileIndex> auto_tile_index(std::span<const opt::PassItem> items, const TileSettings& settings,
                                              std::uint64_t entry_size) {
    std::vector<Candidate> candidates;
    for (const std::uint16_t size : kAutoTileSizes) {
        auto index = opt::build_tile_index(
            items, {settings.min_commands, size, size, settings.screen_w, settings.screen_h});
        if (!index) continue;
        const std::uint64_t refs = total_refs(*index);
        const std::uint64_t tiles = std::uint64_t{index->tiles_x} * index->tiles_y;
        candidates.push_back({std::move(*index), refs, tiles});
    }
    if (candidates.empty()) return std::nullopt;

    const auto average = [](const Candidate& c) { return static_cast<double>(c.refs) / static_cast<double>(c.tiles); };
    const Candidate* best = &candidates.front();
    for (const Candidate& c : candidates) {
        if (average(c) < average(*best)) best = &c;
    }
    // Exact in integers: 100 * refs * best_tiles <= 115 * tiles * best_refs.
    using Wide = num::u128;
    const auto near_best = [&](const Candidate& c) {
        return Wide{100} * c.refs * best->tiles <= Wide{115} * c.tiles * best->refs;
    };
    const auto cost = [&](const Candidate& c) { return Wide{c.tiles} * entry_size + Wide{2} * c.refs; };
    Candidate* chosen = nullptr;
    for (Candidate& c : candidates) {
        // Candidates come smallest size first, so a tie goes to the later one.
        if (near_best(c) && (chosen == nullptr || cost(c) <= cost(*chosen))) chosen = &c;
    }
    return std::move(chosen->index);
}

}  // namespace

PreparedTiles prepare_tile_index(const TileCommands& scene, const TileSettings& settings,
                                 const format::FormatFamily& qsb) {
    std::vector<opt::PassItem> items;
    items.reserve(scene.commands.size());
    for (std::size_t i = 0; i < scene.commands.size(); ++i) {
        items.push_back(helpers::pass_command(scene.commands[i], i, settings.background));
    }
    // Template commands are drawn per instance by the runtime, never from the index.
    const std::size_t template_first =
        scene.template_commands >= items.size() ? 0 : items.size() - static_cast<std::size_t>(scene.template_commands);
    for (std::size_t i = template_first; i < items.size(); ++i) items[i].excluded = true;

    const auto static_flag = qsb.enum_value("transform_group_flag", "static");
    bin_moving_commands(items, scene, settings, static_flag.value_or(1));

    PreparedTiles out;
    if (settings.tile_width != 0 || settings.tile_height != 0) {
        // The profile refuses sizes beyond 16 bits; one that slipped through gets no index.
        if (std::in_range<std::uint16_t>(settings.tile_width) && std::in_range<std::uint16_t>(settings.tile_height)) {
            out.index = opt::build_tile_index(items, {settings.min_commands, static_cast<std::uint16_t>(settings.tile_width),
                                                      static_cast<std::uint16_t>(settings.tile_height),
                                                      settings.screen_w, settings.screen_h});
        }
    } else {
        const auto entry = qsb.structure("tile_index_entry");
        out.index = auto_tile_index(items, settings, entry ? (*entry)->size : 8);
    }
    if (out.index) {
        out.summary = TileSummary{total_refs(*out.index), out.index->tile_w, out.index->tile_h, out.index->tiles_x,
                                  out.index->tiles_y};
    }
    return out;
}

}  // namespace qenc::scene
