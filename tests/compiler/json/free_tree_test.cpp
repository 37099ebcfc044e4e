#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "support/capped_child.hpp"

namespace qenc::json {
namespace {

TEST(FreeTree, LeavesNullWhateverTheNesting) {
    Value nested = parse(R"({"a": [1, {"b": ["x", [], {}]}, "y"], "c": {"d": null}})").value();
    // Deeper than documents are read: the innermost levels are the library's.
    Value deep = Value::array();
    for (std::size_t i = 0; i < 2 * max_depth; ++i) deep = Value::array({std::move(deep), "level"});
    for (Value* value : {&nested, &deep}) {
        free_tree(*value);
        EXPECT_TRUE(value->is_null());
    }
}

// Builds an array of four million numbers in a child process, caps its
// address space at what it then uses, and frees the array with `free`: the
// exit status of the child, 128 + signal when killed.
int free_with_no_room(const std::function<void(Value&)>& free) {
    constexpr std::size_t kCount = std::size_t{1} << 22;
    Value numbers = Value::array();
    return test::run_capped_child(
        [&] {
            numbers.get_ref<Value::array_t&>().reserve(kCount);
            for (std::size_t i = 0; i < kCount; ++i) numbers.push_back(i);
        },
        0,
        [&] {
            free(numbers);
            return 0;
        });
}

// The library's destructor first copies the elements to a list of its own
// (64 MiB here), which fails inside the destructor when memory has run out
// and ends the process; free_tree needs no memory.
TEST(FreeTree, NeedsNoMemory) {
    QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS();
    EXPECT_EQ(free_with_no_room([](Value& numbers) { free_tree(numbers); }), 0);
    EXPECT_EQ(free_with_no_room([](Value& numbers) { const Value destroyed = std::move(numbers); }), 128 + SIGABRT);
}

}  // namespace
}  // namespace qenc::json
