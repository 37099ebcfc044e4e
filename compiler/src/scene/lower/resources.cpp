/*
 * Turns the references left by lowering into compiled resources and checks them against the
 * budgets. settle_resources drives the work: compact_resource_refs drops unused image references
 * and renumbers what points at them, the resources are compiled, and resource_use with
 * mark_resource_use flags what the scene draws and shows. The font and animation budgets come
 * last, since they need the compiled members and the set of played ids. The order matters because
 * the steps after compaction look references up by their new index. The steps share DriverState,
 * whose diagnostics hold the reason when settle_resources returns nothing.
 */
#include "scene/lower/resources.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "lowering/helpers/bounds.hpp"
#include "scene/lower/state.hpp"
#include "scene/resources/compile.hpp"

namespace qenc::lower {

namespace {

using diagnostics::Diagnostic;
using scene::ir::BlitAlpha;
using scene::ir::BlitImageFit;
using scene::ir::BlitOpaque;
using scene::ir::DrawCommand;
using scene::ir::DrawProcedural;
using scene::ir::DrawStaticTile;
using scene::ir::kNone16;

// Caps both a picture count and a picture index, because the base index and the per-group count
// each take 16 bits of a procedural command's color.
constexpr std::uint32_t kMaxIndex = 0xFFFF;
// The procedural parameter whose maximum is the number of alternative picture groups.
constexpr std::int16_t kImageSetParameter = 9;

// The single reference of an image-drawing command; none for other kinds.
template <class Command>
auto* image_ref(Command& command) {
    using Ref = std::conditional_t<std::is_const_v<Command>, const std::uint16_t, std::uint16_t>;
    // Ref is const exactly when the command is, so the same function serves the marking pass,
    // which reads the index, and the renumbering pass, which writes through the pointer.
    return std::visit(
        [](auto& params) -> Ref* {
            using P = std::remove_cvref_t<decltype(params)>;
            if constexpr (std::is_same_v<P, BlitOpaque> || std::is_same_v<P, BlitAlpha> ||
                          std::is_same_v<P, BlitImageFit> || std::is_same_v<P, DrawStaticTile>) {
                return &params.res_ref;
            } else {
                // DrawProcedural ends up here too: its index is packed into color rather than held
                // in a res_ref, so compact_resource_refs tests for it before calling image_ref.
                return nullptr;
            }
        },
        command.params);
}

// How many pictures a picture-drawing procedural command walks from its
// base: the per-group count times the group count, at most 65535.
std::uint32_t picture_count(const DrawProcedural& command, std::uint32_t index, const context::DynamicLowerContext& ctx,
                            std::uint8_t parameter_kind) {
    // Without a matching effect there is one group. The first match decides and later ones are not
    // looked at; its maximum is the highest group number counted from zero, so a maximum of 2
    // means 3 groups.
    std::int64_t groups = 1;
    if (auto effects = ctx.render_effects.find(index); effects != ctx.render_effects.end()) {
        for (const scene::ir::RenderEffect& effect : effects->second) {
            if (effect.kind == parameter_kind && effect.min == kImageSetParameter) {
                groups = 1 + static_cast<std::int64_t>(effect.max);
                break;
            }
        }
    }
    // The high half of color is the count per group. With color 0x00030005 and 3 groups, 3 * 3
    // gives 9 pictures, which the caller walks from index 5 to 13. The product is taken in 64 bits
    // so that it cannot wrap before the clamp, and a negative group count ends as 0 pictures.
    const std::int64_t count = static_cast<std::int64_t>(command.color >> 16) * groups;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, kMaxIndex));
}

std::uint8_t code8(std::uint32_t value) { return static_cast<std::uint8_t>(value); }

// A reference index through the remap table; an index outside the old list
// (0xFFFF among them) is left as it is.
std::uint16_t remapped(std::uint16_t index, std::span<const std::uint16_t> remap) {
    // An index inside the old list whose reference was dropped comes back as kNone16. With remap
    // {0, kNone16, 1}, index 2 becomes 1, index 1 becomes kNone16 and index 7 stays 7.
    return index < remap.size() ? remap[index] : index;
}

}  // namespace

