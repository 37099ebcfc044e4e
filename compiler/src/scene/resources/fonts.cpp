/*
 * Turns a scene's JSON objects into font requests, and later reads the built packs back to report
 * characters they lack. request_object_fonts walks the objects in index order, resolves a font key
 * for each visible object with text or list items, merges the object's options with the scene's,
 * and hands every string to the FontManager. Corpus files and charset warnings are remembered for
 * one walk only, in FontRequests. check_font_coverage must run after the packs are built, because
 * it reads their missing lists, and it resolves each object's key again instead of keeping state
 * between the two passes.
 */
#include "scene/resources/fonts.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/utf8.hpp"
#include "lowering/helpers/text.hpp"
#include "lowering/helpers/visibility.hpp"
#include "widget/kind_facts.hpp"
#include "widget/registry.hpp"

namespace qenc::context {

using diagnostics::Diagnostic;

namespace {

// Requested apart from the object's text, since an ellipsis drawn for overflow need not occur in
// that text.
constexpr std::string_view kEllipsis = "\u2026";
constexpr char32_t kByteOrderMark = 0xFEFF;

using json::string_member;

// The object's value of `key`, else the scene's: an object value of the
// wrong type still hides the scene's.
const json::Value* option(const json::Value& scene, const json::Value& object, std::string_view key) {
    if (const json::Value* own = json::member(object, key)) return own;
    return json::member(scene, key);
}

// The distinct characters of a corpus after its leading byte-order marks,
// in code-point order.
std::string corpus_characters(std::string_view text) {
    // Sorting before std::unique matters, because unique only drops neighbours: "baab" becomes
    // "aabb" and then "ab". The result therefore depends on which characters the file holds, not
    // on their order or repetition.
    std::vector<char32_t> chars;
    std::size_t pos = 0;
    bool leading = true;
    while (pos < text.size()) {
        const auto c = utf8::next_char(text, pos);
        if (!c) break;  // the reader checked the text; nothing malformed remains
        // next_char has already moved `pos` past the mark, so the continue cannot loop forever.
        // Once another character has been seen, a later U+FEFF is kept like an ordinary character.
        if (leading && *c == kByteOrderMark) continue;
        leading = false;
        chars.push_back(*c);
    }
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    std::string out;
    for (const char32_t c : chars) utf8::append(out, c);
    return out;
}

// `index` matters only when `on_object` is set. A bad value inherited from the scene is reported
// at the scene's own key, even though it was found while reading some object.
Diagnostic charset_error(std::string message, bool on_object, std::size_t index, const helpers::SceneFile& file) {
    Diagnostic diagnostic = Diagnostic::error_with("QENC-RS-FONT-CHARSET", std::move(message));
    // On the object, its key is placed like any object field; the scene's
    // own key is placed by its path.
    diagnostic = on_object ? std::move(diagnostic)
                                 .at_path(fmt::format("$.objects[{}].font_charset_file", index))
                                 .at_object(static_cast<std::uint32_t>(index), "font_charset_file")
                           : std::move(diagnostic).at_path("$.font_charset_file");
    return helpers::attach_file(std::move(diagnostic), file);
}

// The corpus text a "font_charset_file" value names; none after reporting
// why there is none.
std::optional<std::string> corpus(const json::Value& value, bool on_object, std::size_t index,
                                  const helpers::SceneFile& file, const files::PathResolver& paths,
                                  CorpusCache& corpora, helpers::Diagnostics& diagnostics) {
    // An empty string is refused before path resolution, so it gets the same error as a number or
    // an array.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        diagnostics.push_back(charset_error("font_charset_file must be a non-empty path", on_object, index, file));
        return std::nullopt;
    }
    auto path = helpers::resolve_source_path(value.get_ref<const std::string&>(), file, paths);
    // A hit returns a copy of the cached text, so the caller may move from the result without
    // emptying the cache entry.
    if (auto found = corpora.find(path); found != corpora.end()) return found->second;
    auto text = files::read_text_file(path, kMaxCorpusFileBytes);
    // Nothing is cached for a failed read, so each later object that names the same file tries
    // again and reports its own error.
    if (!text) {
        diagnostics.push_back(charset_error(fmt::format("cannot read UTF-8 character corpus {}: {}",
                                                        files::display_path(path), text.error().message),
                                            on_object, index, file));
        return std::nullopt;
    }
    return corpora.emplace(std::move(path), corpus_characters(*text)).first->second;
}

// Per object whether it or one of its ancestors is a template instance (a
// string "template"), each taken from its parent's answer, so deep chains
// cost one step per object. An entry that is not an object is in none.
std::vector<bool> inside_templates(const std::vector<json::Value>& objects) {
    const std::vector<std::optional<std::size_t>> parents = helpers::parent_indices(objects);
    std::vector<bool> inside(objects.size(), false);
    // Parents come first in this order, so a parent's flag is final when its child reads it. With
    // object 0 a template instance, 1 its child and 2 the child of 1, the flags become true one
    // after the other without climbing the chain again.
    for (const std::size_t i : helpers::parent_first_order(parents)) {
        const json::Value& object = objects[i];
        if (!object.is_object()) continue;
        inside[i] = string_member(object, "template") != nullptr || (parents[i] && inside[*parents[i]]);
    }
    return inside;
}

// One scene-wide request pass: the corpus files read so far and the font
// keys already warned about.
struct FontRequests {
    const json::Value& scene;
    const helpers::SceneFile& file;
    font::FontManager& fonts;
    helpers::Diagnostics& diagnostics;
    CorpusCache corpora;
    std::set<font::FontKey> warned;

