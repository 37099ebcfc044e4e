#pragma once
// Faults written in a component, or in the scene that uses it, each with the
// one finding that every road gives for it and the place it belongs: the
// lint, a build, a linked compile, `diagnose` and the editor service alike.
// The component "tile" is written either in the scene's "components" or as
// the file "tile.json" of a components folder; a finding on what it wrote
// is placed in it, one on what the scene wrote in the scene.
//
//     for (const ComponentFault& fault : component_faults()) {
//         const std::string text = fault.scene_text(true);
//         ... build `text` as "s.json" ...
//         EXPECT_EQ(scene::reported(found), scene::reported({fault.expected(true, "s.json", "")}));
//     }

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "diagnostics/diagnostics.hpp"
#include "support/temp_dir.hpp"
#include "support/text_font.hpp"

namespace qenc::test {

// The test font, written once for every scene of the faults that draws text.
inline const std::string& fault_font_path() {
    static const TempDir dir;
    static const std::string path = dir.write("text.ttf", text_font_bytes()).string();
    return path;
}

// The one-line range of `needle` in `text` (its first occurrence from
// `from`), `skip` characters into it and `length` long (an ASCII text).
inline diagnostics::Range range_in(std::string_view text, std::string_view needle, std::size_t skip,
                                   std::size_t length, std::size_t from = 0) {
    const std::size_t at = text.find(needle, from) + skip;
    const std::size_t line_start = text.rfind('\n', at) + 1;
    std::uint32_t line = 0;
    for (std::size_t k = 0; k < at; ++k) line += text[k] == '\n' ? 1 : 0;
    const auto column = static_cast<std::uint32_t>(at - line_start);
    return diagnostics::Range{{line, column}, {line, column + static_cast<std::uint32_t>(length)}};
}

struct ComponentFault {
    std::string name;
    std::string tile;     // the component "tile" as written, also as its file's text
    std::string objects;  // the scene's objects
    std::string actions;  // the scene's top-level "actions", when not empty
    // Whether the scene names the test font, which a label needs, with the
    // characters its runtime text may take.
    bool font = false;
    // The finding: in the component (its path and message as the file has
    // them, "$.objects[0]..."), or in the scene.
    bool in_component = true;
    // A warning leaves the scene building: every road reports it with the
    // built scene.
    bool warning = false;
    // Found by the check of the generated headers, which a bundle the
    // editor service compiles does not make.
    bool header = false;
    std::string code;
    std::string path;
    std::string message;
    std::optional<std::uint32_t> object;
    std::optional<std::string> property;
    std::vector<diagnostics::Suggestion> suggestions;
    // Its range: `length` characters, starting one character into the
    // first `needle` of the text it is in (the component's, when the
    // component holds it).
    std::string needle;
    std::size_t length = 0;

    // The scene, with "tile" among its "components" (`inline_tile`) or not.
    std::string scene_text(bool inline_tile) const {
        const std::string components = inline_tile ? fmt::format(" \"components\": {{\"tile\": {}}},\n", tile) : "";
        const std::string scene_actions = actions.empty() ? "" : fmt::format(" \"actions\": {},\n", actions);
        const std::string scene_font =
            font ? fmt::format(" \"font\": \"{}\", \"default_font_size\": {}, "
                               "\"font_charset\": \"abcdefghijklmnopqrstuvwxyz\",\n",
                               fault_font_path(), kTextFontSize)
                 : "";
        return fmt::format("{{\"screen\": \"s\", \"w\": 100, \"h\": 60,\n{}{}{} \"objects\": {}}}", scene_font,
                           components, scene_actions, objects);
    }

