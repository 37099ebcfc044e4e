/*
 * Generates the C header through which an application recognises, decodes and dispatches the call
 * actions of one scene. build_actions_header checks the names, derives their C and macro forms,
 * and records the symbols in a SymbolTable before it produces any text, so a refused name yields
 * an error instead of a partial header. The text then grows in dependency order: id macros, types
 * and decoder, and last the optional weak handlers, which use both. The symbol list and the
 * emitting functions spell the same names separately, so a change to one needs the same change in
 * the other. emit_actions_header wraps this for a single file with a symbol table of its own.
 */
#include "headers/actions_header.hpp"

#include <iterator>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qenc::codegen {

namespace {

// The names of one call action: A unchanged and M(A).
struct Action {
    // A view of the key in the caller's action map, which must outlive the action list.
    std::string_view name;
    std::string macro;
    std::uint16_t id = 0;
};

// Records formatted symbols in the table, keeping the first refusal and
// skipping the rest after it.
class Definitions {
public:
    // Holds a reference, so the table must outlive this object.
    explicit Definitions(SymbolTable& symbols) : symbols_(symbols) {}

    // Returns true when the symbol was recorded. Callers may ignore the result and test error()
    // once after a whole batch, because the first refusal is kept and later calls do nothing.
    template <class... Args>
    bool define(SymbolTable::Origin origin, fmt::format_string<Args...> format, Args&&... args) {
        if (error_) return false;
        // format_to appends, so the buffer must be emptied first; reusing it saves an allocation
        // per symbol.
        name_.clear();
        fmt::format_to(std::back_inserter(name_), format, std::forward<Args>(args)...);
        if (auto defined = symbols_.define(name_, origin); !defined) error_ = std::move(defined.error());
        return !error_;
    }
    // Returned by mutable reference so that the caller can move the error out.
    std::optional<HeaderError>& error() { return error_; }

private:
    SymbolTable& symbols_;
    std::string name_;
    std::optional<HeaderError> error_;
};

// The names a scene's actions header is written with.
struct SceneNames {
    // Views the caller's string, while the other three own theirs. For the scene "home", P is
    // "qen_home", MP is macro_name of that and MS is macro_name of "home".
    std::string_view S;  // the scene name
    std::string P;       // "qen_{scene}"
    std::string MP;      // its macro form
    std::string MS;      // the scene's macro form
};

// Reserves the names that the emitted C will declare or define. The scene-wide ones are skipped
// without actions, since that header ends before any of them would appear.
void define_action_symbols(SymbolTable& symbols, Definitions& defs, std::string_view scene, const SceneNames& n,
                           std::span<const Action> actions) {
    for (const Action& a : actions) {
        const auto origin = symbols.origin("callback", a.name);
        defs.define(origin, "QEN_ACT_ID_{}", a.macro);
        defs.define(origin, "{}_ACTION_{}", n.MP, a.macro);
        defs.define(origin, "{}_event_is_{}", n.P, a.name);
        // With the default prefix, action "save" of scene "home" gives qen_home_on_save. Names
        // that result from an application's own prefix are not known here and are not recorded.
        defs.define(origin, "{}_on_{}", n.P, a.name);  // the handler under the default prefix
        defs.define(origin, "qen_{}_weak_event_handler_{}", n.S, a.name);
    }
    if (!actions.empty()) {
        const auto header = symbols.origin("the actions header of scene", scene);
        // The list includes helper macros that the header undefines at its end, because they would
        // still clash while it is being read.
        for (const char* suffix : {"_action_t", "_call_event_t", "_event_decode_call", "_dispatch_call", "_event_cat",
                                   "_event_xcat", "_event_cat3", "_event_xcat3", "_event_handler_name",
                                   "_event_stringify", "_event_stringify_once"}) {
            defs.define(header, "{}{}", n.P, suffix);
        }
        defs.define(header, "QEN_{}_EVENT_HANDLER_PREFIX", n.MS);
        defs.define(header, "QEN_{}_EVENT_HANDLER_PREFIX_DEFINED_BY_QENC", n.MS);
    }
}

// The action enumeration, the call event and its decoder, one test per action.
void add_action_types(HeaderLines& lines, const SceneNames& n, std::uint16_t scene_id,
                      std::span<const Action> actions) {
    const std::string& P = n.P;
    lines.add("typedef enum {");
    // The enumerators take their values from the QEN_ACT_ID_ macros, so those definitions must
    // already stand above this in the header.
    for (const Action& a : actions) lines.add_format("    {}_ACTION_{} = QEN_ACT_ID_{},", n.MP, a.macro, a.macro);
    // add_format needs literal braces doubled, whereas add takes its text as it is; switching a
    // line between the two means changing its braces.
    lines.add_format("}} {}_action_t;", P);
    lines.add_empty();

    lines.add("typedef struct {");
    lines.add_format("    {}_action_t action;", P);
    lines.add("    uint32_t arg;");
    lines.add("    uint16_t scene_id;");
    lines.add("    uint16_t list;");
    lines.add("    uint32_t item;");
    lines.add_format("}} {}_call_event_t;", P);
    lines.add_empty();

    lines.add_format("static inline bool {}_event_decode_call(", P);
    lines.add("        const nox_qen_event_t *event,");
    lines.add_format("        {}_call_event_t *out_event)", P);
    lines.add("{");
    // The generated decoder rejects null pointers, other event types and other scenes, then
    // unknown actions, and fills *out_event only after that. A false result therefore leaves the
    // caller's struct untouched.
    lines.add("    if (event == NULL || out_event == NULL ||");
    lines.add_format("            event->type != NOX_QEN_EVENT_CALL || event->scene_id != {}) {{", scene_id);
    lines.add("        return false;");
    lines.add("    }");
    lines.add("    switch (event->action_id) {");
    // The labels share the single break below, so a listed id goes on to the copy and another id
    // reaches default. Ids must differ between actions, since C refuses duplicate case labels.
    for (const Action& a : actions) lines.add_format("    case QEN_ACT_ID_{}:", a.macro);
    lines.add("        break;");
    lines.add("    default:");
    lines.add("        return false;");
    lines.add("    }");
    lines.add_format("    out_event->action = ({}_action_t)event->action_id;", P);
    lines.add("    out_event->arg = event->arg;");
    lines.add("    out_event->scene_id = event->scene_id;");
    lines.add("    out_event->list = event->list;");
    lines.add("    out_event->item = event->item;");
    lines.add("    return true;");
    lines.add("}");
    lines.add_empty();

    // Each test checks the event type, scene and id by itself, so it can be used without decoding
    // first.
    for (const Action& a : actions) {
        lines.add_format("static inline bool {}_event_is_{}(", P, a.name);
        lines.add("        const nox_qen_event_t *event)");
        lines.add("{");
        lines.add("    return event != NULL &&");
        lines.add_format("        event->type == NOX_QEN_EVENT_CALL && event->scene_id == {} &&", scene_id);
        lines.add_format("        event->action_id == QEN_ACT_ID_{};", a.macro);
        lines.add("}");
        lines.add_empty();
    }
}

// Weak handlers and the dispatcher, switched on by the application.
void add_weak_handlers(HeaderLines& lines, const SceneNames& n, std::span<const Action> actions) {
    const std::string_view S = n.S;
    const std::string& P = n.P;
    const std::string& MS = n.MS;
    // The block takes effect only where the application defines this macro before including the
    // header. The #error stops targets that lack the ELF weakref support the aliases depend on.
    lines.add("#if defined(QEN_GENERATE_WEAK_EVENT_HANDLERS)");
    lines.add("#if !defined(__ELF__) || (!defined(__GNUC__) && !defined(__clang__))");
    lines.add("#error \"QEN_GENERATE_WEAK_EVENT_HANDLERS requires an ELF GCC/Clang target\"");
    lines.add("#endif");
    lines.add_empty();
    lines.add("/* Strong handler declarations + TU-local weakref aliases. A handler in a static");
    lines.add(" * archive needs an explicit -Wl,-u,<handler> anchor (or direct object link); the");
    lines.add(" * weakref alone deliberately does not extract an archive member. No handler is");
    lines.add(" * registered automatically; call dispatch_call from the application's event cb. */");
    // An application may define its own prefix beforehand. The DEFINED_BY_QENC marker records that
    // the default was set here, so the cleanup at the end removes only that and keeps the
    // application's prefix.
    lines.add_format("#ifndef QEN_{}_EVENT_HANDLER_PREFIX", MS);
    lines.add_format("#define QEN_{}_EVENT_HANDLER_PREFIX qen_{}", MS, S);
    lines.add_format("#define QEN_{}_EVENT_HANDLER_PREFIX_DEFINED_BY_QENC 1", MS);
    lines.add("#endif");
    // ## does not expand its operands, hence the extra xcat level, which expands them first. For
    // "save" in scene "home", handler_name expands the prefix to qen_home, joins _on_ and then
    // save, and yields qen_home_on_save.
    lines.add_format("#define qen_{}_event_cat(a, b) a##b", S);
    lines.add_format("#define qen_{0}_event_xcat(a, b) qen_{0}_event_cat(a, b)", S);
    lines.add_format("#define qen_{0}_event_cat3(a, b, c) qen_{0}_event_xcat(qen_{0}_event_xcat(a, b), c)", S);
    lines.add_format("#define qen_{0}_event_xcat3(a, b, c) qen_{0}_event_cat3(a, b, c)", S);
    lines.add_format("#define qen_{0}_event_handler_name(name) qen_{0}_event_xcat3(QEN_{1}_EVENT_HANDLER_PREFIX, _on_, name)",
                     S, MS);
    // # has the same limit: the outer macro expands its argument before this one quotes it.
    // Without it the weakref would name the text of the macro call instead of the handler.
    lines.add_format("#define qen_{}_event_stringify_once(value) #value", S);
    lines.add_format("#define qen_{0}_event_stringify(value) qen_{0}_event_stringify_once(value)", S);
    lines.add_empty();

    // C linkage keeps C++ from mangling the handler names, which must match the plain strings in
    // the weakref aliases.
    lines.add("#ifdef __cplusplus");
    lines.add("extern \"C\" {");
    lines.add("#endif");
    for (const Action& a : actions) {
        lines.add_format("void qen_{}_event_handler_name({})(nox_qen_handle_t qen,", S, a.name);
        lines.add_format("        const {}_call_event_t *event, void *user_ctx);", P);
    }
    lines.add("#ifdef __cplusplus");
    lines.add("}");
    lines.add("#endif");
    lines.add_empty();

    // A weakref alias to a handler that nobody defines has a null address instead of failing the
    // link. The dispatcher therefore goes through the aliases and not through the declarations
    // above.
    for (const Action& a : actions) {
        lines.add_format("static void qen_{}_weak_event_handler_{}(nox_qen_handle_t qen,", S, a.name);
        lines.add_format("        const {}_call_event_t *event, void *user_ctx)", P);
        lines.add_format("    __attribute__((weakref(qen_{0}_event_stringify(qen_{0}_event_handler_name({1})))));", S,
                         a.name);
    }
    lines.add_empty();

    // The generated dispatcher returns true only after calling a handler. Null arguments, an event
    // that does not decode and an action without a handler all give false.
    lines.add_format("static inline bool {}_dispatch_call(", P);
    lines.add("        nox_qen_handle_t qen, const nox_qen_event_t *event,");
    lines.add("        void *user_ctx)");
    lines.add("{");
    lines.add("    if (qen == NULL || event == NULL) return false;");
    lines.add_format("    {}_call_event_t call_event;", P);
    lines.add_format("    if (!{}_event_decode_call(event, &call_event)) return false;", P);
    lines.add("    switch (event->action_id) {");
    for (const Action& a : actions) {
        lines.add_format("    case QEN_ACT_ID_{}:", a.macro);
        lines.add_format("        if (qen_{}_weak_event_handler_{} == NULL) return false;", S, a.name);
        lines.add_format("        qen_{}_weak_event_handler_{}(qen, &call_event, user_ctx);", S, a.name);
        lines.add("        return true;");
    }
    lines.add("    default:");
    lines.add("        return false;");
    lines.add("    }");
    lines.add("}");
    lines.add_empty();

    // The helpers can go here because the declarations and aliases that use them are already
    // expanded, and the dispatcher names the aliases directly. A helper added above needs an entry
    // in this list.
    for (const char* macro : {"stringify", "stringify_once", "handler_name", "xcat3", "cat3", "xcat", "cat"}) {
        lines.add_format("#undef qen_{}_event_{}", S, macro);
    }
    lines.add_format("#ifdef QEN_{}_EVENT_HANDLER_PREFIX_DEFINED_BY_QENC", MS);
    lines.add_format("#undef QEN_{}_EVENT_HANDLER_PREFIX", MS);
    lines.add_format("#undef QEN_{}_EVENT_HANDLER_PREFIX_DEFINED_BY_QENC", MS);
    lines.add("#endif");
    // ISO C wants a final new-line; the empty last line gives it.
    lines.add("#endif /* QEN_GENERATE_WEAK_EVENT_HANDLERS */");
    lines.add_empty();
}

}  // namespace

