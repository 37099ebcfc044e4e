/*
 * Turns the text of a scene into a list of findings. A text that cannot be read or parsed, or
 * whose root is no object, gives one finding and ends the work; otherwise root keys, objects and
 * components are checked in that order and their findings gathered. Each object is sent to the
 * checks of a component use or of its widget kind. Findings on objects are placed through a
 * FieldLocator, which either looks up the range at once or, when deferred, records only path and
 * key. The range pass at the end resolves the latter, so it has to come after every check.
 */
#include "lint/lint.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "frontend/layout_checks.hpp"
#include "project/field_checks.hpp"
#include "lint/component_checks.hpp"
#include "lint/locate.hpp"
#include "lint/unknown_keys.hpp"
#include "lint/widget_rules.hpp"
#include "lowering/helpers/stem.hpp"
#include "project/parent_checks.hpp"
#include "project/source_ranges.hpp"
#include "unicode/text.hpp"
#include "widget/registry.hpp"

namespace qenc::project {

using diagnostics::Diagnostic;
using diagnostics::Range;
using diagnostics::Suggestion;

namespace {

constexpr std::string_view kObjectsKey = "objects";

Diagnostic with_file(Diagnostic diagnostic, const SceneFile& file) {
    return helpers::attach_file(std::move(diagnostic), file);
}

std::string root_path(std::string_view key) { return fmt::format("$.{}", key); }

// The key also makes the code: "screen" gives QENC-RS-MISSING-SCREEN. The finding has a path but
// no range of its own, since the text holds no such key to point at.
void push_missing_root(const SceneFile& file, std::string_view key, Diagnostics& diagnostics) {
    diagnostics.push_back(with_file(Diagnostic::error_with(fmt::format("QENC-RS-MISSING-{}", helpers::ascii_upper(key)),
                                                           fmt::format("scene is missing $.{}", key))
                                        .at_path(root_path(key)),
                                    file));
}

// Root findings get their range here at once, from the key in the text, and do not wait for the
// final pass as those on objects do.
void push_root_error(const SceneFile& file, std::string_view text, std::string_view key, std::string code,
                     std::string message, Diagnostics& diagnostics) {
    Diagnostic d = Diagnostic::error_with(code, std::move(message)).at_path(root_path(key));
    diagnostics.push_back(with_file(with_root_key_range(std::move(d), text, key), file));
}

// The rectangle aliases are linted as "rect" on a copy whose colour keys
// take the registered name; the authored object stays as written.
json::Value rect_alias_copy(const json::Value& object) {
    // Works on a copy because the caller's scene is const and is read again by later checks, which
    // must see the keys as written.
    json::Value copy = object;
    copy["type"] = "rect";
    // The order decides between aliases. An authored bg_color wins over both, and "color" wins
    // over "fill": with color A and fill B the copy has bg_color A, and B is dropped.
    for (const char* alias : {"color", "fill"}) {
        const auto it = copy.find(alias);
        if (it == copy.end()) continue;
        // The value is moved out before the erase, which destroys the element and leaves the
        // iterator invalid.
        json::Value value = std::move(*it);
        copy.erase(it);
        if (!copy.contains("bg_color")) copy["bg_color"] = std::move(value);
    }
    return copy;
}

// Built on the first call and kept for the rest of the run. The list holds views, so the names
// they point to must last as long.
const std::vector<std::string_view>& registered_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const widget::WidgetSpec& kind : widget::registry()) out.push_back(kind.name);
        return out;
    }();
    return names;
}

// "QENC-RS-OBJECT-{KEY}-TYPE": the key of an object holds the wrong kind of value.
void push_object_key_type(const SceneFile& file, const FieldLocator& at, std::size_t index, std::string_view key,
                          std::string_view expected, Diagnostics& diagnostics) {
    // The key is put into the code in capitals, so "parent_name" gives
    // QENC-RS-OBJECT-PARENT_NAME-TYPE.
    Diagnostic d = Diagnostic::error_with(fmt::format("QENC-RS-OBJECT-{}-TYPE", helpers::ascii_upper(key)),
                                          fmt::format("$.objects[{}].{} must be {}", index, key, expected));
    diagnostics.push_back(with_file(at.at_field(std::move(d), index, key), file));
}

