/*
 * Builds lowering contexts for tests and turns their byte tables back into plain structs that can
 * be compared and printed. A test takes a context from `fresh_context`, makes registrations on it,
 * reads it with `trace_of`, and passes that trace and an expected one to `expect_trace`. The
 * descriptor decoders find fields through the format layouts and also check that fields
 * registration leaves alone are zero, so taking a trace can itself record a failure. Small
 * builders supply states, container configurations and commands as input.
 */
#pragma once
// Contexts made from the format table's qsb family, and the traces that
// registrations leave in them, for whole-trace comparisons.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "binary/record.hpp"
#include "core/bytes.hpp"
#include "format/layout.hpp"
#include "format/spec.hpp"
#include "lowering/context/context.hpp"

namespace qenc::context::test {

// The static spec is loaded on the first call and lives on, so the returned reference stays valid.
// Callers share it; a test that needs altered enums must change a copy.
inline const format::FormatFamily& qsb_family() {
    static const format::FormatSpec spec = format::FormatSpec::load_builtin();
    return spec.family(format::kFamilyQsb);
}

inline DynamicLowerContext fresh_context(std::uint8_t pixel_format = 0) {
    auto created = DynamicLowerContext::create(qsb_family(), pixel_format);
    if (!created) {
        // A function that returns a value cannot use a fatal assertion, so the message is recorded
        // first and the run is then aborted: there is no context to hand back.
        ADD_FAILURE() << created.error().message;
        std::abort();
    }
    return std::move(*created);
}

// One property descriptor as its fields read back from the table.
struct Property {
    // Member order is fixed by `properties`, which fills the struct by position; the first two are
    // read as 16 bits and the others as 32.
    std::uint16_t slot = 0;
    std::uint16_t bind = 0;
    std::uint32_t kind = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t max = 0;
    bool operator==(const Property&) const = default;
};

// One effect descriptor as its fields read back from the table.
struct Effect {
    std::uint32_t target = 0;
    std::uint32_t kind = 0;
    bool operator==(const Effect&) const = default;
};

// Lets a failed comparison print fields by name rather than raw bytes. It must stay in the
// namespace of `Property` to be found by argument-dependent lookup.
inline std::ostream& operator<<(std::ostream& out, const Property& p) {
    return out << "{slot " << p.slot << ", bind " << p.bind << ", kind " << p.kind << ", first " << p.first
               << ", count " << p.count << ", max " << p.max << "}";
}
inline std::ostream& operator<<(std::ostream& out, const Effect& e) {
    return out << "{target " << e.target << ", kind " << e.kind << "}";
}

inline std::vector<Property> properties(const DynamicLowerContext& ctx) {
    const auto& r = format::layouts().qsb.property_descriptor;
    std::vector<Property> out;
    // Records lie back to back, so the stride is the record size and an empty table gives an empty
    // list. The table must end on a record boundary, as the field reads are dereferenced directly.
    for (std::size_t base = 0; base < ctx.property_table.size(); base += r.size_bytes) {
        out.push_back(Property{*binary::get_field<std::uint16_t>(ctx.property_table, base, r.state_slot),
                               *binary::get_field<std::uint16_t>(ctx.property_table, base, r.legacy_bind),
                               *binary::get_field<std::uint32_t>(ctx.property_table, base, r.kind),
                               *binary::get_field<std::uint32_t>(ctx.property_table, base, r.effect_first),
                               *binary::get_field<std::uint32_t>(ctx.property_table, base, r.effect_count),
                               *binary::get_field<std::uint32_t>(ctx.property_table, base, r.max_value)});
        // Registration writes none of these.
        EXPECT_EQ(*binary::get_field<std::uint32_t>(ctx.property_table, base, r.flags), 0u);
        EXPECT_EQ(*binary::get_field<std::uint32_t>(ctx.property_table, base, r.reserved), 0u);
        EXPECT_EQ(*binary::get_field<std::uint32_t>(ctx.property_table, base, r.min_value), 0u);
    }
    return out;
}

inline std::vector<Effect> effects(const DynamicLowerContext& ctx) {
    const auto& r = format::layouts().qsb.effect_descriptor;
    std::vector<Effect> out;
    for (std::size_t base = 0; base < ctx.effect_table.size(); base += r.size_bytes) {
        out.push_back(Effect{*binary::get_field<std::uint32_t>(ctx.effect_table, base, r.target),
                             *binary::get_field<std::uint32_t>(ctx.effect_table, base, r.kind)});
        EXPECT_EQ(*binary::get_field<std::uint32_t>(ctx.effect_table, base, r.flags), 0u);
        EXPECT_EQ(*binary::get_field<std::uint32_t>(ctx.effect_table, base, r.reserved), 0u);
    }
    return out;
}

// The command indices of the pool, in order.
inline std::vector<std::uint32_t> pool(const DynamicLowerContext& ctx) {
    // Entries are four little-endian bytes, so 01 00 00 00 reads as 1. The loop bound is written
    // as an addition because `size() - 4` would wrap around on an empty pool.
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at + 4 <= ctx.cmd_ref_pool.size(); at += 4) {
        out.push_back(*bytes::read_le<std::uint32_t>(ctx.cmd_ref_pool, at));
    }
    return out;
}