// Names go into the caller's `symbols`, so they are also checked against what that table already
// holds. Those recorded before a refusal stay there.
std::expected<HeaderLines, HeaderError> build_actions_header(std::string_view scene, std::string_view scene_label,
                                                             std::uint16_t scene_id,
                                                             const std::map<std::string, std::uint16_t>& call_actions,
                                                             SymbolTable& symbols) {
    // Checked even without actions, because the banner receives the label in either case.
    if (auto label = check_comment_text(scene_label, "scene label"); !label) return std::unexpected(label.error());
    if (!call_actions.empty()) {
        // Without actions the scene name appears nowhere in the C.
        if (auto plain = check_c_name(scene, "scene"); !plain) return std::unexpected(plain.error());
    }
    std::vector<Action> actions;
    actions.reserve(call_actions.size());
    // The map iterates in name order, so the macros, enumerators and cases come out in the same
    // order on every run.
    for (const auto& [name, id] : call_actions) {
        if (auto plain = check_c_name(name, "callback"); !plain) return std::unexpected(plain.error());
        actions.push_back(Action{name, macro_name(name), id});
    }

    std::string P = fmt::format("qen_{}", scene);
    // Must run before P is moved into `names` below.
    std::string MP = macro_name(P);
    const SceneNames names{scene, std::move(P), std::move(MP), macro_name(scene)};

    Definitions defs(symbols);
    define_action_symbols(symbols, defs, scene, names, actions);
    if (defs.error()) return std::unexpected(std::move(*defs.error()));

    HeaderLines lines;
    append_banner(lines, HeaderKind::Actions, scene_label);
    for (const Action& a : actions) lines.add_format("#define QEN_ACT_ID_{} {}", a.macro, a.id);
    // A scene without actions gets a header of just the banner, with no includes and no types; an
    // enum without enumerators would not be valid C.
    if (actions.empty()) return lines;

    lines.add_empty();
    lines.add("#include <stdbool.h>");
    lines.add("#include <stdint.h>");
    lines.add("#include \"nox_qen.h\"");
    lines.add_empty();

    // The types come first because the handler prototypes and the dispatcher use the call event
    // struct and its decoder.
    add_action_types(lines, names, scene_id, actions);
    add_weak_handlers(lines, names, actions);
    return lines;
}

// The fresh table means that only clashes within this one header are found. A failed build returns
// before write_header is called, so nothing is written to `path`.
std::expected<void, HeaderError> emit_actions_header(const std::filesystem::path& path, std::string_view scene,
                                                     std::string_view scene_label, std::uint16_t scene_id,
                                                     const std::map<std::string, std::uint16_t>& call_actions) {
    SymbolTable symbols;
    auto lines = build_actions_header(scene, scene_label, scene_id, call_actions, symbols);
    if (!lines) return std::unexpected(lines.error());
    return write_header(path, *lines);
}

}  // namespace qenc::codegen
