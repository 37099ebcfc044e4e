// Where the objects header's symbols come from, for the check that no
// symbol is generated twice.

#include <algorithm>

#include <fmt/format.h>

#include "headers/objects_header_sections.hpp"
#include "unicode/text.hpp"

namespace qenc::codegen::objects {

// The text names whatever defined a symbol. Scene and Declared need only the scene name, but a
// Component origin must carry a record, since it is dereferenced without a test; a Property origin
// may come without one.
std::string Origin::describe(std::string_view scene) const {
    switch (kind) {
        case Kind::Scene:
        case Kind::Declared:
            return fmt::format("the objects header of scene {}", text::quoted(scene));
        case Kind::Component:
            if (record->is_theme) return "the theme entry";
            return fmt::format("component {}", text::quoted(record->name));
        case Kind::Property:
            if (!record) return fmt::format("property {}", text::quoted(property));
            if (record->is_theme) return fmt::format("theme colour {}", text::quoted(property));
            return fmt::format("property {} of component {}", text::quoted(property), text::quoted(record->name));
    }
    return {};
}

namespace {

// The last word of a declaration head: what follows the last space or "*".
std::string_view last_word(std::string_view head) noexcept {
    // Either character ends the search: "static const char *const names" gives "names", and "char
    // *label" gives "label".
    const std::size_t cut = head.find_last_of(" *");
    return cut == std::string_view::npos ? head : head.substr(cut + 1);
}

}  // namespace

// Only a line that begins at column zero with one of the three prefixes can give a symbol, so
// indented fields and closing braces give nullopt. The result is a view into the caller's line.
std::optional<std::string_view> defined_symbol(std::string_view line) noexcept {
    constexpr std::string_view kDefine = "#define ";
    constexpr std::string_view kInline = "static inline ";
    constexpr std::string_view kConst = "static const ";
    if (line.starts_with(kDefine)) {
        line.remove_prefix(kDefine.size());
        return line.substr(0, line.find(' '));
    }
    if (line.starts_with(kInline)) {
        const std::size_t open = line.find('(');
        if (open == std::string_view::npos) return std::nullopt;
        return last_word(line.substr(0, open));
    }
    if (line.starts_with(kConst)) {
        // npos is the largest size_t, so min picks the marker that exists, or the earlier of two:
        // in "names[] = {" the bracket wins.
        const std::size_t end = std::min(line.find('['), line.find(" ="));
        if (end == std::string_view::npos) return std::nullopt;
        return last_word(line.substr(0, end));
    }
    return std::nullopt;
}

// A mark covers the text from its offset up to the next mark's, so offsets must ascend: offsets 0
// and 40 in a text of 100 give the runs 0..40 and 40..100. Text ahead of the first mark is not
// scanned.
std::expected<void, HeaderError> define_symbols(std::string_view text, const OriginMarks& marks,
                                                std::string_view scene, SymbolTable& symbols) {
    const auto& all = marks.marks();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Origin& origin = all[i].origin;
        // A Declared run records nothing here, yet its offset still ends the run before it.
        if (origin.kind == Origin::Kind::Declared) continue;
        const std::size_t end = i + 1 < all.size() ? all[i + 1].offset : text.size();
        std::string_view run = text.substr(all[i].offset, end - all[i].offset);
        std::optional<SymbolTable::Origin> id;  // made on the first symbol only
        while (!run.empty()) {
            const std::size_t cut = run.find('\n');
            const std::string_view line = run.substr(0, cut);
            // On a last line without a newline, cut + 1 would wrap to 0 and the loop would not
            // end, so the whole rest is dropped instead.
            run.remove_prefix(cut == std::string_view::npos ? run.size() : cut + 1);
            const std::optional<std::string_view> symbol = defined_symbol(line);
            if (!symbol) continue;
            if (!id) {
                id = symbols.object_origin(origin.describe(scene),
                                           origin.record ? origin.record->object_index : std::nullopt);
            }
            if (auto defined = symbols.define(*symbol, *id); !defined) return defined;
        }
    }
    return {};
}

}  // namespace qenc::codegen::objects
