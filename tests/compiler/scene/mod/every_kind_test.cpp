// Rules that hold for every widget kind of the registry, checked by building
// each kind's sample scene: a theme reference in any colour field takes the
// theme's colour or is reported at the field; a bind is never lost to a
// themed colour; text on any kind that takes it never ends in an internal
// error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "binary/record.hpp"
#include "compiler/image/image_fixtures.hpp"
#include "format/layout.hpp"
#include "headers/scene_headers.hpp"
#include "scene/mod/build.hpp"
#include "support/container_reader.hpp"
#include "support/font_scene.hpp"
#include "support/scene.hpp"
#include "widget/registry.hpp"

namespace qenc::scene {
namespace {

using diagnostics::Diagnostic;

constexpr std::string_view kTone = "#336699";

class EveryKindTest : public ::testing::Test {
protected:
    EveryKindTest() : profile_(profile::Profile::default_host(profile::PixelFormat::Rgb565)) {
        dir_.write("pic.png", image::testing::solid_png(8, 8, 200));
    }

    // The kind's sample objects, failing the test when the kind has none.
    json::Value sample(std::string_view kind) const {
        const std::string_view text = test::scene::kind_sample(kind);
        if (text.empty()) ADD_FAILURE() << "no sample scene for kind " << kind;
        return text.empty() ? json::Value::array() : test::scene::value(text);
    }

    // A 480 x 320 scene of `objects` with `themes`, built with the test font.
    BuildResult build(const json::Value& objects, const json::Value& themes) const {
        json::Value scene = dir_.with_test_font(R"({"screen": "s", "w": 480, "h": 320})");
        scene["objects"] = objects;
        if (!themes.is_null()) scene["themes"] = themes;
        return build_scene_text_with_opts(json::to_pretty(scene), dir_.scene_file(), profile_, BuildOptions{});
    }