// Pairs each kind name with the field it fills and looks the names up in the family's enum table.
// The first name that is absent ends the lookup with its error, so a caller never gets a partly
// filled set of codes.
std::expected<ProceduralKindCodes, format::FormatError> procedural_kind_codes(const format::FormatFamily& qsb) {
    ProceduralKindCodes codes;
    const std::pair<std::string_view, std::uint8_t*> kinds[] = {{"carousel", &codes.carousel},
                                                                {"carousel_tilt", &codes.carousel_tilt},
                                                                {"carousel_perspective", &codes.carousel_perspective},
                                                                {"flip_card", &codes.flip_card}};
    for (const auto& [name, code] : kinds) {
        auto value = qsb.enum_value("procedural_kind", name);
        if (!value) return std::unexpected(std::move(value.error()));
        *code = code8(*value);
    }
    auto parameter = qsb.enum_value("render_effect_kind", "procedural_parameter");
    if (!parameter) return std::unexpected(std::move(parameter.error()));
    codes.procedural_parameter = code8(*parameter);
    return codes;
}

// Works in two passes over the same three holders of references: commands, resource states and
// template slots. The first marks what is used, the second rewrites indices through the remap
// table. A holder handled in just one of them would either lose its resource or keep an old index,
// so a new kind of holder has to be added to both.
std::expected<std::set<std::uint32_t>, format::FormatError> compact_resource_refs(
    const format::FormatFamily& qsb, context::ResourceContext& resources, std::vector<DrawCommand>& commands,
    context::DynamicLowerContext& ctx, std::span<TemplateDef> templates) {
    auto codes = procedural_kind_codes(qsb);
    if (!codes) return std::unexpected(std::move(codes.error()));
    const std::vector<scene::ir::ResourceRef>& refs = resources.res_refs();
    const std::size_t count = refs.size();

    // Fonts are registered before any image and never move.
    std::vector<std::uint8_t> used(count, 0);
    for (std::size_t r = 0; r < count; ++r) used[r] = refs[r].kind != resources.image_kind() ? 1 : 0;
    // Indices beyond the list are ignored, which lets callers pass a command's reference without
    // checking it first.
    const auto mark = [&](std::uint32_t index) {
        if (index < count) used[index] = 1;
    };

    // Counted by index because ctx.render_effects is keyed by the command's position; the commands
    // must still be in the order in which those effects were recorded.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const DrawCommand& command = commands[i];
        if (const auto* procedural = std::get_if<DrawProcedural>(&command.params)) {
            if (!codes->draws_pictures(procedural->procedural_kind)) continue;
            const std::uint32_t base = procedural->color & 0xFFFF;
            const std::uint32_t pictures =
                picture_count(*procedural, static_cast<std::uint32_t>(i), ctx, codes->procedural_parameter);
            for (std::uint32_t j = 0; j < pictures; ++j) {
                const std::uint32_t index = std::min(base + j, kMaxIndex);
                // The index does not fall as j grows, so once it passes the end of the list no
                // later picture can be inside it.
                if (index >= count) break;
                mark(index);
            }
        } else if (const std::uint16_t* ref = image_ref(command)) {
            mark(*ref);
        }
    }
    // A resource state may name an image that no command draws at the start, so its reference has
    // to survive as well.
    for (const scene::ir::StateDefault& state : ctx.states) {
        if (state.kind == scene::ir::StateValueKind::resource && state.res_ref < kNone16) mark(state.res_ref);
    }
    for (const TemplateDef& definition : templates) {
        for (const TemplateSlot& slot : definition.slots) {
            if (slot.kind == TemplateSlotKind::resource && slot.value >= 0 && slot.value < static_cast<std::int32_t>(kNone16)) {
                mark(static_cast<std::uint32_t>(slot.value));
            }
        }
    }
    // What the scene uses, before the retained resources join it.
    std::set<std::uint32_t> used_ids;
    // Several references may share one resource id, and the set keeps it once. Font ids are
    // included, since their references were marked at the start.
    for (std::size_t r = 0; r < count; ++r) {
        if (used[r] != 0) used_ids.insert(refs[r].resource_id);
    }
    // A retained resource keeps a reference even when nothing draws it: its last one.
    if (!resources.retained_ids().empty()) {
        // One resource can have several references. If one of them is already used, the resource
        // is kept anyway; otherwise its last reference is marked. With references 2 and 5 to the
        // same id and neither used, 5 survives.
        std::map<std::uint32_t, std::pair<bool, std::size_t>> retained;  // id -> (kept, last reference)
        for (std::size_t r = 0; r < count; ++r) {
            if (!resources.retained_ids().contains(refs[r].resource_id)) continue;
            auto& [kept, last] = retained[refs[r].resource_id];
            kept = kept || used[r] != 0;
            last = r;
        }
        for (const auto& [id, entry] : retained) {
            if (!entry.first) used[entry.second] = 1;
        }
    }

    std::vector<scene::ir::ResourceRef> survivors;
    // Survivors keep their relative order and close the gaps: used flags 1, 0, 1, 1 give the remap
    // 0, kNone16, 1, 2. Entries start as kNone16, so a dropped reference needs no step of its own.
    std::vector<std::uint16_t> remap(count, kNone16);
    for (std::size_t r = 0; r < count; ++r) {
        if (used[r] == 0) continue;
        remap[r] = static_cast<std::uint16_t>(survivors.size());
        survivors.push_back(refs[r]);
    }

    for (DrawCommand& command : commands) {
        if (auto* procedural = std::get_if<DrawProcedural>(&command.params)) {
            if (!codes->draws_pictures(procedural->procedural_kind)) continue;
            const auto base = static_cast<std::uint16_t>(procedural->color & 0xFFFF);
            // Rewriting the base alone is enough: the whole run was marked above and survivors
            // keep their order, so its pictures stay next to each other. The count in the high
            // half is left untouched.
            procedural->color = (procedural->color & 0xFFFF0000u) | remapped(base, remap);
        } else if (std::uint16_t* ref = image_ref(command)) {
            *ref = remapped(*ref, remap);
        }
    }
    for (scene::ir::StateDefault& state : ctx.states) {
        if (state.kind == scene::ir::StateValueKind::resource) state.res_ref = remapped(state.res_ref, remap);
    }
    for (TemplateDef& definition : templates) {
        for (TemplateSlot& slot : definition.slots) {
            // Negative values are skipped before the cast, which would otherwise turn them into a
            // plausible 16-bit index.
            if (slot.kind != TemplateSlotKind::resource || slot.value < 0 || slot.value > static_cast<std::int32_t>(kNone16)) {
                continue;
            }
            slot.value = remapped(static_cast<std::uint16_t>(slot.value), remap);
        }
    }
    resources.replace_refs(std::move(survivors), remap);
    return used_ids;
}