    // Warns once per font key, on the first object that needs it; later objects with the same key
    // stay silent. A list with both a bound text and dynamic items can therefore call this twice
    // and still yield one warning.
    void warn_missing_charset(const font::FontKey& key, std::size_t index) {
        if (!warned.insert(key).second) return;
        helpers::push_object_diagnostic(
            Diagnostic::warning_with("QENC-RS-FONT-CHARSET",
                                     fmt::format("$.objects[{}]: {} @{}px: runtime-bound text has no font_charset; "
                                                 "using printable ASCII",
                                                 index, files::display_path(key.path), key.size_px)),
            fmt::format("$.objects[{}].font_charset", index), "font_charset", {index, diagnostics, file});
    }

    // Passes one string to the font manager and turns a refusal into an error on the object's
    // "font" field. Nothing is returned, so the caller goes on with the next string or object
    // either way.
    void request(const font::FontKey& key, std::string_view text, const FontOptions& options, bool bound,
                 std::size_t index) {
        auto requested = fonts.request_with_options(key.path, key.size_px, text, options.charset, options.link, bound);
        if (requested) return;
        helpers::push_object_diagnostic(Diagnostic::error_with("QENC-RS-FONT", requested.error().message),
                                        fmt::format("$.objects[{}].font", index), "font", {index, diagnostics, file});
    }
};

}  // namespace

// Four digits are a minimum, not a limit: 0x41 gives "U+0041" and 0x1F600 gives "U+1F600". An
// empty span gives an empty string.
std::string codepoint_list(std::span<const std::uint32_t> codepoints) {
    std::string out;
    for (const std::uint32_t c : codepoints) {
        if (!out.empty()) out += ", ";
        fmt::format_to(std::back_inserter(out), "U+{:04X}", c);
    }
    return out;
}

