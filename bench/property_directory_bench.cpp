// The runtime property directory of generated scenes of 1,250 to 5,000
// objects: names, rows by kind through the context's maps, configurations
// of lists, dropdowns, page flows and drawers, parent walks for their
// visibility slots. The time per object should stay about the same as the
// scene grows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "format/spec.hpp"
#include "lowering/context/context.hpp"
#include "lowering/props/directory/directory.hpp"

namespace {

using qenc::context::DynamicLowerContext;
namespace ir = qenc::scene::ir;

// The specification is loaded on the first call, which make_scene triggers before the timed loop,
// and the returned reference stays valid until the program exits.
const qenc::format::FormatFamily& spec_family() {
    static const qenc::format::FormatSpec spec = qenc::format::FormatSpec::load_builtin();
    return spec.family(qenc::format::kFamilyQsb);
}

// The inputs of one directory build. `objects` and `template_members` run in parallel, and the
// other records refer to an object by its index in them.
struct Scene {
    std::vector<qenc::json::Value> objects;
    std::vector<bool> template_members;
    DynamicLowerContext ctx = *DynamicLowerContext::create(spec_family(), 0);
    std::vector<ir::StaticTransformRoot> movable;
    std::vector<ir::RepeaterTemplate> repeaters;
};

// Not called "bind": with a temporary string argument, lookup would prefer
// std::bind, found through the argument types, and register nothing.
void add_bind(DynamicLowerContext& ctx, const std::string& name) {
    // The size is read before the insertion, so on empty maps the first name gets slot 0 and bind
    // id 1. A repeated name keeps its numbers and leaves no gap. Both numbers are 16 bits wide:
    // the scene adds 37 names per ten objects and 8 theme names, 18,508 for 5,000 objects, which
    // fits.
    ctx.state_slots.try_emplace(name, static_cast<std::uint16_t>(ctx.state_slots.size()));
    ctx.bind_ids.try_emplace(name, static_cast<std::uint16_t>(ctx.bind_ids.size() + 1));
}

// Every tenth object is a container (visible through a bind) holding the
// next nine; those cycle through labels, sliders, images, lists, toggles,
// effects, unnamed buttons, movable rectangles and dropdowns. Every
// hundredth container is a page flow or a drawer, every fiftieth object sits
// in a template. Each object has its visible and enabled binds.
Scene make_scene(std::size_t count) {
    Scene s;
    for (int k = 0; k < 8; ++k) {
        // The keys run from tone7 down to tone0, so slot order is the reverse of name order.
        const std::string key = fmt::format("tone{}", 7 - k);
        add_bind(s.ctx, "__theme_" + key);
        // The name has to be registered first, because operator[] would otherwise insert it with
        // slot 0.
        s.ctx.theme_slots[key] = s.ctx.state_slots["__theme_" + key];
    }
    for (std::size_t i = 0; i < count; ++i) {
        qenc::json::Value object = qenc::json::Value::object();
        object["name"] = fmt::format("object{}", i);
        if (i % 10 == 0) {
            // Objects 0, 200 and 400 are page flows, 100 and 300 are drawers, and the other
            // multiples of ten are plain containers.
            object["type"] = i % 100 == 0 ? (i % 200 == 0 ? "page_flow" : "drawer") : "container";
            object["bind"] = fmt::format("show{}", i);
            add_bind(s.ctx, fmt::format("show{}", i));
            if (i % 100 == 0) {
                qenc::lower::TransformConfig config;
                config.kind = i % 200 == 0 ? "page_flow" : "drawer";
                config.viewport_x2 = 200;
                config.viewport_y2 = 100;
                // Keyed by object index; the kind set above repeats the object's type.
                s.ctx.transform_configs.emplace(i, config);
            }
            // Each container sits in the one before it, so parent chains grow with the scene:
            // object 4990 has 499 ancestors. A walk to the root for each object would therefore
            // show up as a rising time per object.
            if (i >= 10) object["parent"] = i - 10;
            // Only containers get an entry here, and it reuses the slot registered above for their
            // own bind.
            s.ctx.object_visible_slots.emplace(i, s.ctx.state_slots[fmt::format("show{}", i)]);
        } else {
            // Rounds down to the container of this group of ten: object 27 gets parent 20. A
            // parent's index is thus lower than its child's.
            object["parent"] = i - i % 10;
            switch (i % 10) {
                case 1:
                    object["type"] = "label";
                    object["text"] = "hello";
                    object["bind"] = fmt::format("caption{}", i);
                    add_bind(s.ctx, fmt::format("caption{}", i));
                    break;
                case 2:
                    object["type"] = "slider";
                    object["max"] = 200;
                    // Control binds are named after the object's index, not its name, so the
                    // number must match the position in `objects`.
                    add_bind(s.ctx, fmt::format("__obj{}_value", i));
                    break;
                case 3:
                    object["type"] = "image";
                    object["scale"] = 1.5;
                    object["tint"] = "#ff0000";
                    add_bind(s.ctx, fmt::format("__obj{}_scale", i));
                    add_bind(s.ctx, fmt::format("__obj{}_tint", i));
                    break;
                case 4: {
                    object["type"] = "list";
                    add_bind(s.ctx, fmt::format("__obj{}_value", i));
                    // The list's rows live in a separate record tied to it by index. Three rows of
                    // 40 fill the height of 120 exactly.
                    ir::RepeaterTemplate record;
                    record.object = i;
                    record.items = {"one", "two", "three"};
                    record.w = 200;
                    record.h = 120;
                    record.row_height = 40;
                    s.repeaters.push_back(std::move(record));
                    break;
                }
                case 5:
                    object["type"] = "toggle";
                    add_bind(s.ctx, fmt::format("__obj{}_value", i));
                    add_bind(s.ctx, fmt::format("__track{}", i));
                    break;
                case 6:
                    object["type"] = "effect";
                    for (const char* control : {"strength", "depth", "period_ms", "fg_color", "phase", "playing"}) {
                        add_bind(s.ctx, fmt::format("__obj{}_{}", i, control));
                    }
                    break;
                case 7:
                    // Takes back the name given to every object above; the hit entry refers to the
                    // button by index instead.
                    object.erase("name");
                    object["type"] = "button";
                    s.ctx.hits.push_back(ir::HitEntry{.object = i});
                    break;
                case 8:
                    object["type"] = "rect";
                    // The two ranges, x and w, match the two binds registered just below.
                    object["__qen_dynamic"] = qenc::json::Value::parse(
                        R"({"x": {"min": 0, "max": 300, "default": 0}, "w": {"min": 10, "max": 90, "default": 50}})");
                    add_bind(s.ctx, fmt::format("__obj{}_x", i));
                    add_bind(s.ctx, fmt::format("__obj{}_w", i));
                    // The group's index is the size before the group is appended, so this line
                    // must come before the emplace_back.
                    s.movable.push_back(ir::StaticTransformRoot{i, static_cast<std::uint16_t>(s.ctx.transform_groups.size())});
                    s.ctx.transform_groups.emplace_back();
                    break;
                // Reached only for remainder 9, since containers take the outer branch.
                default:
                    object["type"] = "dropdown";
                    object["items"] = qenc::json::Value::parse(R"(["a", "b", "c"])");
                    add_bind(s.ctx, fmt::format("__obj{}_value", i));
                    break;
            }
        }
        // Containers get these two as well, on top of their show bind.
        add_bind(s.ctx, fmt::format("__obj{}_visible", i));
        add_bind(s.ctx, fmt::format("__obj{}_enabled", i));
        s.objects.push_back(std::move(object));
        // Pushed once per object to stay in step with `objects`. The members are 49, 99, 149 and
        // so on, all of them dropdowns.
        s.template_members.push_back(i % 50 == 49);
    }
    return s;
}

// The scene is built once, outside the timed loop, and is const, so every iteration reads the same
// input. The time covers collecting the directory and freeing it at the end of each pass.
void BM_PropertyDirectory(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Scene s = make_scene(count);
    std::size_t entries = 0;
    for (auto _ : state) {
        const auto directory = qenc::props::collect_dynamic_binds(s.objects, s.template_members, s.ctx, s.movable,
                                                                  0, s.repeaters);
        entries = directory.size();
        benchmark::DoNotOptimize(directory.data());
    }
    state.counters["entries"] = static_cast<double>(entries);
    // The rate is objects per second and the inversion makes it seconds per object: 10 passes over
    // 5,000 objects in 0.1 s give 2 microseconds.
    state.counters["per_object"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Each size doubles the one before, so a quadratic step would roughly double its share of the time
// per object from one size to the next.
BENCHMARK(BM_PropertyDirectory)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
