// The scene binary writer alone on a hand-built lowered scene of 10,000
// commands (rectangles, rounded rectangles, glyph runs and image blits over
// a 480 x 320 screen), with 500 state slots and their binds, 200 hit
// regions with one action each, 100 visibility groups, one transform group
// and a 32 x 32 tile index: every record encoder and the container run.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/spec.hpp"
#include "opt/tile_index.hpp"
#include "scene/lower/lower.hpp"
#include "scene/qsb/writer.hpp"

namespace {

namespace ir = qenc::scene::ir;
namespace lower = qenc::lower;
namespace opt = qenc::opt;
namespace qsb = qenc::qsb;

constexpr std::size_t kCommands = 10000;
// Tied to kCommands: make_scene gives a slot to every 20th command, so 10,000 commands use slots 0
// to 499. Change both together.
constexpr std::size_t kStates = 500;

// Multiples of 7 and 13 are wrapped at 460 and 300, so a 20 x 20 box reaches 480 x 320 at most.
// Box 100 starts at x = 700 % 460 = 240, y = 1300 % 300 = 100. The result depends on i alone,
// which make_tiles relies on.
ir::Box box_of(std::size_t i) {
    const auto x = static_cast<std::int16_t>((i * 7) % 460);
    const auto y = static_cast<std::int16_t>((i * 13) % 300);
    return {x, y, static_cast<std::int16_t>(x + 20), static_cast<std::int16_t>(y + 20)};
}

lower::LoweredScene make_scene() {
    lower::LoweredScene s;
    s.commands.reserve(kCommands);
    for (std::size_t i = 0; i < kCommands; ++i) {
        const ir::Box box = box_of(i);
        // A multiple of 20 is also a multiple of 4, so slots land only on the FillRect case; the
        // other three kinds carry an empty slot.
        const std::optional<std::uint16_t> slot =
            i % 20 == 0 ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(i / 20)) : std::nullopt;
        switch (i % 4) {
            case 0: s.commands.push_back({ir::FillRect{slot, 0xF800, 0, box, true, 255, 0, 0}}); break;
            case 1: s.commands.push_back({ir::FillRoundRect{slot, 0x07E0, box, 4, 0, 255, 0, 0}}); break;
            case 2: s.commands.push_back({ir::DrawGlyphRun{slot, 0, 0xFFFF, box, 0, 255}}); break;
            default: s.commands.push_back({ir::BlitAlpha{slot, box, 0, 255, 1}}); break;
        }
    }
    s.state_defaults.resize(kStates);
    for (std::size_t i = 0; i < kStates; ++i) {
        ir::BindEntry bind;
        bind.bind_id = static_cast<std::uint16_t>(i);
        bind.state_slot = static_cast<std::uint16_t>(i);
        bind.cmd_refs = {static_cast<std::uint32_t>(i * 20)};
        // Read before the four bytes below are appended, so it is the byte offset of this bind's
        // list: 4 * i.
        bind.cmd_list_off = static_cast<std::uint32_t>(s.cmd_ref_pool.size());
        // The command number again, lowest byte first: bind 499 refers to command 9980 = 0x26FC
        // and appends FC 26 00 00.
        for (int b = 0; b < 4; ++b) s.cmd_ref_pool.push_back(static_cast<std::uint8_t>((i * 20) >> (8 * b)));
        s.bind_entries.push_back(std::move(bind));
    }
    // Region i takes the box of command i and points at action i, which targets bind i; 200 is
    // below kStates, so those slots and binds exist.
    for (std::size_t i = 0; i < 200; ++i) {
        ir::HitEntry hit;
        hit.box = box_of(i);
        hit.action_first = static_cast<std::uint16_t>(i);
        hit.action_count = 1;
        hit.enabled_slot = static_cast<std::uint16_t>(i);
        s.hit_entries.push_back(hit);
        ir::ActionEntry action;
        action.action_id = static_cast<std::uint16_t>(i);
        action.event = 1;
        action.action = 3;
        action.target_bind = static_cast<std::uint16_t>(i);
        s.action_entries.push_back(action);
        s.behavior_targets.push_back({static_cast<std::uint16_t>(i), 1});
    }
    for (std::size_t i = 0; i < 100; ++i) {
        ir::VisGroup group;
        group.group_id = static_cast<std::uint16_t>(i);
        // Runs down from slot 499 to 400, apart from slots 0 to 199 that the hit regions use.
        group.state_slot = static_cast<std::uint16_t>(kStates - 1 - i);
        // Groups start 100 commands apart and span 10, so they never overlap; the last covers
        // commands 9900 to 9909.
        group.cmd_first = static_cast<std::uint32_t>(i * 100);
        group.cmd_count = 10;
        s.vis_groups.push_back(group);
    }
    s.transform_groups.resize(1);
    s.command_groups.assign(kCommands, 0xFFFF);
    for (std::size_t i = 0; i < 1000; ++i) s.command_groups[i] = 0;
    // Sized from hit_entries, so it has to follow the loop that fills them.
    s.hit_groups.assign(s.hit_entries.size(), 0xFFFF);
    s.glyph_runs.assign(14, 0);
    s.text_defaults.assign(16, 0);
    s.res_refs.resize(8);
    return s;
}

// Calls box_of with the command's own number, so the index describes the same boxes as make_scene;
// a change to the boxes there must be repeated here.
opt::TileIndex make_tiles() {
    std::vector<opt::PassItem> items(kCommands);
    for (std::size_t i = 0; i < kCommands; ++i) {
        const ir::Box box = box_of(i);
        items[i].x1 = box.x1;
        items[i].y1 = box.y1;
        items[i].x2 = box.x2;
        items[i].y2 = box.y2;
        items[i].index = i;
    }
    return *opt::build_tile_index(items, {16, 32, 32, 480, 320});
}

void BM_QsbWriter10kCommands(benchmark::State& state) {
    const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    const lower::LoweredScene scene = make_scene();
    const opt::TileIndex tiles = make_tiles();
    qsb::QsbInput input{.scene = scene};
    input.screen_w = 480;
    input.screen_h = 320;
    input.source_text = "{\"objects\":[]}";
    // Held by pointer, so tiles must outlive the timed loop.
    input.tile_index = &tiles;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto built = qsb::build_qsb(spec, input);
        if (!built) {
            state.SkipWithError(built.error().message.c_str());
            break;
        }
        bytes = built->size();
        benchmark::DoNotOptimize(built->data());
    }
    state.counters["member_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCommands));
}
BENCHMARK(BM_QsbWriter10kCommands)->Unit(benchmark::kMicrosecond);

}  // namespace