// Each option is looked up separately, so an object can override the charset and still inherit the
// scene's corpus file or link policy. The result's `charset` stays empty only when neither a
// string charset nor a readable corpus was found, and request_object_fonts takes that as its cue
// to warn about runtime text.
FontOptions read_font_options(const json::Value& scene, const json::Value& object, const helpers::SceneFile& file,
                              const files::PathResolver& paths, std::size_t index, CorpusCache& corpora,
                              helpers::Diagnostics& diagnostics) {
    FontOptions options;
    // A charset that is not a string is passed over here without a diagnostic.
    if (const json::Value* charset = option(scene, object, "font_charset"); charset != nullptr && charset->is_string()) {
        options.charset = charset->get<std::string>();
    }
    if (const json::Value* corpus_file = option(scene, object, "font_charset_file")) {
        // The value alone does not tell where it came from, so the object is asked again; this
        // decides where an error is placed.
        const bool on_object = json::member(object, "font_charset_file") != nullptr;
        if (auto text = corpus(*corpus_file, on_object, index, file, paths, corpora, diagnostics)) {
            // The corpus adds to the inline charset and does not replace it: "xy" with a corpus of
            // "abx" gives "xyabx". Characters present in both are repeated, since only the corpus
            // itself was reduced to distinct ones. If the corpus fails, the inline charset still
            // stands.
            if (options.charset) *options.charset += *text;
            else options.charset = std::move(*text);
        }
    }
    const json::Value* link = option(scene, object, "font_link");
    options.link = link != nullptr && link->is_string() ? link->get<std::string>() : std::string(font::kLinkEmbedded);
    const std::string* type = string_member(object, "type");
    const std::string* bind_target = string_member(object, "bind_target");
    // A binding counts only if it can change the text: one aimed at "visible" does not, while one
    // without a "bind_target" does, provided the kind is marked as having runtime-bound text.
    options.runtime_bound = json::member(object, "bind") != nullptr &&
                            (bind_target == nullptr || *bind_target != "visible") && type != nullptr &&
                            widget::kind_facts(*type).runtime_bound_text;
    return options;
}

// On the internal error the walk stops at once, and the requests and diagnostics of earlier
// objects remain with the font manager and the caller's list.
std::expected<void, ContextError> request_object_fonts(const json::Value& scene, const std::vector<json::Value>& objects,
                                                      std::span<const bool> statically_hidden,
                                                      const helpers::SceneFile& file,
                                                      const files::PathResolver& paths, font::FontManager& fonts,
                                                      helpers::Diagnostics& diagnostics) {
    FontRequests pass{scene, file, fonts, diagnostics, {}, {}};
    const std::vector<bool> in_template = inside_templates(objects);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        const std::string* type = object.is_object() ? string_member(object, "type") : nullptr;
        // The rectangle aliases draw their text as a "rect" does.
        if (type == nullptr || !widget::kind_facts(widget::registered_kind_name(*type)).requests_fonts) continue;
        // Checked only for objects whose kind requests fonts, so a flag list that is too short
        // goes unnoticed while the objects beyond its end draw no text.
        if (i >= statically_hidden.size()) {
            return std::unexpected(ContextError::internal(
                fmt::format("object {} has no static visibility flag ({} flags)", i, statically_hidden.size())));
        }
        // Skipping here, before the font is resolved, also means a hidden object yields no font or
        // corpus diagnostics from this walk.
        if (statically_hidden[i]) continue;

        const std::string* text = string_member(object, "text");
        const json::Value* items = json::member(object, "items");
        // A list draws its items whether or not it has a text as well.
        const bool with_items = widget::kind_facts(*type).item_fonts && items != nullptr && items->is_array();
        // With neither a text nor an item array there is nothing to draw, so the font is not even
        // resolved and a bad font reference on such an object is not reported here.
        if (text == nullptr && !with_items) continue;
        const auto key = helpers::resolve_object_font(scene, object, i, file, paths, diagnostics);
        if (!key) continue;
        const FontOptions options = read_font_options(scene, object, file, paths, i, pass.corpora, diagnostics);

        if (text != nullptr) {
            // Text inside a template instance is treated as replaceable at run time even without a
            // binding of its own, so it too needs a charset or the warning.
            const bool bound = options.runtime_bound || in_template[i];
            if (bound && !options.charset) pass.warn_missing_charset(*key, i);
            pass.request(*key, *text, options, bound, i);
            if (const std::string* overflow = string_member(object, "overflow"); overflow != nullptr && *overflow == "ellipsis") {
                // Best effort: a font that cannot take it shows its fallback glyph.
                (void)fonts.request_with_options(key->path, key->size_px, kEllipsis, std::nullopt, std::nullopt, false);
            }
        }
        if (!with_items) continue;

        const json::Value* dynamic_items = json::member(object, "dynamic_items");
        // Only a JSON true counts; 1 or "true" leaves the list static.
        const bool dynamic = dynamic_items != nullptr && dynamic_items->is_boolean() && dynamic_items->get<bool>();
        if (dynamic && !options.charset) pass.warn_missing_charset(*key, i);
        // Runtime items need the font even while no item is known yet.
        if (dynamic) pass.request(*key, "", options, true, i);
        // Each string item is a request of its own, and other entries are passed over: ["A", 3,
        // "B"] makes two requests. An empty static list makes none.
        for (const json::Value& item : *items) {
            if (item.is_string()) pass.request(*key, item.get_ref<const std::string&>(), options, dynamic, i);
        }
    }
    return {};
}