// Offers the closest registered name as a replacement when there is one near enough, and otherwise
// only a hint to list the types.
void push_unsupported_type(const SceneFile& file, const FieldLocator& at, std::size_t index, std::string_view type,
                           Diagnostics& diagnostics) {
    Diagnostic d = Diagnostic::error_with(
        "QENC-RS-UNSUPPORTED-TYPE", fmt::format("$.objects[{}].type: unsupported type {}", index, text::quoted(type)));
    const auto& names = registered_names();
    if (const std::string_view* closest = diagnostics::suggest_closest_name(type, names)) {
        std::string literal;
        // Written as a JSON string, so the replacement brings its own quotes and can stand in the
        // text as it is.
        json::write_string(literal, *closest);
        d = std::move(d).with_suggestion(
            Suggestion::with_replacement(fmt::format("Use widget type `{}`", *closest), literal));
    } else {
        d = std::move(d).with_suggestion(Suggestion::plain("Run `qenc cards` for supported widget types"));
    }
    // The replacement replaces the value, quotes included.
    d = at.at_field(std::move(d), index, "type");
    // Has to follow at_field, which may set a range of its own; this one covers the value the
    // replacement is for. A deferred locator gives none here and leaves it to the final pass.
    d.range = at.value_range(index, "type");
    // When the text has no "type" at this place there is nothing to replace. The suggestion keeps
    // its wording and loses only the replacement.
    if (!at.has_member(index, "type")) {
        for (Suggestion& suggestion : d.suggestions) suggestion.replacement.reset();
    }
    diagnostics.push_back(with_file(std::move(d), file));
}

// Steps after the root keys; stops early only when there is no objects array.
void check_objects(const SceneFile& file, std::string_view text, const json::Value& root, Diagnostics& diagnostics) {
    const json::Value* objects = json::member(root, kObjectsKey);
    if (objects == nullptr) {
        diagnostics.push_back(with_file(
            Diagnostic::error("QENC-RS-MISSING-OBJECTS", "scene is missing $.objects").at_path("$.objects"), file));
        return;
    }
    if (!objects->is_array()) {
        push_root_error(file, text, kObjectsKey, "QENC-RS-OBJECTS-TYPE", "$.objects must be an array", diagnostics);
        return;
    }
    const auto& elements = objects->get_ref<const json::Value::array_t&>();
    // The passes over the whole list come before the check of each object, and findings keep that
    // order. They take the elements as they are, so an entry that is no object reaches them too.
    check_object_fields(elements, diagnostics);
    frontend::check_layout_bounds(elements, diagnostics);
    for (Diagnostic& d : parent_graph_diagnostics(elements)) diagnostics.push_back(with_file(std::move(d), file));
    // Deferred, so that no finding searches the text by itself; the final pass finds the ranges of
    // all of them together.
    const FieldLocator at = FieldLocator::deferred(text);
    for (std::size_t i = 0; i < elements.size(); ++i) check_object(file, at, elements[i], i, diagnostics);
}

}  // namespace

// Sends one object to the checks its shape calls for and stops at the first branch that fits.
// `kind_rules` and `given` are only handed on to the widget rules; uses and unsupported types do
// not look at them.
void check_object(const SceneFile& file, const FieldLocator& at, const json::Value& object, std::size_t index,
                  Diagnostics& diagnostics, bool kind_rules, std::span<const std::string_view> given) {
    if (!object.is_object()) {
        Diagnostic d = Diagnostic::error_with("QENC-RS-OBJECT-TYPE",
                                              fmt::format("$.objects[{}] must be an object", index))
                           .at_path(fmt::format("$.objects[{}]", index));
        // The range is set here because there is no key to look up later. Only objects and arrays
        // are found in the text, so an entry such as 5 keeps its path alone.
        d.range = at.element_start(index);
        diagnostics.push_back(with_file(std::move(d), file));
        return;
    }
    // An empty object gives the one finding that its type is missing.
    if (object.empty()) {
        check_object_string_field(file, at, object, index, "type", diagnostics);
        return;
    }
    // Events are checked before the branches below, so a component use and an object of unknown
    // type have theirs checked as well.
    check_event_arguments(file, at, object, index, diagnostics);
    // A use needs no type, as the component brings the objects. The string check takes an absent
    // key for an error, so the optional parent_name is tested for first; the integer check lets
    // absent keys pass by itself.
    if (object.contains("use")) {
        check_object_string_field(file, at, object, index, "use", diagnostics);
        if (object.contains("parent_name")) {
            check_object_string_field(file, at, object, index, "parent_name", diagnostics);
        }
        for (std::string_view key : {"parent", "x", "y"}) {
            check_object_integer_field(file, at, object, index, key, diagnostics);
        }
        return;
    }
    const std::string* type = json::string_member(object, "type");
    // Null stands for a type that is absent as well as for one that is no string. The string check
    // tells the two apart and reports the right one.
    if (type == nullptr) {
        check_object_string_field(file, at, object, index, "type", diagnostics);
        return;
    }
    // Compares the registered name, so the aliases come this way and so does "rect" itself; a
    // plain rect with "fill" is therefore linted as if it had bg_color. The copy lives only until
    // the call returns.
    if (widget::registered_kind_name(*type) == "rect") {
        // The registry always holds "rect".
        check_widget_rules(file, at, rect_alias_copy(object), index, *widget::kind_for("rect"), diagnostics,
                           kind_rules, given);
        return;
    }
    if (const widget::WidgetSpec* kind = widget::kind_for(*type)) {
        check_widget_rules(file, at, object, index, *kind, diagnostics, kind_rules, given);
        return;
    }
    push_unsupported_type(file, at, index, *type, diagnostics);
}