    // The finding for the scene file `scene_file` with "tile" inline, or
    // beside the file `tile_file` that holds it.
    diagnostics::Diagnostic expected(bool inline_tile, std::string_view scene_file,
                                     std::string_view tile_file) const {
        diagnostics::Diagnostic d = warning ? diagnostics::Diagnostic::warning(code, message)
                                            : diagnostics::Diagnostic::error(code, message);
        d.path = path;
        d.object_index = object;
        d.property = property;
        d.suggestions = suggestions;
        d.file = std::string(scene_file);
        const std::string text = scene_text(inline_tile);
        if (!in_component) {
            d.range = range_in(text, needle, 1, length);
        } else if (inline_tile) {
            const std::string place = "$.components.tile";
            d.path = place + path.substr(1);
            // A message that does not begin with its place keeps its words.
            if (message.starts_with("$.")) d.message = place + message.substr(1);
            d.range = range_in(text, needle, 1, length, text.find("\"components\""));
        } else {
            d.file = std::string(tile_file);
            d.range = range_in(tile, needle, 1, length);
        }
        return d;
    }
};

// A button whose events are `first` and a goto to the use's "dest", used
// twice: with "home" and "a" first, then with `dest` and "b".
inline ComponentFault event_fault(std::string name, std::string_view first, std::string_view dest) {
    ComponentFault fault;
    fault.name = std::move(name);
    fault.tile = fmt::format(
        "{{\"params\": [\"dest\", \"key\"], \"objects\": [\n"
        "    {{\"type\": \"button\", \"w\": 40, \"h\": 16, \"bg_color\": \"#203040\",\n"
        "     \"events\": [{},\n"
        "                {{\"action\": \"goto\", \"target_name\": \"$dest\"}}]}}]}}",
        first);
    fault.objects = fmt::format(
        "[\n"
        "    {{\"type\": \"rect\", \"name\": \"home\", \"x\": 0, \"y\": 40, \"w\": 10, \"h\": 10, \"bg_color\": \"#FF0000\"}},\n"
        "    {{\"type\": \"rect\", \"name\": \"menu\", \"x\": 10, \"y\": 40, \"w\": 10, \"h\": 10, \"bg_color\": \"#00FF00\"}},\n"
        "    {{\"type\": \"rect\", \"name\": \"lbl_a\", \"x\": 20, \"y\": 40, \"w\": 10, \"h\": 10, \"bg_color\": \"#0000FF\"}},\n"
        "    {{\"type\": \"rect\", \"name\": \"lbl_b\", \"x\": 30, \"y\": 40, \"w\": 10, \"h\": 10, \"bg_color\": \"#FFFFFF\"}},\n"
        "    {{\"use\": \"tile\", \"dest\": \"home\", \"key\": \"a\"}},\n"
        "    {{\"use\": \"tile\", \"dest\": \"{}\", \"key\": \"b\", \"y\": 20}}]",
        dest);
    return fault;
}

// A fault in the scene's own object 6, a button after the uses whose
// events are `events`, beside a component without fault.
inline ComponentFault own_button_fault(std::string name, std::string_view events) {
    ComponentFault fault = event_fault(std::move(name), R"({"action": "show", "target_name": "lbl_$key"})", "menu");
    fault.objects.insert(fault.objects.rfind(']'),
                         fmt::format(",\n    {{\"type\": \"button\", \"y\": 50, \"w\": 9, \"h\": 9, "
                                     "\"bg_color\": \"#000000\", \"events\": {}}}",
                                     events));
    fault.in_component = false;
    fault.object = 6;
    fault.property = "events";
    return fault;
}

// `fault` said in the component, at the key `key` of the button's first
// event, which holds `value` (a text).
inline void at_event_key(ComponentFault& fault, std::string_view key, std::string_view value,
                         std::string message) {
    fault.path = fmt::format("$.objects[0].events[0].{}", key);
    fault.message = std::move(message);
    fault.property = "events";
    fault.needle = fmt::format("\"{}\": \"{}\"", key, value);
    fault.length = key.size();
}

// `fault` said at the argument `param` of the use at `use`, which gave it
// `value` (a text): "$.objects[{use}].{param}: component \"tile\" {told}".
inline void at_argument(ComponentFault& fault, std::uint32_t use, std::string_view param, std::string_view value,
                        std::string_view told) {
    fault.in_component = false;
    fault.path = fmt::format("$.objects[{}].{}", use, param);
    fault.message = fmt::format("{}: component \"tile\" {}", fault.path, told);
    fault.object = use;
    fault.property = std::string(param);
    fault.needle = fmt::format("\"{}\": \"{}\"", param, value);
    fault.length = param.size();
}

// The faults, one finding each.
inline std::vector<ComponentFault> component_faults() {
    std::vector<ComponentFault> out;

    // What a component wrote in one event, before an event that names a
    // parameter (or naming one itself): its own, said once at that event's
    // key.
    ComponentFault target = event_fault("an unknown target the component wrote",
                                        R"({"action": "show", "target_name": "badge"})", "menu");
    target.code = "QENC-RS-ACTION-TARGET";
    at_event_key(target, "target_name", "badge", "$.objects[0].events[0]: unknown object name \"badge\"");
    out.push_back(target);

    ComponentFault action = event_fault("a misspelt action in an event whose target embeds a parameter",
                                        R"({"action": "shw", "target_name": "lbl_$key"})", "menu");
    action.code = "QENC-RS-UNKNOWN-ACTION";
    at_event_key(action, "action", "shw", "$.objects[0].events[0].action: unknown action \"shw\"");
    out.push_back(action);

    // What a use's argument made of an event, after an event that names
    // another parameter: that use's, at that argument.
    ComponentFault dest = event_fault("a goto to no object through the second use's argument",
                                      R"({"action": "show", "target_name": "lbl_$key"})", "brew");
    dest.code = "QENC-RS-ACTION-TARGET";
    at_argument(dest, 5, "dest", "brew", "objects[0].events[1]: unknown object name \"brew\"");
    out.push_back(dest);

    // An event without action or target (a toggle of nothing): said at the
    // "target" it lacks, with the range of the event, in the component that
    // wrote it as in a scene's own object.
    ComponentFault untargeted = event_fault("an event without action or target the component wrote",
                                            R"({"event": "long"})", "menu");
    untargeted.code = "QENC-RS-ACTION-TARGET";
    untargeted.path = "$.objects[0].events[0].target";
    untargeted.message = "$.objects[0].events[0]: action requires a target object or bind";
    untargeted.property = "events";
    untargeted.needle = "[{\"event\": \"long\"}";
    untargeted.length = 1;
    out.push_back(untargeted);

    ComponentFault own_untargeted = own_button_fault("an event without action or target in the scene's own object",
                                                     R"([{"event": "long"}])");
    own_untargeted.code = "QENC-RS-ACTION-TARGET";
    own_untargeted.path = "$.objects[6].events[0].target";
    own_untargeted.message = "$.objects[6].events[0]: action requires a target object or bind";
    own_untargeted.needle = "[{\"event\": \"long\"}";
    own_untargeted.length = 1;
    out.push_back(own_untargeted);

    // A misspelt optional key of an event entry, which no step reads: a
    // warning at it, with the key an entry reads that is closest, in the
    // component that wrote it and in the scene's own object alike.
    ComponentFault unread = event_fault("a misspelt key of a goto the component wrote",
                                        R"({"action": "goto", "target_name": "home", "animted": false})", "menu");
    unread.warning = true;
    unread.code = "QENC-RS-UNSUPPORTED-FIELD";
    unread.path = "$.objects[0].events[0].animted";
    unread.message = "$.objects[0].events[0].animted: key is not supported by an event entry; it is ignored";
    unread.property = "events";
    unread.suggestions = {diagnostics::Suggestion::with_replacement("Rename key to `animated`", "animated")};
    unread.needle = "\"animted\"";
    unread.length = 7;
    out.push_back(unread);

    ComponentFault own_unread = own_button_fault("a misspelt key of a toggle in the scene's own object",
                                                 R"([{"target_name": "menu", "evnt": "long"}])");
    own_unread.warning = true;
    own_unread.code = "QENC-RS-UNSUPPORTED-FIELD";
    own_unread.path = "$.objects[6].events[0].evnt";
    own_unread.message = "$.objects[6].events[0].evnt: key is not supported by an event entry; it is ignored";
    own_unread.suggestions = {diagnostics::Suggestion::with_replacement("Rename key to `event`", "event")};
    own_unread.needle = "\"evnt\"";
    own_unread.length = 4;
    out.push_back(own_unread);

    // A call's callback that a use's argument gave as no text: that use's,
    // at that argument, as every fault an argument causes.
    ComponentFault callback;
    callback.name = "a call's callback a use's argument gave as a number";
    callback.tile = "{\"params\": [\"p\"], \"objects\": [\n"
                    "    {\"type\": \"button\", \"w\": 40, \"h\": 16, \"bg_color\": \"#203040\",\n"
                    "     \"events\": [{\"action\": \"call\", \"callback\": \"$p\"}]}]}";
    callback.objects = "[\n"
                       "    {\"type\": \"rect\", \"name\": \"home\", \"x\": 0, \"y\": 40, \"w\": 10, \"h\": 10, "
                       "\"bg_color\": \"#FF0000\"},\n"
                       "    {\"use\": \"tile\", \"p\": \"back\"},\n"
                       "    {\"use\": \"tile\", \"p\": 7, \"y\": 20}]";
    callback.code = "QENC-RS-ACTION-TARGET";
    at_argument(callback, 2, "p", "7", "objects[0].events[0]: call requires target_name or callback");
    callback.needle = "\"p\": 7";
    out.push_back(callback);

    // A call's callback that generated C cannot name, in the scene's own
    // object, in an event the component wrote, and given by a use's
    // argument: said at the "callback" that wrote it, or at the argument.
    const std::string c_name_refused = "callback name \"two words\" cannot be used in generated C: it must be "
                                       "non-empty and hold only ASCII letters, digits and \"_\"";
    ComponentFault own_callback = own_button_fault("a call's callback that is no C name in the scene's own object",
                                                   R"([{"action": "call", "callback": "two words"}])");
    own_callback.header = true;
    own_callback.code = "QENC-RS-HEADER";
    own_callback.path = "$.objects[6].events[0].callback";
    own_callback.message = c_name_refused;
    own_callback.needle = "\"callback\": \"two words\"";
    own_callback.length = 8;
    out.push_back(own_callback);

    ComponentFault written_callback = event_fault("a call's callback that is no C name the component wrote",
                                                  R"({"action": "call", "callback": "two words"})", "menu");
    written_callback.header = true;
    written_callback.code = "QENC-RS-HEADER";
    at_event_key(written_callback, "callback", "two words", c_name_refused);
    out.push_back(written_callback);

    ComponentFault given_callback = callback;
    given_callback.name = "a call's callback that is no C name a use's argument gave";
    given_callback.objects = "[\n"
                             "    {\"type\": \"rect\", \"name\": \"home\", \"x\": 0, \"y\": 40, \"w\": 10, \"h\": 10, "
                             "\"bg_color\": \"#FF0000\"},\n"
                             "    {\"use\": \"tile\", \"p\": \"back\"},\n"
                             "    {\"use\": \"tile\", \"p\": \"two words\", \"y\": 20}]";
    given_callback.header = true;
    given_callback.code = "QENC-RS-HEADER";
    at_argument(given_callback, 2, "p", "two words", "objects[0].events[0].callback: " + c_name_refused);
    out.push_back(given_callback);

    // A misspelt key of an entry a use's argument gave whole: said at that
    // argument, as its other faults are; the key's replacement would land
    // on the argument's name, so only the key meant is named.
    ComponentFault given_entry;
    given_entry.name = "a misspelt key of an entry a use's argument gave";
    given_entry.tile = "{\"params\": [\"evs\"], \"objects\": [\n"
                       "    {\"type\": \"button\", \"w\": 40, \"h\": 16, \"bg_color\": \"#203040\", \"events\": \"$evs\"}]}";
    given_entry.objects =
        "[\n"
        "    {\"type\": \"rect\", \"name\": \"r\", \"x\": 0, \"y\": 40, \"w\": 10, \"h\": 10, \"bg_color\": \"#FF0000\"},\n"
        "    {\"use\": \"tile\", \"evs\": [{\"action\": \"show\", \"target_name\": \"r\", \"animted\": false}]}]";
    given_entry.warning = true;
    given_entry.code = "QENC-RS-UNSUPPORTED-FIELD";
    at_argument(given_entry, 1, "evs", "",
                "objects[0].events[0].animted: key is not supported by an event entry; it is ignored");
    given_entry.suggestions = {diagnostics::Suggestion::plain("Rename key to `animated`")};
    given_entry.needle = "\"evs\": [";
    out.push_back(given_entry);

    // A top-level action: what is wrong with it is said at it, not at the
    // entry it becomes on its source object, also when that object is a
    // component's copy; a key no step reads is warned at it.
    ComponentFault action_target;
    action_target.name = "a top-level action without target on a component's copy";
    action_target.tile = "{\"objects\": [\n"
                         "    {\"type\": \"button\", \"name\": \"tile_btn\", \"w\": 40, \"h\": 16, \"bg_color\": \"#203040\"}]}";
    action_target.objects =
        "[\n"
        "    {\"type\": \"rect\", \"name\": \"menu\", \"x\": 0, \"y\": 40, \"w\": 10, \"h\": 10, \"bg_color\": \"#FF0000\"},\n"
        "    {\"use\": \"tile\", \"y\": 20}]";
    action_target.actions = R"([{"src_name": "tile_btn", "action": "hide"}])";
    action_target.in_component = false;
    action_target.code = "QENC-RS-ACTION-TARGET";
    action_target.path = "$.actions[0].target";
    action_target.message = "$.actions[0]: action requires a target object or bind";
    action_target.needle = "[{\"src_name\"";
    action_target.length = 1;
    out.push_back(action_target);

    ComponentFault action_arg = action_target;
    action_arg.name = "a top-level action's argument out of range";
    action_arg.actions = R"([{"src_name": "menu", "action": "show", "target_name": "tile_btn"},
             {"src_name": "tile_btn", "action": "show", "target_name": "menu", "arg": -1}])";
    action_arg.code = "QENC-RS-ACTION-ARG";
    action_arg.path = "$.actions[1].arg";
    action_arg.message = "show argument must be an integer in 0..=4294967295";
    action_arg.needle = "\"arg\": -1";
    action_arg.length = 3;
    out.push_back(action_arg);

    ComponentFault action_key = action_target;
    action_key.name = "a misspelt key of a top-level action";
    action_key.actions = R"([{"src_name": "tile_btn", "action": "stack_pop", "target_name": "menu", "animted": false}])";
    action_key.warning = true;
    action_key.code = "QENC-RS-UNSUPPORTED-FIELD";
    action_key.path = "$.actions[0].animted";
    action_key.message = "$.actions[0].animted: key is not supported by a top-level action; it is ignored";
    action_key.suggestions = {diagnostics::Suggestion::with_replacement("Rename key to `animated`", "animated")};
    action_key.needle = "\"animted\"";
    action_key.length = 7;
    out.push_back(action_key);

    // The dropped events of a label whose text is bound at run time, when a
    // top-level action put them there: said at each such action, not at
    // an "events" the label never wrote, on the scene's own label and on a
    // component's copy alike.
    ComponentFault action_label = action_target;
    action_label.name = "a top-level action on the scene's own runtime-text label";
    action_label.objects =
        "[\n"
        "    {\"type\": \"rect\", \"name\": \"tgt\", \"x\": 0, \"y\": 40, \"w\": 10, \"h\": 10, \"bg_color\": \"#FF0000\"},\n"
        "    {\"type\": \"label\", \"name\": \"status\", \"x\": 20, \"y\": 40, \"w\": 40, \"h\": 12, "
        "\"text\": \"idle\", \"fg_color\": \"#FFFFFF\", \"bind\": \"status_text\"}]";
    action_label.actions = R"([{"src_name": "status", "action": "toggle", "target_name": "tgt"}])";
    action_label.font = true;
    action_label.warning = true;
    action_label.code = "QENC-RS-LABEL-EVENTS";
    action_label.path = "$.actions[0]";
    action_label.message = "$.actions[0]: an action on a label whose text is bound at run time is not compiled";
    out.push_back(action_label);

    ComponentFault copy_label = action_label;
    copy_label.name = "a top-level action on a component's runtime-text label";
    copy_label.tile = "{\"objects\": [\n"
                      "    {\"type\": \"label\", \"name\": \"tile_lbl\", \"w\": 40, \"h\": 12, \"text\": \"idle\", "
                      "\"fg_color\": \"#FFFFFF\", \"bind\": \"tile_text\"}]}";
    copy_label.objects.insert(copy_label.objects.rfind(']'), ",\n    {\"use\": \"tile\", \"y\": 20}");
    copy_label.actions = R"([{"src_name": "tgt", "action": "show", "target_name": "status"},
             {"src_name": "tile_lbl", "action": "toggle", "target_name": "tgt"}])";
    copy_label.path = "$.actions[1]";
    copy_label.message = "$.actions[1]: an action on a label whose text is bound at run time is not compiled";
    copy_label.needle = " {\"src_name\": \"tile_lbl\"";
    copy_label.length = 1;
    out.push_back(copy_label);

    // A call's empty callback names no handler: refused at the "callback"
    // that wrote it, in the scene's own object, in a top-level action (with
    // a "target_name" that would otherwise stand in for it) and in an
    // events array a use's argument gave, as a callback that is no C name.
    ComponentFault own_empty = own_button_fault("an empty callback of a call in the scene's own object",
                                                R"([{"action": "call", "callback": ""}])");
    own_empty.code = "QENC-RS-ACTION-TARGET";
    own_empty.path = "$.objects[6].events[0].callback";
    own_empty.message = "$.objects[6].events[0].callback: expected a non-empty callback name";
    own_empty.needle = "\"callback\": \"\"";
    own_empty.length = 8;
    out.push_back(own_empty);

    ComponentFault action_empty = action_target;
    action_empty.name = "an empty callback of a top-level call beside a target name";
    action_empty.actions = R"([{"src_name": "tile_btn", "action": "call", "callback": "", "target_name": "on_tap"}])";
    action_empty.path = "$.actions[0].callback";
    action_empty.message = "$.actions[0].callback: expected a non-empty callback name";
    action_empty.needle = "\"callback\": \"\"";
    action_empty.length = 8;
    out.push_back(action_empty);

    ComponentFault given_empty = given_entry;
    given_empty.name = "an empty callback of a call in an events array a use's argument gave";
    given_empty.objects =
        "[\n"
        "    {\"type\": \"rect\", \"name\": \"r\", \"x\": 0, \"y\": 40, \"w\": 10, \"h\": 10, \"bg_color\": \"#FF0000\"},\n"
        "    {\"use\": \"tile\", \"evs\": [{\"action\": \"call\", \"callback\": \"\"}]}]";
    given_empty.warning = false;
    given_empty.code = "QENC-RS-ACTION-TARGET";
    at_argument(given_empty, 1, "evs", "", "objects[0].events[0].callback: expected a non-empty callback name");
    given_empty.suggestions.clear();
    given_empty.needle = "\"evs\": [";
    out.push_back(given_empty);

    // "params" misspelt: said at the declaration's key, with the key meant,
    // and nothing of what its objects make of "$key" and "$c" without
    // parameters.
    ComponentFault params;
    params.name = "a misspelt params";
    params.tile = "{\"parms\": [\"key\", \"c\"], \"objects\": [\n"
                  "    {\"type\": \"rect\", \"name\": \"$key\", \"w\": 40, \"h\": 16, \"bg_color\": \"$c\"}]}";
    params.objects = "[\n    {\"use\": \"tile\", \"key\": \"a\", \"c\": \"#FF0000\"}]";
    params.code = "QENC-RS-COMPONENTS";
    params.path = "$.parms";
    params.message = "$.parms: key is not supported by a component declaration";
    params.suggestions = {diagnostics::Suggestion::with_replacement("Rename key to `params`", "params")};
    params.needle = "\"parms\"";
    params.length = 5;
    out.push_back(params);

    // The same in a declaration no object uses: the scene builds, and the
    // key is said in place of the warning that "$lab" names no parameter.
    ComponentFault unused = params;
    unused.name = "a misspelt params in a declaration no object uses";
    unused.tile = "{\"parms\": [\"lab\"], \"objects\": [\n"
                  "    {\"type\": \"label\", \"text\": \"$lab\", \"w\": 40, \"h\": 16}]}";
    unused.objects = "[\n    {\"type\": \"rect\", \"w\": 40, \"h\": 16, \"bg_color\": \"#FF0000\"}]";
    unused.warning = true;
    out.push_back(unused);

    // An unknown parent name, on an object and on a use of a sound component.
    ComponentFault parent;
    parent.name = "an unknown parent name on an object";
    parent.tile = "{\"objects\": [\n    {\"type\": \"rect\", \"w\": 40, \"h\": 16, \"bg_color\": \"#203040\"}]}";
    parent.objects =
        "[\n"
        "    {\"type\": \"container\", \"name\": \"tile_plate\", \"w\": 100, \"h\": 40},\n"
        "    {\"type\": \"rect\", \"parent_name\": \"tile_late\", \"w\": 10, \"h\": 10, \"bg_color\": \"#FF0000\"},\n"
        "    {\"use\": \"tile\", \"y\": 40}]";
    parent.in_component = false;
    parent.code = "QENC-RS-PARENT-NAME";
    parent.path = "$.objects[1].parent_name";
    parent.message = "$.objects[1].parent_name: unknown object name \"tile_late\"";
    parent.object = 1;
    parent.property = "parent_name";
    parent.needle = "\"parent_name\": \"tile_late\"";
    parent.length = 11;
    out.push_back(parent);

    ComponentFault use_parent = parent;
    use_parent.name = "an unknown parent name on a use";
    use_parent.objects =
        "[\n"
        "    {\"type\": \"container\", \"name\": \"tile_plate\", \"w\": 100, \"h\": 40},\n"
        "    {\"use\": \"tile\", \"parent_name\": \"tile_late\", \"y\": 4}]";
    out.push_back(use_parent);

    // A use's own parent name, in place of the one the component wrote on
    // its first object: the use's.
    ComponentFault replaced = use_parent;
    replaced.name = "an unknown parent name a use puts in place of the component's";
    replaced.tile = "{\"objects\": [\n"
                    "    {\"type\": \"container\", \"parent_name\": \"tile_late\", \"w\": 40, \"h\": 16}]}";
    replaced.objects =
        "[\n"
        "    {\"type\": \"container\", \"name\": \"tile_plate\", \"w\": 100, \"h\": 40},\n"
        "    {\"use\": \"tile\", \"parent_name\": \"tile_lat\", \"y\": 4}]";
    replaced.message = "$.objects[1].parent_name: unknown object name \"tile_lat\"";
    replaced.needle = "\"parent_name\": \"tile_lat\"";
    out.push_back(replaced);

    // One the component wrote, in an object of it each use copies: said
    // once, in the component, not at the uses' own parent names.
    ComponentFault written = parent;
    written.name = "an unknown parent name the component wrote";
    written.tile = "{\"objects\": [\n"
                   "    {\"type\": \"container\", \"w\": 40, \"h\": 16},\n"
                   "    {\"type\": \"rect\", \"parent_name\": \"tile_late\", \"w\": 4, \"h\": 4, \"bg_color\": \"#203040\"}]}";
    written.objects =
        "[\n"
        "    {\"type\": \"container\", \"name\": \"tile_plate\", \"w\": 100, \"h\": 40},\n"
        "    {\"use\": \"tile\", \"parent_name\": \"tile_plate\"},\n"
        "    {\"use\": \"tile\", \"parent_name\": \"tile_plate\", \"y\": 20}]";
    written.in_component = true;
    written.object = std::nullopt;
    out.push_back(written);

    // One a use's argument gave: that use's, at the argument.
    ComponentFault argument = parent;
    argument.name = "an unknown parent name a use's argument gave";
    argument.tile = "{\"params\": [\"p\"], \"objects\": [\n"
                    "    {\"type\": \"container\", \"w\": 40, \"h\": 16},\n"
                    "    {\"type\": \"rect\", \"parent_name\": \"$p\", \"w\": 4, \"h\": 4, \"bg_color\": \"#203040\"}]}";
    argument.objects =
        "[\n"
        "    {\"type\": \"container\", \"name\": \"tile_plate\", \"w\": 100, \"h\": 40},\n"
        "    {\"use\": \"tile\", \"p\": \"tile_plate\"},\n"
        "    {\"use\": \"tile\", \"p\": \"tile_late\", \"y\": 20}]";
    at_argument(argument, 2, "p", "tile_late", "objects[1].parent_name: unknown object name \"tile_late\"");
    out.push_back(argument);
    return out;
}

}  // namespace qenc::test