// The indices are resolved through `refs`, so the commands and the list must come from the same
// side of the compaction.
std::set<std::uint32_t> image_fit_resources(std::span<const DrawCommand> commands,
                                            std::span<const scene::ir::ResourceRef> refs) {
    std::set<std::uint32_t> ids;
    for (const DrawCommand& command : commands) {
        const auto* fit = std::get_if<BlitImageFit>(&command.params);
        if (fit != nullptr && fit->res_ref < refs.size()) ids.insert(refs[fit->res_ref].resource_id);
    }
    return ids;
}

ResourceUse resource_use(const ResourceUseInput& input) {
    ResourceUse use;
    // Stops at the shorter of the two lists, so a command without a recorded owner is not counted.
    const std::size_t count = std::min(input.commands.size(), input.command_owners.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t owner = input.command_owners[i];
        if (owner < input.objects.size()) {
            // Commands of an object carrying this flag as a true boolean count neither as
            // referenced nor as visible. A value of another type does not exclude the object.
            const json::Value* registry = json::member(input.objects[owner], "__qen_registry__image");
            if (registry != nullptr && registry->is_boolean() && registry->get<bool>()) continue;
        }
        const std::uint16_t* ref = image_ref(input.commands[i]);
        if (ref == nullptr || *ref >= input.refs.size()) continue;
        const std::uint32_t id = input.refs[*ref].resource_id;
        use.referenced.insert(id);
        // Template commands come after the scene's own. With 100 scene commands, command 100 and
        // those behind it can make a resource referenced but never initially visible.
        if (i < input.scene_commands && helpers::visible_in_group(input.commands[i], i, input.ctx, input.screen_w,
                                                                  input.screen_h, input.static_group_flag)) {
            use.visible.insert(id);
        }
    }
    return use;
}

