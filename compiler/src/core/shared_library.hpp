#pragma once
// Libraries that only some commands need are opened when first used rather
// than at process start, where every command would pay for mapping them,
// binding their symbols and running their initialisers. A library is opened
// by a fixed file name and its functions are resolved into a table, one
// function pointer per function the caller uses.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qenc::shared_library {

// Opens `soname` through the loader's ordinary search. Every symbol is bound
// now, so a library that cannot serve fails here and not at some later call;
// and locally, so its symbols never take the place of another copy's. Never
// closed: its functions may be held for the whole run. The error is the
// loader's reason. A library that could not be loaded for want of memory
// (its segments could not be mapped, or the loader could not allocate) is
// no fault of the library but the process running out of memory:
// allocator::out_of_memory, which throws std::bad_alloc as a failed
// allocation does; a later call tries again.
std::expected<void*, std::string> open(std::string_view soname);

// Whether the loader's reason `reason` for not loading a library is a want
// of memory (for open, and its tests).
bool failed_for_memory(std::string_view reason);

// The function `name` of an opened library; the error is
// "it has no function <name>".
std::expected<void*, std::string> find_function(void* handle, const char* name);

// Opens `soname` and fills a `Table` of its functions: a struct of function
// pointers named as the library names them, declared with
// QENC_FUNCTION_TABLE. The error is the reason the first step failed; a
// want of memory throws std::bad_alloc, as in open.
template <class Table>
std::expected<std::shared_ptr<const Table>, std::string> load(std::string_view soname) {
    const auto handle = open(soname);
    if (!handle) return std::unexpected(handle.error());
    auto table = std::make_shared<Table>();
    std::string failure;
    Table::each(*table, [&](const char* name, auto& member) {
        const auto address = find_function(*handle, name);
        if (!address) {
            failure = address.error();
            return false;
        }
        member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(*address);
        return true;
    });
    if (!failure.empty()) return std::unexpected(std::move(failure));
    return table;
}

}  // namespace qenc::shared_library

// Inside a struct: one function pointer member per function of `LIST`, an
// X-macro naming each function once, typed after the library's own
// declaration; and `each(table, visit)`, which calls `visit(name, member)`
// for every member in list order until one call returns false.
#define QENC_FUNCTION_TABLE(LIST)                              \
    LIST(QENC_FUNCTION_TABLE_MEMBER)                           \
    template <class Table, class Visit>                        \
    static void each(Table& table, Visit&& visit) {            \
        (void)(true LIST(QENC_FUNCTION_TABLE_VISIT));          \
    }
#define QENC_FUNCTION_TABLE_MEMBER(fn) decltype(&::fn) fn = nullptr;
#define QENC_FUNCTION_TABLE_VISIT(fn) &&visit(#fn, table.fn)