    test::FontSceneDir dir_;
    profile::Profile profile_;
};

// `objects` with `value` in the first object's `field`, and what that field
// needs beside it to be drawn at all.
json::Value with_field(json::Value objects, std::string_view field, const json::Value& value) {
    json::Value& object = objects[0];
    object[std::string(field)] = value;
    if (field == "border_color") object["border_width"] = 2;
    if (field == "outline_color") object["outline_width"] = 2;
    if (field == "bg_gradient" && !object.contains("bg_color")) object["bg_color"] = "#112233";
    return objects;
}

json::Value theme_reference(std::string_view name) { return json::Value{{"theme", std::string(name)}}; }

// The reports about the first object's `field`: its path is the field's or
// lies inside it.
std::vector<const Diagnostic*> at_field(const std::vector<Diagnostic>& list, std::string_view field) {
    const std::string path = fmt::format("$.objects[0].{}", field);
    std::vector<const Diagnostic*> found;
    for (const Diagnostic& d : list) {
        if (d.property != field || d.object_index != 0u || !d.path) continue;
        if (*d.path == path || d.path->starts_with(path + ".")) found.push_back(&d);
    }
    return found;
}

// The sections of a scene binary, type and bytes, without the file header
// (whose content id is the checksum of the source text).
std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> sections(const std::vector<std::uint8_t>& qsb) {
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> out;
    for (const test::ReadSection& s : test::read_container(qsb).sections) out.emplace_back(s.type, s.bytes);
    return out;
}

// The number of commands the runtime recolours when the application sets
// theme `name`; none when the build has no setter for it.
std::optional<std::uint32_t> theme_targets(const BuildOutput& built, std::string_view name) {
    std::optional<std::uint16_t> slot;
    for (const codegen::ObjectProps& record : built.objects) {
        if (!record.is_theme) continue;
        for (const codegen::ObjProp& row : record.property_rows) {
            if (row.name == name) slot = row.slot;
        }
    }
    if (!slot) return std::nullopt;
    const auto& layouts = format::layouts().qsb;
    const test::ReadContainer qsb = test::read_container(built.qsb);
    const test::ReadSection* table = qsb.find(layouts.sections.property_table.type_id);
    if (table == nullptr) return 0;
    const auto& record = layouts.property_descriptor;
    std::uint32_t targets = 0;
    for (std::size_t base = 0; base + record.size_bytes <= table->bytes.size(); base += record.size_bytes) {
        if (binary::get_field<std::uint16_t>(table->bytes, base, record.state_slot) != *slot) continue;
        targets += binary::get_field<std::uint32_t>(table->bytes, base, record.effect_count).value_or(0);
    }
    return targets;
}

std::string codes(const std::vector<Diagnostic>& list) {
    std::string out;
    for (const Diagnostic& d : list) out += fmt::format("{} {} {}\n", d.code, d.path.value_or("-"), d.message);
    return out;
}

TEST_F(EveryKindTest, ThemeReferencesInEveryColourFieldTakeTheThemeOrAreReportedThere) {
    const json::Value static_theme = {{"tone", std::string(kTone)}};
    const json::Value dynamic_theme = {{"tone", {{"default", std::string(kTone)}, {"dynamic", true}}}};
    for (const widget::WidgetSpec& kind : widget::registry()) {
        for (const widget::FieldSpec* field : kind.all_fields()) {
            if (field->kind != widget::FieldKind::Color) continue;
            SCOPED_TRACE(fmt::format("{}.{}", kind.name, field->name));
            const json::Value objects = sample(kind.name);
            if (objects.empty()) continue;
            const json::Value literal = with_field(objects, field->name, std::string(kTone));
            const json::Value referred = with_field(objects, field->name, theme_reference("tone"));

            // A static theme: the bytes of its colour written out, or a report at the field.
            const BuildResult from_theme = build(referred, static_theme);
            if (from_theme) {
                const BuildResult written = build(literal, static_theme);
                if (!written) {
                    ADD_FAILURE() << "the sample does not build with the colour written out:\n"
                                  << codes(written.error());
                    continue;
                }
                EXPECT_TRUE(sections(from_theme->qsb) == sections(written->qsb))
                    << "a static theme gives other bytes than its colour written out";
            } else {
                EXPECT_FALSE(at_field(from_theme.error(), field->name).empty()) << codes(from_theme.error());
            }

            // A theme nobody declared: one error, at the field.
            const BuildResult unknown = build(with_field(objects, field->name, theme_reference("nope")), static_theme);
            if (unknown) {
                ADD_FAILURE() << "built with an unknown theme";
            } else {
                const auto errors = at_field(unknown.error(), field->name);
                EXPECT_EQ(errors.size(), 1u) << codes(unknown.error());
                EXPECT_TRUE(std::ranges::all_of(
                    errors, [](const Diagnostic* d) { return d->severity == diagnostics::Severity::Error; }));
            }

            // A dynamic theme: a setter that recolours what the field paints,
            // or a report at the field; nothing only where the colour itself
            // paints nothing.
            const BuildResult dynamic = build(referred, dynamic_theme);
            if (!dynamic) {
                EXPECT_FALSE(at_field(dynamic.error(), field->name).empty()) << codes(dynamic.error());
                continue;
            }
            if (!at_field(dynamic->warnings, field->name).empty()) continue;
            const auto targets = theme_targets(*dynamic, "tone");
            if (targets.value_or(0) > 0) continue;
            json::Value without = objects;
            without[0].erase(std::string(field->name));
            const BuildResult written = build(literal, static_theme);
            const BuildResult left_out = build(without, static_theme);
            if (!written || !left_out) {
                ADD_FAILURE() << "the sample does not build with the colour written out or left out";
                continue;
            }
            EXPECT_TRUE(sections(written->qsb) == sections(left_out->qsb))
                << "the colour paints something, yet a dynamic theme there neither follows nor is reported"
                << (targets ? " (its setter recolours nothing)" : "");
        }
    }
}

// The names the generated headers of a build declare: macros and functions.
std::set<std::string> api_names(const BuildOutput& built) {
    std::set<std::string> names;
    const auto headers = codegen::build_scene_headers(built, built.stem);
    if (!headers) {
        ADD_FAILURE() << headers.error().message;
        return names;
    }
    for (const std::string* text : {&headers->binds, &headers->actions, &headers->objects, &headers->templates}) {
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("#define ")) {
                const std::string rest = line.substr(8);
                names.insert(rest.substr(0, rest.find_first_of(" (")));
            } else if (line.starts_with("static inline ")) {
                const std::size_t open = line.find('(');
                if (open == std::string::npos) continue;
                const std::size_t start = line.find_last_of(" *", open) + 1;
                names.insert(line.substr(start, open - start));
            }
        }
    }
    return names;
}