void mark_resource_use(std::vector<scene::CompiledResource>& resources, const ResourceUse& use) {
    // Both flags are assigned rather than added to, so a value left from before is cleared when
    // the id is not in the set.
    const auto mark = [&](std::uint32_t id, scene::ResourceMeta& meta) {
        meta.scene_referenced = use.referenced.contains(id);
        meta.initially_visible = use.visible.contains(id);
    };
    for (scene::CompiledResource& member : resources) {
        // The entries have to be flagged first, because the member's own flags are copied from its
        // first entry below.
        for (auto& [id, meta] : member.entries) mark(id, meta);
        // A member's own facts are those of its one resource, or of the
        // blob's first entry.
        if (!member.meta) continue;
        if (!member.entries.empty()) {
            member.meta->scene_referenced = member.entries.front().second.scene_referenced;
            member.meta->initially_visible = member.entries.front().second.initially_visible;
        } else {
            mark(member.resource_id, *member.meta);
        }
    }
}

// A limit that is present but zero, or not readable as an unsigned integer, is an error rather
// than "no limit". The sizes are those of the compiled bytes, and a total equal to the limit fits:
// fonts of 3000 and 1200 bytes need 4200, which passes a limit of 4200 and fails one of 4199.
std::optional<Diagnostic> check_font_budget(const json::Value& scene, std::span<const scene::CompiledResource> resources,
                                            const helpers::SceneFile& file) {
    const json::Value* limit = json::member(scene, "font_max_bytes");
    if (limit == nullptr) return std::nullopt;
    const auto located = [&](std::string message) {
        Diagnostic diagnostic = Diagnostic::error_with("QENC-RS-FONT-BUDGET", std::move(message));
        diagnostic.path = "$.font_max_bytes";
        return helpers::attach_file(std::move(diagnostic), file);
    };
    const std::optional<std::uint64_t> max_bytes = json::as_u64(*limit);
    if (!max_bytes || *max_bytes == 0) return located("font_max_bytes must be a positive integer");
    std::uint64_t required = 0;
    for (const scene::CompiledResource& member : resources) {
        if (!member.meta || member.meta->kind != scene::ResourceKind::Font) continue;
        required += member.bytes.size();
    }
    if (required <= *max_bytes) return std::nullopt;
    return located(fmt::format(
        "compiled font resources require {} bytes, font_max_bytes is {}; reduce the character corpus or authored "
        "font sizes",
        required, *max_bytes));
}

AnimationTotals animation_totals(std::span<const context::ResourceRecord> records,
                                 const std::set<std::uint32_t>& played) {
    std::uint64_t players = 0;
    std::uint64_t frame_bytes = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    for (const context::ResourceRecord& record : records) {
        if (record.players == 0 || !played.contains(record.id)) continue;
        // A played animation adds one player here, whatever number its record holds; zero marks a
        // record that is not counted.
        players += 1;
        // Summed wide and saturated, so a large animation cannot wrap under the budget.
        frame_bytes = std::min(frame_bytes + record.frame_bytes, kMax);
    }
    return AnimationTotals{static_cast<std::uint32_t>(std::min(players, kMax)), static_cast<std::uint32_t>(frame_bytes)};
}

// The two limits are tested independently, so one scene can get both findings. A total equal to
// its limit passes.
helpers::Diagnostics check_animation_budget(const AnimationTotals& totals, std::uint32_t max_players,
                                            std::uint32_t frame_budget, const helpers::SceneFile& file) {
    helpers::Diagnostics out;
    if (totals.players > max_players) {
        out.push_back(helpers::attach_file(
            Diagnostic::error_with("QENC-RS-ANIMATION-PLAYERS", fmt::format("compiled animations require {} players, profile limit is {}",
                                                                            totals.players, max_players)),
            file));
    }
    if (totals.frame_bytes > frame_budget) {
        out.push_back(helpers::attach_file(
            Diagnostic::error_with("QENC-RS-ANIMATION-BUDGET",
                                   fmt::format("compiled animation frames require {} bytes, profile budget is {}",
                                               totals.frame_bytes, frame_budget)),
            file));
    }
    return out;
}

