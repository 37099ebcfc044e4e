#include "frontend/limits.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/num.hpp"

namespace qenc::frontend {

namespace {

// Separators and brackets of a container of `n` entries: "[]" or "{}" and
// n - 1 commas.
std::uint64_t framing(std::size_t n) { return 2 + (n > 0 ? n - 1 : 0); }

std::uint64_t measure(const json::Value& value, std::string& scratch) {
    if (value.is_string()) return value.get_ref<const std::string&>().size() + 2;
    if (value.is_array()) {
        std::uint64_t size = framing(value.size());
        for (const json::Value& element : value) size = num::sat_add(size, measure(element, scratch));
        return size;
    }
    if (value.is_object()) {
        std::uint64_t size = framing(value.size());
        for (const auto& [key, member] : value.get_ref<const json::Value::object_t&>()) {
            // The key with its quotes and the colon.
            size = num::sat_add(size, num::sat_add<std::uint64_t>(key.size() + 3, measure(member, scratch)));
        }
        return size;
    }
    // Numbers, booleans and null as the writer writes them.
    scratch.clear();
    json::write_compact(scratch, value);
    return scratch.size();
}

}  // namespace

std::uint64_t measured_size(const json::Value& value) {
    std::string scratch;
    return measure(value, scratch);
}

}  // namespace qenc::frontend
