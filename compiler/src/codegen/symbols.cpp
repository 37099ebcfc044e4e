/*
 * Guards the names that go into generated C. Two free checks reject text that would break an
 * identifier or a comment, and SymbolTable detects a symbol defined twice. A caller first
 * registers an origin, which says whom a symbol belongs to, and then passes its index to define.
 * Depending on the mode, a clash is returned at once or noted for collision_error to report
 * together with the others.
 */
#include "codegen/symbols.hpp"

#include <utility>

#include <fmt/format.h>

#include "unicode/text.hpp"

namespace qenc::codegen {

namespace {

// Explicit ASCII ranges keep the answer independent of the locale and turn away every byte of a
// non-ASCII UTF-8 character.
bool is_c_name_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::expected<void, HeaderError> check_c_name(std::string_view name, std::string_view kind,
                                              std::optional<std::uint32_t> object) {
    // The loop alone would accept an empty name, so emptiness is decided here.
    bool plain = !name.empty();
    for (const char c : name) plain = plain && is_c_name_char(c);
    if (plain) return {};
    HeaderError error(HeaderErrorKind::InvalidName,
                      fmt::format("{} name {}{} cannot be used in generated C: it must be non-empty and hold only "
                                  "ASCII letters, digits and \"_\"",
                                  kind, text::quoted(name),
                                  object ? fmt::format(" at {}", object_path(*object)) : std::string()));
    error.object = object;
    return std::unexpected(std::move(error));
}

std::expected<void, HeaderError> check_comment_text(std::string_view text, std::string_view kind) {
    if (text.find("*/") == std::string_view::npos && text.find_first_of("\r\n") == std::string_view::npos) return {};
    return std::unexpected(HeaderError(
        HeaderErrorKind::InvalidName,
        fmt::format("{} {} cannot be used in a generated C comment: it must not hold \"*/\" or a line break", kind,
                    text::quoted(text))));
}

std::string object_path(std::uint32_t index) { return fmt::format("$.objects[{}]", index); }

std::string object_name_path(std::uint32_t index) { return fmt::format("{}.name", object_path(index)); }

SymbolTable::Origin SymbolTable::origin(std::string description) {
    return object_origin(std::move(description), std::nullopt);
}

SymbolTable::Origin SymbolTable::object_origin(std::string description, std::optional<std::uint32_t> object) {
    origins_.push_back(Entry{std::move(description), object});
    // The handle is the entry's position, so entries must not be removed or reordered while
    // handles are in use.
    return static_cast<Origin>(origins_.size() - 1);
}

SymbolTable::Origin SymbolTable::origin(std::string_view kind, std::string_view name,
                                        std::optional<std::uint32_t> object) {
    return object_origin(fmt::format("{} {}", kind, text::quoted(name)), object);
}

// The identity used to tell repeated clashes apart: the object index if there is one, otherwise
// the description. Origins with different descriptions but the same object therefore count as one
// thing.
SymbolTable::Thing SymbolTable::thing(Origin origin) const {
    const Entry& entry = origins_[origin];
    if (entry.object) return {entry.object, {}};
    return {std::nullopt, entry.description};
}

SymbolCollision SymbolTable::collision(std::string_view symbol, Origin second, Origin first) const {
    const Entry& a = origins_[second];
    const Entry& b = origins_[first];
    const auto at = [](const Entry& entry) {
        return entry.object ? fmt::format(" at {}", object_name_path(*entry.object)) : std::string();
    };
    return SymbolCollision{
        fmt::format("generated C symbol {} of {}{} is already defined for {}{}; rename one of them", symbol,
                    a.description, at(a), b.description, at(b)),
        a.object, b.object};
}

std::expected<void, HeaderError> SymbolTable::define(std::string_view symbol, Origin origin) {
    // An existing entry is left as it is, so a third definition is also reported against the
    // first.
    const auto [at, added] = symbols_.try_emplace(std::string(symbol), origin);
    if (added) return {};
    if (mode_ == Mode::Collect) {
        // Each ordered pair of things is noted once: if object 3 repeats four symbols of object 1,
        // only the first of them is recorded.
        if (noted_.emplace(thing(origin), thing(at->second)).second)
            collisions_.push_back(collision(symbol, origin, at->second));
        return {};
    }
    SymbolCollision found = collision(symbol, origin, at->second);
    HeaderError error(HeaderErrorKind::Collision, found.message);
    error.collisions.push_back(std::move(found));
    return std::unexpected(std::move(error));
}

// Needs at least one collected collision, because front() on an empty list is undefined. The first
// one supplies the message and the whole list goes along.
HeaderError SymbolTable::collision_error() const {
    HeaderError error(HeaderErrorKind::Collision, collisions_.front().message);
    error.collisions = collisions_;
    return error;
}

bool SymbolTable::contains(std::string_view symbol) const { return symbols_.find(symbol) != symbols_.end(); }

}  // namespace qenc::codegen