namespace {

// Ends the pass with `diagnostic` as its only one.
void report_alone(DriverState& state, Diagnostic diagnostic) {
    // Earlier findings, warnings among them, are dropped so that the failure stands by itself.
    state.diagnostics.clear();
    state.diagnostics.push_back(helpers::attach_file(std::move(diagnostic), state.inputs.file));
}

}  // namespace

// Returns nothing when the compile has to stop, with the reason already in state.diagnostics. The
// commands, states and template slots are renumbered in place, so indices taken before this call
// no longer hold after it.
std::optional<SettledResources> settle_resources(DriverState& state, std::span<TemplateDef> templates) {
    const format::FormatFamily& qsb = state.spec->family(format::kFamilyQsb);
    // Adds to the diagnostics gathered so far, unlike report_alone, and returns nullopt so that a
    // caller can report and leave in one statement.
    const auto format_failure = [&](const format::FormatError& error) {
        state.diagnostics.push_back(
            helpers::attach_file(Diagnostic::error_with("QENC-RS-FORMAT", error.message), state.inputs.file));
        return std::nullopt;
    };
    auto static_flag = qsb.enum_value("transform_group_flag", "static");
    if (!static_flag) return format_failure(static_flag.error());
    auto compacted = compact_resource_refs(qsb, *state.resources, state.commands, *state.ctx, templates);
    if (!compacted) return format_failure(compacted.error());
    // The scene plays only what its own objects show: a linked compile's
    // registry images sit hidden in every scene so that each requests every
    // shared resource, and no player ever holds them.
    const std::set<std::uint32_t> played = std::move(*compacted);

    // Taken after the compaction, when the commands and the reference list agree on the new
    // numbering.
    const std::set<std::uint32_t> fit = image_fit_resources(state.commands, state.resources->res_refs());
    const context::ResourceCompileInput input{*state.spec,
                                              state.inputs.capability,
                                              state.objects,
                                              fit,
                                              state.inputs.target_profile_id,
                                              state.inputs.resource_alignment,
                                              state.inputs.content_id,
                                              state.inputs.file,
                                              state.own_characters ? &*state.own_characters : nullptr};
    auto built = context::compile_resources(*state.resources, input, state.diagnostics);
    if (!built) {
        // The format table lacks what the checks need, or a font lost its pack.
        report_alone(state, Diagnostic::error_with("QENC-RS-FORMAT", built.error().message));
        return std::nullopt;
    }
    // The result is nested: the outer level fails with a format error, the inner one with a
    // finished diagnostic that is passed on as it is.
    if (!*built) {
        report_alone(state, std::move(built->error()));
        return std::nullopt;
    }
    SettledResources settled;
    settled.resources = std::move(**built);

    // The template commands sit at the end of state.commands, so 120 commands with 20 from
    // templates leave 100 scene commands. A template total above the list size gives 0 instead of
    // wrapping the unsigned subtraction.
    const std::uint64_t template_commands = template_command_total(templates);
    const std::size_t scene_commands =
        template_commands > state.commands.size() ? 0 : state.commands.size() - static_cast<std::size_t>(template_commands);
    const ResourceUse use = resource_use(ResourceUseInput{state.commands, state.command_owners, state.objects,
                                                          state.resources->res_refs(), *state.ctx, scene_commands,
                                                          static_cast<std::int16_t>(state.screen_w),
                                                          static_cast<std::int16_t>(state.screen_h),
                                                          static_cast<std::uint16_t>(*static_flag)});
    mark_resource_use(settled.resources, use);

    if (auto over = check_font_budget(state.scene, settled.resources, state.inputs.file)) {
        report_alone(state, std::move(*over));
        return std::nullopt;
    }

    const AnimationTotals totals = animation_totals(state.resources->records(), played);
    settled.animation_players = totals.players;
    settled.animation_frame_bytes = totals.frame_bytes;
    // These findings join the existing diagnostics instead of replacing them, and the gate below
    // decides whether the compile stops.
    for (Diagnostic& finding : check_animation_budget(totals, state.inputs.animation_max_players,
                                                      state.inputs.animation_frame_budget_bytes, state.inputs.file)) {
        state.diagnostics.push_back(std::move(finding));
    }
    // Also turns a capacity overflow not yet reported into a diagnostic, so it cannot slip past
    // this step.
    if (state.gate_stops()) return std::nullopt;
    return settled;
}

}  // namespace qenc::lower
