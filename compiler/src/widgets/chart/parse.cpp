// The chart data check. First failure wins; the order of the checks is part
// of what the lint and the code generator report, so it follows the data
// from the range down to each point.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "widgets/chart/chart.hpp"

namespace qenc::chart {

namespace {

using Failure = std::unexpected<std::string>;

constexpr std::array<std::string_view, 3> kSeriesKeys{"color", "name", "points"};

// An integer member, or `fallback` when it is absent or not an integer that
// fits 64 bits signed.
std::int64_t integer_or(const json::Value& object, std::string_view key, std::int64_t fallback) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return fallback;
    return json::as_i64(*value).value_or(fallback);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An ASCII letter or "_" first, then ASCII letters, digits and "_".
bool is_identifier(std::string_view text) {
    if (text.empty() || !(is_ascii_letter(text.front()) || text.front() == '_')) return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

std::optional<std::string> optional_text(const json::Value& object, std::string_view key) {
    if (const std::string* text = json::string_member(object, key)) return *text;
    return std::nullopt;
}

// The series objects, checked for their shape; their points are read later.
std::expected<std::vector<const json::Value*>, std::string> series_objects(const json::Value& series) {
    if (!series.is_array()) return Failure("chart series must be an array of objects");
    if (series.empty()) return Failure("chart series must not be empty");
    std::vector<const json::Value*> out;
    out.reserve(series.size());
    for (const json::Value& entry : series) {
        if (!entry.is_object()) return Failure("each chart series must be an object");
        // Object members come in ascending byte order, so the first foreign
        // key met is the one to name.
        for (const auto& [key, value] : entry.items()) {
            if (std::find(kSeriesKeys.begin(), kSeriesKeys.end(), key) == kSeriesKeys.end()) {
                return Failure(fmt::format("unknown chart series field `{}`", key));
            }
        }
        const json::Value* points = json::member(entry, "points");
        if (points == nullptr || !points->is_array()) return Failure("each chart series requires points");
        out.push_back(&entry);
    }
    return out;
}

}  // namespace

std::expected<ChartData, std::string> parse_chart(const json::Value& object) {
    ChartData data;
    data.min = integer_or(object, "min", 0);
    data.max = integer_or(object, "max", 100);
    if (data.min < std::numeric_limits<std::int32_t>::min() || data.max > std::numeric_limits<std::int32_t>::max()) {
        return Failure("chart min and max must fit signed 32-bit integers");
    }
    if (data.min >= data.max) return Failure("chart min must be less than max");

    const json::Value* points = json::member(object, "points");
    const json::Value* series = json::member(object, "series");
    if (points != nullptr && series != nullptr) return Failure("chart points and series are mutually exclusive");

    // Each series as (its points array, name, colour).
    std::vector<std::pair<const json::Value*, ChartSeries>> parsed;
    if (series != nullptr) {
        auto entries = series_objects(*series);
        if (!entries) return Failure(std::move(entries.error()));
        parsed.reserve(entries->size());
        for (const json::Value* entry : *entries) {
            parsed.emplace_back(json::member(*entry, "points"),
                                ChartSeries{{}, optional_text(*entry, "name"), optional_text(*entry, "color")});
        }
    } else {
        if (points == nullptr || !points->is_array()) return Failure("chart requires points or series");
        parsed.emplace_back(points, ChartSeries{});
    }

    std::set<std::string_view> names;
    for (const auto& [values, entry] : parsed) {
        if (!entry.name) continue;
        const std::string& name = *entry.name;
        if (name.empty()) return Failure("chart series name must not be empty");
        if (!is_identifier(name)) return Failure(fmt::format("chart series name `{}` must be an identifier", name));
        if (!names.insert(name).second) return Failure(fmt::format("duplicate chart series name `{}`", name));
    }

    const std::size_t capacity = parsed.front().first->size();
    if (capacity < 2) return Failure("chart requires at least two points per series");
    for (const auto& [values, entry] : parsed) {
        if (values->size() != capacity) return Failure("all chart series must have the same fixed capacity");
    }

    data.series.reserve(parsed.size());
    for (std::size_t s = 0; s < parsed.size(); ++s) {
        auto& [values, entry] = parsed[s];
        entry.points.reserve(capacity);
        for (std::size_t i = 0; i < capacity; ++i) {
            const auto value = json::as_i64((*values)[i]);
            if (!value) return Failure(fmt::format("series[{}][{}] must be an integer", s, i));
            if (*value < data.min || *value > data.max) {
                return Failure(fmt::format("series[{}][{}] must be in {}..{}", s, i, data.min, data.max));
            }
            entry.points.push_back(*value);
        }
        data.series.push_back(std::move(entry));
    }
    return data;
}

}  // namespace qenc::chart