TEST_F(EveryKindTest, BindsAndTheirFunctionsOutlastThemedColours) {
    const json::Value themes = {{"tone", {{"default", std::string(kTone)}, {"dynamic", true}}}};
    for (const widget::WidgetSpec& kind : widget::registry()) {
        const widget::FieldSpec* bind = kind.field("bind");
        if (bind == nullptr) continue;
        const widget::FieldSpec* target_field = kind.field("bind_target");
        std::vector<std::optional<std::string_view>> targets{std::nullopt};
        if (target_field != nullptr && target_field->choices) {
            for (const std::string_view choice : *target_field->choices) targets.emplace_back(choice);
        }
        for (const auto& target : targets) {
            SCOPED_TRACE(fmt::format("{} bound to {}", kind.name, target.value_or("its default")));
            json::Value literal = sample(kind.name);
            if (literal.empty()) continue;
            literal[0]["bind"] = "level";
            literal[0]["name"] = "item";
            if (target) literal[0]["bind_target"] = std::string(*target);
            json::Value themed = literal;
            for (const std::string_view colour : {"fg_color", "bg_color"}) {
                if (kind.field(colour) == nullptr) continue;
                literal = with_field(literal, colour, std::string(kTone));
                themed = with_field(themed, colour, theme_reference("tone"));
            }

            const BuildResult plain = build(literal, themes);
            const BuildResult coloured = build(themed, themes);
            if (!plain) {
                // A bind the kind refuses is refused alike.
                EXPECT_EQ(coloured ? std::string("built") : codes(coloured.error()), codes(plain.error()));
                continue;
            }
            if (!coloured) {
                ADD_FAILURE() << codes(coloured.error());
                continue;
            }
            const std::set<std::string> kept = api_names(*coloured);
            for (const std::string& name : api_names(*plain)) EXPECT_TRUE(kept.contains(name)) << name << " is lost";
        }
    }
}

TEST_F(EveryKindTest, TextOnAnyKindThatTakesItBuildsOrIsReportedInTheAuthorsWords) {
    for (const widget::WidgetSpec& kind : widget::registry()) {
        if (kind.field("text") == nullptr) continue;
        std::vector<std::string_view> types{kind.name};
        // The rectangle's other names are drawn as a "rect".
        if (kind.name == "rect") types.insert(types.end(), {"rectangle", "fill_rect", "round_rect"});
        for (const std::string_view type : types) {
            SCOPED_TRACE(type);
            json::Value objects = sample(kind.name);
            if (objects.empty()) continue;
            objects[0]["type"] = std::string(type);
            objects[0]["text"] = "Hi";
            objects[0]["fg_color"] = "#FFFFFF";
            const BuildResult built = build(objects, json::Value());
            if (built) continue;
            for (const Diagnostic& d : built.error()) EXPECT_EQ(d.message.find("internal"), std::string::npos) << d.message;
            EXPECT_FALSE(at_field(built.error(), "text").empty()) << codes(built.error());
        }
    }
}

}  // namespace
}  // namespace qenc::scene