// A file that could not be read has no text to point into, so the finding names the file and has
// neither path nor range.
Diagnostic scene_read_error(const std::filesystem::path& path, const files::IoError& error) {
    Diagnostic d = Diagnostic::error_with(
        "QENC-RS-IO", fmt::format("cannot read {}: {}", files::display_path(path), error.message));
    d.file = files::display_path(path);
    return d;
}

Diagnostics diagnose_scene_file(const std::filesystem::path& path) {
    // The read is bounded by kMaxSceneFileBytes. A failure is returned as the only finding, so
    // callers see it the same way as a fault in the scene.
    auto text = files::read_text_file(path, kMaxSceneFileBytes);
    if (!text) return Diagnostics{scene_read_error(path, text.error())};
    return diagnose_scene_core(*text, path);
}

Diagnostics diagnose_scene_text(std::string_view text, const SceneFile& path) {
    return diagnose_scene_core(text, path);
}

Diagnostics diagnose_scene_core(std::string_view text, const SceneFile& path) {
    Diagnostics diagnostics;
    auto parsed = json::parse(text);
    if (!parsed) {
        Diagnostic d = Diagnostic::error_with("QENC-RS-JSON-SYNTAX",
                                              fmt::format("JSON syntax error: {}", parsed.error().message()));
        // The range comes from the parser's error, since without a parsed value there is no path
        // to search for. Nothing else can be checked after this.
        d.range = syntax_error_range(text, parsed.error());
        diagnostics.push_back(with_file(std::move(d), path));
        return diagnostics;
    }
    const json::Value& root = *parsed;
    if (!root.is_object()) {
        diagnostics.push_back(
            with_file(Diagnostic::error("QENC-RS-SCENE-TYPE", "scene root must be a JSON object"), path));
        return diagnostics;
    }

    // The cases exclude each other, so screen gets at most one finding. Each later test relies on
    // the earlier ones: the string is read only once its type is known.
    if (const json::Value* screen = json::member(root, "screen"); screen == nullptr) {
        push_missing_root(path, "screen", diagnostics);
    } else if (!screen->is_string()) {
        push_root_error(path, text, "screen", "QENC-RS-SCREEN-TYPE", "$.screen must be a string", diagnostics);
    } else if (paths::holds_nul(screen->get_ref<const std::string&>())) {
        // The name goes into file names, symbols and reports, none of which can hold it.
        push_root_error(path, text, "screen", "QENC-RS-SCREEN-TYPE", "$.screen must not contain a NUL character",
                        diagnostics);
    } else if (const std::string stem = helpers::map_chars(screen->get_ref<const std::string&>());
               stem.size() > helpers::kMaxStemBytes) {
        // The length is counted in bytes on the mapped stem, not on the name as written, because
        // the stem is what goes into the file names. A stem of kMaxStemBytes still passes.
        push_root_error(path, text, "screen", "QENC-RS-SCREEN-NAME",
                        fmt::format("$.screen is too long to name the output files: it gives a {}-byte file name "
                                    "stem, and a stem of at most {} bytes leaves room for \"{}\" within the {} "
                                    "bytes of a file name",
                                    stem.size(), helpers::kMaxStemBytes, helpers::kLongestStemSuffix,
                                    helpers::kMaxFileNameBytes),
                        diagnostics);
    }
    // The two checks share the cases so that one fault is told once: an absent width or one of
    // 70000 is reported here and passed over by the zero check, while 0 fits 16 bits and is left
    // to that one.
    check_root_u16(path, text, root, "w", diagnostics);
    check_root_u16(path, text, root, "h", diagnostics);
    check_root_nonzero(path, text, root, "w", diagnostics);
    check_root_nonzero(path, text, root, "h", diagnostics);
    // The key is optional, but once present it must hold 1 to 255: 0 fits the byte and is refused
    // by the second test, 256 by the first.
    if (const json::Value* size = json::member(root, "default_font_size")) {
        const auto value = json::as_u8(*size);
        if (!value || *value == 0) {
            push_root_error(path, text, "default_font_size", "QENC-RS-SCHEMA-FIELD",
                            "$.default_font_size must be an integer in 1..255", diagnostics);
        }
    }
    check_scene_keys(path, text, root, diagnostics);
    check_scene_action_keys(path, text, root, diagnostics);
    check_objects(path, text, root, diagnostics);
    check_components(path, text, root, diagnostics);

    // Must stay last: findings made with the deferred locator have only a path and a key until
    // this call, and one added afterwards would be left without a range.
    locate_diagnostic_range(text, diagnostics);
    return diagnostics;
}

