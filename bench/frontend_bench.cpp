// The frontend's composite, style and layout steps over one generated scene
// of about 5,000 objects: 200 composites (every kind in turn) and 50 layout
// containers (wrapping rows, wrapping columns and grids) whose children refer
// to named styles. Reported as authored objects per second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "frontend/expand_macros.hpp"
#include "frontend/flow_layout/field_checks.hpp"
#include "frontend/flow_layout/flow_layout.hpp"
#include "frontend/layout_checks.hpp"
#include "frontend/preprocess.hpp"
#include "frontend/styles.hpp"
#include "json/json.hpp"

namespace {

using qenc::json::Value;

// One screen, 50 containers, 50 * 95 = 4,750 children and 200 composites make 5,001 authored
// objects.
constexpr int kContainers = 50;
constexpr int kChildrenPerContainer = 95;
constexpr int kComposites = 200;
constexpr int kStyles = 8;

// Objects refer to each other by position: a "parent" value is an index into objects, so inserting
// or reordering entries after they are built would attach children to the wrong container.
struct Scene {
    std::vector<Value> objects;
    Value styles;
};

Scene make_scene() {
    Scene scene;
    scene.styles = Value::object();
    // Sizes differ from chip to chip so that wrapping meets uneven items: chip0 is 36 x 20 with
    // margin 0, chip7 is 78 x 22 with margin 1.
    for (int s = 0; s < kStyles; ++s) {
        scene.styles[fmt::format("chip{}", s)] = {{"w", 36 + 6 * s},     {"h", 20 + 2 * (s % 3)}, {"margin", s % 3},
                                                  {"bg_color", "#223344"}, {"radius", 4},           {"fg_color", "#ffffff"},
                                                  {"font_size", 14}};
    }
    // The screen must be pushed first, since the containers and composites name it as parent 0.
    scene.objects.push_back({{"type", "container"}, {"x", 0}, {"y", 0}, {"w", 480}, {"h", 320}, {"parent", -1}});
    for (int c = 0; c < kContainers; ++c) {
        Value container = {{"type", "container"}, {"parent", 0}, {"x", 0}, {"y", 0}, {"w", 480}, {"h", 4000},
                           {"gap", 4},           {"padding", 8}};
        // The 50 containers split into 17 rows, 17 columns and 16 grids. Rows alternate their main
        // alignment, because c takes the values 0, 3, 6 and so on, which are even and odd in turn.
        switch (c % 3) {
        case 0:
            container["layout"] = "row";
            container["layout_wrap"] = true;
            container["align_main"] = c % 2 == 0 ? "space_between" : "center";
            break;
        case 1:
            container["layout"] = "column";
            container["layout_wrap"] = true;
            container["align_cross"] = "stretch";
            break;
        default:
            container["layout"] = "grid";
            container["grid_columns"] = 4 + c % 3;
            container["align_main"] = "center";
            break;
        }
        // Taken before the push, so it is the position the container is about to occupy and the
        // parent its children need.
        const auto index = static_cast<std::int64_t>(scene.objects.size());
        scene.objects.push_back(std::move(container));
        for (int k = 0; k < kChildrenPerContainer; ++k) {
            // Adding c shifts the style cycle by one per container: child 0 uses chip0 in
            // container 0 and chip1 in container 1.
            Value child = {{"type", k % 2 == 0 ? "label" : "button"},
                           {"parent", index},
                           {"style", fmt::format("chip{}", (c + k) % kStyles)},
                           {"text", fmt::format("item {}", k)}};
            // Grow factors run from 1 to 3: child 0 gets 1, child 7 gets 2 and child 14 gets 3.
            // Grids get column spans instead.
            if (c % 3 != 2 && k % 7 == 0) child["grow"] = 1 + k % 3;
            if (c % 3 == 2 && k % 11 == 0) child["grid_column_span"] = 2;
            // The widest chip is 78, so this cap of 90 lies above every styled width and can
            // matter only where layout widens a child. Children 0, 35 and 70 of a row or column
            // carry both grow and the cap.
            if (k % 5 == 0) child["max_width"] = 90;
            scene.objects.push_back(std::move(child));
        }
    }
    // Composites sit beside the layout containers, under the screen.
    const char* const kinds[] = {
        R"({"type": "table", "columns": ["Name", "Qty", "Note"], "rows": [["a", "1", "x"], ["b", "2", "y"]], "w": 300})",
        R"({"type": "tabview", "w": 480, "h": 320, "tabs": ["One", "Two", "Three"]})",
        R"({"type": "keyboard", "w": 480, "h": 200})",
        R"({"type": "dropdown", "w": 160, "h": 40, "options": ["Red", "Green", "Blue"]})",
        R"({"type": "msgbox", "buttons": ["Cancel", "OK"], "title": "Sure?", "text": "Really.", "w": 200, "h": 120})",
        R"({"type": "message_list", "w": 300, "h": 200})",
    };
    // The six kinds repeat in order, so 200 composites give 34 tables, 34 tabviews and 33 of each
    // other kind.
    for (int k = 0; k < kComposites; ++k) {
        // The parse result is dereferenced unchecked, so each literal above must stay valid JSON.
        Value composite = *qenc::json::parse(kinds[k % 6]);
        composite["parent"] = 0;
        composite["name"] = fmt::format("composite{}", k);
        scene.objects.push_back(std::move(composite));
    }
    return scene;
}

// Runs the three steps in order on a fresh copy of the scene each iteration, so no iteration
// starts from objects already expanded, styled or laid out. Copying and clearing happen while the
// timer is paused.
void BM_ExpandStyleAndLayOut(benchmark::State& state) {
    const Scene scene = make_scene();
    std::vector<qenc::diagnostics::Diagnostic> diagnostics;
    // These two buffers live outside the loop so that later iterations reuse their storage instead
    // of timing fresh allocations.
    std::vector<std::ptrdiff_t> slot_of;
    std::vector<std::vector<std::size_t>> children;

    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Value> objects = scene.objects;
        diagnostics.clear();
        state.ResumeTiming();

        qenc::frontend::expand_macros(objects, 480, 320, diagnostics);

        qenc::frontend::apply_styles(objects, &scene.styles, diagnostics);

        // The layout run: its checks, then every container with its children,
        // bucketed by parent in one pass.
        qenc::frontend::check_layout_bounds(objects, diagnostics);
        qenc::flow_layout::check_layout_fields(objects, diagnostics);
        // These are positions in the expanded list, so they must be collected after expand_macros,
        // and slot_of is sized from that same list.
        const std::vector<std::size_t> containers = qenc::frontend::collect_layout_containers(objects);
        // Maps an object's index to its container's place in containers, with -1 for an object
        // that is not a layout container.
        slot_of.assign(objects.size(), -1);
        children.resize(containers.size());
        for (std::size_t s = 0; s < containers.size(); ++s) {
            slot_of[containers[s]] = static_cast<std::ptrdiff_t>(s);
            children[s].clear();
        }
        // Walking the objects in index order leaves each child list in ascending order.
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const auto parent = objects[i].find("parent");
            if (parent == objects[i].end()) continue;
            const auto p = qenc::json::as_i64(*parent);
            // The order of the tests matters: the sign and range checks come before slot_of is
            // indexed. The screen's parent of -1 stops at the sign check, and a parent that is not
            // a layout container stops at the last one.
            if (p && *p >= 0 && static_cast<std::size_t>(*p) < objects.size() && slot_of[*p] >= 0) {
                children[static_cast<std::size_t>(slot_of[*p])].push_back(i);
            }
        }
        for (std::size_t s = 0; s < containers.size(); ++s) {
            qenc::flow_layout::flow_layout(objects, containers[s], children[s], diagnostics);
        }
        benchmark::DoNotOptimize(objects.data());
        // Any diagnostic fails the benchmark, so a change to the generated scene must keep it free
        // of warnings as well as errors.
        if (!diagnostics.empty()) {
            state.SkipWithError(diagnostics.front().message.c_str());
            break;
        }
    }
    // Counts objects as authored, not the ones expansion adds. Ten iterations over 5,001 objects
    // in 0.1 s would report 500,100 per second.
    state.counters["objects"] = benchmark::Counter(
        static_cast<double>(scene.objects.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExpandStyleAndLayOut)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A generated scene of about 5,000 objects for the whole preprocessing: 40
// row and column containers of labels and buttons, a quarter of them placed
// through a user component, colours from themes (one dynamic), a dynamic
// declaration on every tenth label, and top-level actions.
Value make_document() {
    Value doc = {{"w", 480}, {"h", 320}};
    doc["themes"] = {{"primary", "#112233"}, {"surface", {{"default", "#223344"}}},
                     {"live", {{"default", "#445566"}, {"dynamic", true}}}};
    // In these brace lists nlohmann makes an object when every entry is a pair starting with a
    // string, and an array otherwise. That is why the two entries under "objects" stay an array.
    doc["components"] = {
        {"chip",
         {{"params", {"label"}},
          {"objects", {{{"type", "container"}, {"w", 80}, {"h", 24}, {"bg_color", {{"theme", "surface"}}}},
                       {{"type", "label"}, {"parent", 0}, {"w", 70}, {"h", 20}, {"text", "chip $label"}}}}}}};
    Value objects = Value::array();
    objects.push_back({{"type", "container"}, {"name", "screen"}, {"w", 480}, {"h", 320}});
    Value actions = Value::array();
    // With the screen and the 40 containers, 40 * 120 children make 4,841 authored entries.
    constexpr int kRows = 40;
    constexpr int kPerRow = 120;
    for (int r = 0; r < kRows; ++r) {
        const auto row = static_cast<std::int64_t>(objects.size());
        objects.push_back({{"type", "container"},
                           {"name", fmt::format("row{}", r)},
                           {"parent", 0},
                           {"layout", r % 2 == 0 ? "row" : "column"},
                           {"w", 480},
                           {"h", 320},
                           {"gap", 2},
                           {"padding", 4},
                           {"bg_color", {{"theme", "primary"}}}});
        for (int k = 0; k < kPerRow; ++k) {
            Value child;
            // Picks k = 3, 7, 11 and so on, 30 per container. The label argument is unique to each
            // use, such as "2.7" for container 2, child 7.
            if (k % 4 == 3) {
                child = {{"use", "chip"}, {"label", fmt::format("{}.{}", r, k)}};
            } else {
                child = {{"type", k % 2 == 0 ? "label" : "button"},
                         {"name", fmt::format("item{}_{}", r, k)},
                         {"w", 40},
                         {"h", 20},
                         {"text", fmt::format("item {}", k)},
                         {"fg_color", {{"theme", k % 3 == 0 ? "live" : "primary"}}}};
                // Multiples of ten are even, so they never fall on a chip or a button: 12 labels
                // per container get a range.
                if (k % 10 == 0) child["x"] = {{"min", 0}, {"max", 400}, {"default", 0}};
                // Matches k = 1, 21, up to 101, all of them buttons, which gives six actions per
                // container and 240 in all.
                if (k % 2 == 1 && k % 20 == 1) {
                    actions.push_back({{"src_name", child["name"]},
                                       {"event", "click"},
                                       {"action", "show"},
                                       {"target_name", "screen"}});
                }
            }
            // Set here once for both shapes of child, and before the move below empties child.
            child["parent"] = row;
            objects.push_back(std::move(child));
        }
    }
    doc["objects"] = std::move(objects);
    doc["actions"] = std::move(actions);
    return doc;
}

void BM_PreprocessScene(benchmark::State& state) {
    const Value document = make_document();
    // Read from the untouched document, so a component use counts as one object however many it
    // expands to.
    const std::size_t authored = document["objects"].size();
    std::vector<qenc::diagnostics::Diagnostic> diagnostics;
    for (auto _ : state) {
        state.PauseTiming();
        // Preprocessing works on the scene in place, so each iteration needs its own copy, made
        // off the clock.
        Value scene = document;
        diagnostics.clear();
        state.ResumeTiming();
        qenc::frontend::preprocess_scene(scene, diagnostics);
        benchmark::DoNotOptimize(scene);
        if (!diagnostics.empty()) {
            state.SkipWithError(diagnostics.front().message.c_str());
            break;
        }
    }
    state.counters["objects"] = benchmark::Counter(
        static_cast<double>(authored) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreprocessScene)->Unit(benchmark::kMillisecond);

}  // namespace