// Walks every object, without the visibility flags of the request walk; what limits it is whether
// the object's font key has a pack with missing characters.
void check_font_coverage(const json::Value& scene, const std::vector<json::Value>& objects,
                         const helpers::SceneFile& file, const files::PathResolver& paths,
                         const font::FontManager& fonts, helpers::Diagnostics& diagnostics) {
    constexpr std::array<std::string_view, 3> kFields{"text", "items", "font_charset"};
    // Each pack's missing list sorted once, for binary searches per character.
    std::map<const font::FontPack*, std::vector<std::uint32_t>> sorted_missing;
    std::vector<std::uint32_t> found;
    // Takes the diagnostics of resolving the font a second time, which would otherwise repeat what
    // the request walk already reported. It is cleared per object so that it does not grow.
    helpers::Diagnostics ignored;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        if (!object.is_object()) continue;
        ignored.clear();
        const auto key = helpers::resolve_object_font(scene, object, i, file, paths, ignored);
        if (!key) continue;
        const font::FontPack* pack = fonts.find_pack(*key);
        // Three cases end here: no pack for the key, a pack without a missing list, and a pack
        // that lacks nothing.
        if (pack == nullptr || !pack->missing || pack->missing->empty()) continue;
        // Keyed by the pack's address, so objects sharing a pack share one sorted copy. `added` is
        // true only for the first of them, and that is when the list is copied and sorted.
        auto [entry, added] = sorted_missing.try_emplace(pack);
        if (added) {
            entry->second = *pack->missing;
            std::sort(entry->second.begin(), entry->second.end());
        }
        const std::vector<std::uint32_t>& missing = entry->second;
        // Only the object's own fields are searched, so a charset inherited from the scene is not
        // checked here. Each field gets its own warning: a character missing from both "text" and
        // "items" is reported twice.
        for (const std::string_view field : kFields) {
            const json::Value* value = json::member(object, field);
            if (value == nullptr) continue;
            found.clear();
            const auto collect = [&](const std::string& text) {
                std::size_t pos = 0;
                while (pos < text.size()) {
                    const auto c = utf8::next_char(text, pos);
                    if (!c) break;
                    // Line breaks are never reported, even when the pack lists them as missing.
                    if (*c == U'\n' || *c == U'\r') continue;
                    if (std::binary_search(missing.begin(), missing.end(), static_cast<std::uint32_t>(*c))) {
                        found.push_back(static_cast<std::uint32_t>(*c));
                    }
                }
            };
            if (value->is_string()) {
                collect(value->get_ref<const std::string&>());
            } else if (value->is_array()) {
                for (const json::Value& element : *value) {
                    if (element.is_string()) collect(element.get_ref<const std::string&>());
                }
            }
            if (found.empty()) continue;
            // The same character may be collected many times, within one string or across list
            // items. If é is missing, the items "é" and "éa" collect E9 twice and the warning says
            // "U+00E9" once. The warning names the field, not the single item.
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
            helpers::push_object_diagnostic(
                Diagnostic::warning_with("QENC-RS-TEXT-MISSING",
                                         fmt::format("font {} @{}px: missing {}", files::display_path(key->path),
                                                     key->size_px, codepoint_list(found))),
                fmt::format("$.objects[{}].{}", i, field), field, {i, diagnostics, file});
        }
    }
}

}  // namespace qenc::context
