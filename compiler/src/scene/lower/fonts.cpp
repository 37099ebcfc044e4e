// Phase 2: the scene's font packs, built once before any widget, the wire
// codes of the format table, and the state the object loop writes into.

#include <memory>

#include <fmt/format.h>

#include "lowering/helpers/text.hpp"
#include "scene/lower/state.hpp"
#include "scene/resources/fonts.hpp"

namespace qenc::lower {

namespace {

using diagnostics::Diagnostic;

void push_error(DriverState& state, std::string_view code, std::string message) {
    state.diagnostics.push_back(helpers::attach_file(Diagnostic::error_with(code, std::move(message)), state.inputs.file));
}

// A font file that cannot be read or opened, placed at the key that named it:
// the "font" of the first object that uses it, or the scene's own "font"
// when that object takes the scene's. A font only the registry carriers of
// a linked compile ask for is theirs: the scene that named it says so at its
// own object, and this scene does not repeat it.
void push_font_file_error(DriverState& state, const font::FontError& error) {
    Diagnostic d = helpers::attach_file(Diagnostic::error_with("QENC-RS-FONT", error.message), state.inputs.file);
    helpers::Diagnostics ignored;
    // The first object, the scene's own or else a carrier, whose font is the one that failed.
    const auto first_naming = [&](bool carriers) -> std::size_t {
        for (std::size_t i = 0; i < state.objects.size(); ++i) {
            const json::Value& object = state.objects[i];
            if (!object.is_object() || is_registry_carrier(object) != carriers) continue;
            ignored.clear();
            const auto key =
                helpers::resolve_object_font(state.scene, object, i, state.inputs.file, state.inputs.paths, ignored);
            if (key && key->path == error.path) return i;
        }
        return state.objects.size();
    };
    std::size_t i = first_naming(false);
    const bool own = i < state.objects.size();
    if (!own) i = first_naming(true);
    if (i < state.objects.size()) {
        const json::Value& object = state.objects[i];
        d = !own || json::member(object, "font") != nullptr
                ? std::move(d).at_path(fmt::format("$.objects[{}].font", i)).at_object(static_cast<std::uint32_t>(i), "font")
                : std::move(d).at_path("$.font");
    }
    state.diagnostics.push_back(std::move(d));
}

// What the scene's own objects request of each font when the registry
// carriers of a linked compile request more; none in a scene without them.
std::optional<std::map<font::FontKey, font::CodepointSet>> own_font_characters(const DriverState& state,
                                                                                std::span<const bool> hidden) {
    const std::size_t count = state.objects.size();
    const std::unique_ptr<bool[]> own_hidden(new bool[count + 1]());
    bool carriers = false;
    for (std::size_t i = 0; i < count; ++i) {
        const bool carrier = state.objects[i].is_object() && is_registry_carrier(state.objects[i]);
        carriers = carriers || carrier;
        own_hidden[i] = hidden[i] || carrier;
    }
    if (!carriers) return std::nullopt;
    // The full walk has reported every problem already.
    font::FontManager own;
    helpers::Diagnostics ignored;
    static_cast<void>(context::request_object_fonts(state.scene, state.objects,
                                                    std::span<const bool>(own_hidden.get(), count), state.inputs.file,
                                                    state.inputs.paths, own, ignored));
    return own.charsets();
}

}  // namespace

bool build_fonts_and_state(DriverState& state) {
    const std::size_t count = state.objects.size();
    font::FontManager fonts;
    {
        // The request walk takes plain flags.
        const std::unique_ptr<bool[]> hidden(new bool[count + 1]());
        for (std::size_t i = 0; i < count; ++i) hidden[i] = state.keys.statically_hidden[i];
        if (auto requested = context::request_object_fonts(state.scene, state.objects,
                                                           std::span<const bool>(hidden.get(), count),
                                                           state.inputs.file, state.inputs.paths, fonts,
                                                           state.diagnostics);
            !requested) {
            push_error(state, "QENC-RS-FONT", requested.error().message);
            return false;
        }
        state.own_characters = own_font_characters(state, std::span<const bool>(hidden.get(), count));
    }
    for (const std::string& note : fonts.warnings()) {
        state.diagnostics.push_back(helpers::attach_file(Diagnostic::warning("QENC-RS-FONT-LINK", note), state.inputs.file));
    }
    if (state.has_error()) return false;

    if (auto built = fonts.build(state.inputs.limits.max_font_packs); !built) {
        const font::FontError& error = built.error();
        if (error.kind == font::FontErrorKind::Io || error.kind == font::FontErrorKind::Parse) {
            push_font_file_error(state, error);
        } else {
            push_error(state, "QENC-RS-FONT", error.message);
        }
        return false;
    }
    context::check_font_coverage(state.scene, state.objects, state.inputs.file, state.inputs.paths, fonts,
                                 state.diagnostics);

    state.spec.emplace(format::FormatSpec::load_builtin());
    const format::FormatFamily& qsb = state.spec->family(format::kFamilyQsb);
    const auto font_kind = qsb.enum_value("resource_kind", "font");
    if (!font_kind) {
        push_error(state, "QENC-RS-FORMAT", font_kind.error().message);
        return false;
    }
    const auto image_kind = qsb.enum_value("resource_kind", "image");
    if (!image_kind) {
        push_error(state, "QENC-RS-FORMAT", image_kind.error().message);
        return false;
    }
    state.font_kind = static_cast<std::uint8_t>(*font_kind);
    state.image_kind = static_cast<std::uint8_t>(*image_kind);

    state.positions.assign(count, std::nullopt);
    state.spans.assign(count, std::nullopt);
    state.container_flags.assign(count, 0);
    state.commands.clear();
    state.command_owners.clear();

    // Font packs take the scene's first resource references, in key order.
    std::vector<font::FontKey> keys;
    keys.reserve(fonts.packs().size());
    for (const auto& [key, pack] : fonts.packs()) keys.push_back(key);
    state.resources = std::make_unique<context::ResourceContext>(std::move(fonts), state.font_kind, state.image_kind,
                                                                 state.inputs.stride_alignment, state.inputs.codec,
                                                                 state.inputs.resource_id_base, state.inputs.paths);
    for (const font::FontKey& key : keys) {
        if (auto ref = state.resources->font_resource_ref(key); !ref) {
            push_error(state, "QENC-RS-FONT", ref.error().message);
            return false;
        }
    }

    auto ctx = context::DynamicLowerContext::create(qsb, state.inputs.pixel_format);
    if (!ctx) {
        push_error(state, "QENC-RS-FORMAT", ctx.error().message);
        return false;
    }
    state.ctx.emplace(std::move(*ctx));
    state.ctx->collect_callback_ids(state.objects);
    return true;
}

}  // namespace qenc::lower