// Absent and out of range are told apart by their codes. For "w" these are QENC-RS-MISSING-W and
// QENC-RS-W-RANGE.
void check_root_u16(const SceneFile& file, std::string_view text, const json::Value& root, std::string_view key,
                    Diagnostics& diagnostics) {
    const json::Value* value = json::member(root, key);
    if (value == nullptr) {
        push_missing_root(file, key, diagnostics);
        return;
    }
    if (json::as_u16(*value)) return;
    push_root_error(file, text, key, fmt::format("QENC-RS-{}-RANGE", helpers::ascii_upper(key)),
                    fmt::format("$.{} must fit in an unsigned 16-bit integer", key), diagnostics);
}

void check_root_nonzero(const SceneFile& file, std::string_view text, const json::Value& root, std::string_view key,
                        Diagnostics& diagnostics) {
    const json::Value* value = json::member(root, key);
    // An empty optional is unequal to 0, so a value that is no unsigned integer returns here
    // without a word, as does an absent key. Only a true zero goes on.
    if (value == nullptr || json::as_u64(*value) != 0u) return;
    push_root_error(file, text, key, "QENC-RS-SCREEN-SIZE", fmt::format("$.{} must be greater than zero", key),
                    diagnostics);
}

// Treats the key as required: absence is an error with a code of its own. Callers with an optional
// key must test for it first.
void check_object_string_field(const SceneFile& file, const FieldLocator& at, const json::Value& object,
                               std::size_t index, std::string_view key, Diagnostics& diagnostics) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) {
        // The key is not in the text, so the locator is not asked. The object's index and the key
        // are recorded beside the path for the range pass to work from.
        Diagnostic d = Diagnostic::error_with(fmt::format("QENC-RS-MISSING-OBJECT-{}", helpers::ascii_upper(key)),
                                              fmt::format("$.objects[{}] is missing .{}", index, key))
                           .at_path(fmt::format("$.objects[{}].{}", index, key))
                           .at_object(static_cast<std::uint32_t>(index), key);
        diagnostics.push_back(with_file(std::move(d), file));
        return;
    }
    if (!value->is_string()) push_object_key_type(file, at, index, key, "a string", diagnostics);
}

// For callers that hold only the text: an immediate locator is made for this one call, so the
// range is looked up before the finding is pushed.
void check_object_string_field(const SceneFile& file, std::string_view text, const json::Value& object,
                               std::size_t index, std::string_view key, Diagnostics& diagnostics) {
    check_object_string_field(file, FieldLocator::immediate(text), object, index, key, diagnostics);
}