// What registrations leave in a context.
struct Trace {
    std::vector<scene::ir::StateDefault> states;
    std::vector<scene::ir::StatePhase> phases;
    std::vector<scene::ir::BindEntry> binds;
    std::map<std::string, std::uint16_t, std::less<>> bind_ids;
    std::map<std::string, std::uint16_t, std::less<>> state_slots;
    std::vector<std::uint32_t> pool;
    std::vector<Property> properties;
    std::vector<Effect> effects;
};

inline Trace trace_of(const DynamicLowerContext& ctx) {
    // Copies the lists, so later registrations on the context do not change a trace already taken.
    // The initialisers must follow the member order of `Trace`.
    return Trace{ctx.states, ctx.phases, ctx.binds, ctx.bind_ids, ctx.state_slots,
                 pool(ctx), properties(ctx), effects(ctx)};
}

// Compares member by member, so a failure names the list that differs.
inline void expect_trace(const Trace& actual, const Trace& expected, const std::string& label) {
    // The checks are non-fatal, so one run reports each of the eight lists that differs.
    EXPECT_EQ(actual.states, expected.states) << label;
    EXPECT_EQ(actual.phases, expected.phases) << label;
    EXPECT_EQ(actual.binds, expected.binds) << label;
    EXPECT_EQ(actual.bind_ids, expected.bind_ids) << label;
    EXPECT_EQ(actual.state_slots, expected.state_slots) << label;
    EXPECT_EQ(actual.pool, expected.pool) << label;
    EXPECT_EQ(actual.properties, expected.properties) << label;
    EXPECT_EQ(actual.effects, expected.effects) << label;
}

inline scene::ir::StateDefault state(scene::ir::StateValueKind kind, std::uint32_t value) {
    scene::ir::StateDefault s;
    s.kind = kind;
    s.value = value;
    return s;
}

// The configuration of a paging or clipping container with only the
// fields the finalisation reads: kind, name and transform group.
inline lower::TransformConfig container_config(std::string kind, std::string name, std::uint16_t group) {
    lower::TransformConfig config;
    config.kind = std::move(kind);
    config.name = std::move(name);
    config.group = group;
    return config;
}

// A fill command with the given state slot, the simplest state-bound command.
inline scene::ir::DrawCommand fill_command(std::optional<std::uint16_t> state) {
    // Passing `nullopt` gives a fill with no state slot.
    scene::ir::FillRect fill;
    fill.state = state;
    return scene::ir::DrawCommand{fill};
}

}  // namespace qenc::context::test