// The counterpart for optional keys. Absence passes, and so does a bounded expression, which
// stands where a number would and is not evaluated here.
void check_object_integer_field(const SceneFile& file, const FieldLocator& at, const json::Value& object,
                                std::size_t index, std::string_view key, Diagnostics& diagnostics) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr || json::as_i64(*value) || is_bounded_expression(*value)) return;
    push_object_key_type(file, at, index, key, "an integer", diagnostics);
}

void check_object_integer_field(const SceneFile& file, std::string_view text, const json::Value& object,
                                std::size_t index, std::string_view key, Diagnostics& diagnostics) {
    check_object_integer_field(file, FieldLocator::immediate(text), object, index, key, diagnostics);
}

// Takes the code and the detail from the caller and adds the path of the field to the message, so
// `detail` should not repeat it.
void push_object_field_error(const SceneFile& file, const FieldLocator& at, std::size_t index,
                             std::string_view field, std::string_view code, std::string_view detail,
                             Diagnostics& diagnostics) {
    Diagnostic d = Diagnostic::error_with(code, fmt::format("$.objects[{}].{}: {}", index, field, detail));
    diagnostics.push_back(with_file(at.at_field(std::move(d), index, field), file));
}

void push_object_field_error(const SceneFile& file, std::string_view text, std::size_t index, std::string_view field,
                             std::string_view code, std::string_view detail, Diagnostics& diagnostics) {
    push_object_field_error(file, FieldLocator::immediate(text), index, field, code, detail, diagnostics);
}

// In deferred mode only the path, the object's index and the key are stored and no text is read.
// Otherwise the field is searched for now.
Diagnostic FieldLocator::at_field(Diagnostic diagnostic, std::size_t index, std::string_view key) const {
    if (!deferred_) return locate_object_field(std::move(diagnostic), text_, index, key);
    return std::move(diagnostic)
        .at_path(fmt::format("$.objects[{}].{}", index, key))
        .at_object(static_cast<std::uint32_t>(index), key);
}

// Empty means either that the locator is deferred or that the text has no such value, so a caller
// cannot take it as proof of absence; has_member answers that in both modes.
std::optional<Range> FieldLocator::value_range(std::size_t index, std::string_view key) const {
    if (deferred_) return std::nullopt;
    return json_path_value_span(text_, index, key);
}

// The index over the text is built at the first question that needs it and then reused, so a scene
// without such findings never pays for it. The call is const but fills this cache.
SourceIndex& FieldLocator::index() const {
    if (!index_) index_.emplace(text_);
    return *index_;
}

// Without an array path the elements are those of the root "objects". With one, they belong to the
// array at that path, as for the objects inside a component.
std::optional<Extent> FieldLocator::element(std::size_t index) const {
    if (!array_path_) return this->index().object_element(index);
    // Two levels of optional keep "not looked up yet" apart from "looked up and not found". The
    // outer one is filled before the result is known, so a failed search is remembered and not
    // repeated for each element.
    if (!array_open_) {
        const auto array = path_extent(this->index(), *array_path_, true);
        array_open_.emplace();
        // The extent must start at an opening bracket. A path that leads to another kind of value
        // counts as not found, and element then returns nothing.
        if (array && array->start < text_.size() && text_[array->start] == '[') *array_open_ = array->start;
    }
    if (!*array_open_) return std::nullopt;
    return this->index().array_element(**array_open_, index);
}

// The range of the first character of element `index` of the root "objects"
// array; only objects and arrays are found.
std::optional<Range> FieldLocator::element_start(std::size_t index) const {
    const auto extent = element(index);
    if (!extent) return std::nullopt;
    return element_start_range(this->index(), *extent);
}

// Asks the text, not the parsed object, and works in deferred mode too. The two can differ where
// the object was changed after parsing.
bool FieldLocator::has_member(std::size_t index, std::string_view key) const {
    const auto extent = element(index);
    return extent && this->index().member(*extent, key).has_value();
}

// Walks from the object to its events array, to the entry and then to the key. A step that finds
// nothing answers false, which makes the caller drop the replacement from its suggestion.
bool FieldLocator::has_event_member(std::size_t index, std::size_t event, std::string_view key) const {
    const auto extent = element(index);
    if (!extent) return false;
    const auto open = this->index().events_array(*extent);
    if (!open) return false;
    const auto entry = this->index().array_element(*open, event);
    return entry && this->index().member(*entry, key).has_value();
}

}  // namespace qenc::project
