/*
 * Converts a project's capacity counts to and from JSON, writes them as the binary requirements
 * member and compares them with configured limits. The table kFields ties a count to its record
 * field, JSON key and message texts, and the loops walk it, so its row order fixes the array form
 * and the order of reported lines. The glyph-run capacity depends on the folded list and text
 * counts, so merge_scene has to run for the scenes before build_member or
 * validate_project_requirements derives it. Those two use the derived number, while the JSON form
 * keeps the stored one.
 */
#include "requirements/requirements.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "binary/record.hpp"
#include "core/crc32.hpp"
#include "core/error_table.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"
#include "json/json.hpp"

namespace qenc::requirements {

namespace {

using RecordView = decltype(format::RequirementsLayout::requirements);

// Member pointers let one loop serve every count, and code that treats a count specially
// recognises it by comparing `member`. A new count needs a member in BundleRequirements, a record
// field and a row in kFields with the array size raised to match; a size larger than the number of
// rows would leave null member pointers at the end.
struct CountField {
    std::uint32_t BundleRequirements::*member;
    format::RecordField RecordView::*field;  // its place in the record
    std::string_view name;                   // JSON key
    std::string_view label;  // capacity check line
    std::string_view macro;  // configuration macro without its CONFIG_ prefix
};

// One row per count, in record order.
constexpr std::array<CountField, 11> kFields{{
    {&BundleRequirements::scene_count, &RecordView::scene_count, "scene_count", "Scenes", "NOX_QEN_MAX_SCENES"},
    {&BundleRequirements::list_count, &RecordView::list_count, "list_count", "Lists and wheels",
     "NOX_QEN_MAX_LISTS"},
    {&BundleRequirements::list_max_slots, &RecordView::list_max_slots, "list_max_slots", "Visible rows per list",
     "NOX_QEN_LIST_MAX_SLOTS"},
    {&BundleRequirements::list_text_slots, &RecordView::list_text_slots, "list_text_slots",
     "Dynamic text fields per row", "NOX_QEN_LIST_TEXT_SLOTS"},
    {&BundleRequirements::text_slots, &RecordView::text_slots, "text_slots", "Dynamic text targets",
     "NOX_QEN_TEXT_SLOTS"},
    {&BundleRequirements::dynamic_image_slots, &RecordView::dynamic_image_slots, "dynamic_image_slots",
     "Runtime image targets", "NOX_QEN_DEFAULT_DYNAMIC_IMAGE_SLOTS"},
    {&BundleRequirements::component_instances, &RecordView::component_instances, "component_instances",
     "Concurrent template instances", "NOX_QEN_CONTEXT_DEFAULT_INSTANCES"},
    {&BundleRequirements::stack_view_max_depth, &RecordView::stack_view_max_depth, "stack_view_max_depth",
     "Navigation depth", "NOX_QEN_STACK_VIEW_MAX_DEPTH"},
    {&BundleRequirements::glyph_run_slots, &RecordView::glyph_run_slots, "glyph_run_slots", "Shaped text capacity",
     "NOX_QEN_CONTEXT_DEFAULT_GLYPH_RUNS"},
    {&BundleRequirements::instance_states_per_slot, &RecordView::instance_states_per_slot,
     "instance_states_per_slot", "State values per template instance", "NOX_QEN_INSTANCE_STATES_PER_SLOT"},
    {&BundleRequirements::asset_anims, &RecordView::asset_anims, "asset_anims", "Compiled animations",
     "NOX_QEN_MAX_ASSET_ANIMS"},
}};

constexpr std::string_view kAdvice =
    "Check explicit capacity overrides under NOX-QEN > Advanced settings. AUTO removes project overrides but "
    "cannot exceed the prebuilt runtime's published limits. Runtime-created data and objects remain supported "
    "and are checked at runtime.";

// One count: an integer token from 0 to 4294967295.
std::expected<std::uint32_t, JsonError> read_count(const json::Value& value, std::string_view field) {
    if (auto v = json::as_u32(value)) return *v;
    // An integer token out of range is a wrong value; anything else a wrong type.
    const bool integer = value.is_number_integer();
    // A refused 4294967296 is still an integer token and gives "invalid value", while a refused
    // string gives "invalid type".
    return std::unexpected(JsonError(integer ? JsonError::Kind::InvalidValue : JsonError::Kind::InvalidType,
                                     fmt::format("invalid {}: {}, expected u32 for `{}`",
                                                 integer ? "value" : "type", json::describe_value(value), field)));
}

}  // namespace

// The object is the running total. Folding scenes with list_count 2 and 3 and list_max_slots 8 and
// 5 into an empty record gives list_count 5 and list_max_slots 8.
void BundleRequirements::merge_scene(const BundleRequirements& scene) {
    list_count = num::sat_add(list_count, scene.list_count);
    text_slots = num::sat_add(text_slots, scene.text_slots);
    for (const CountField& f : kFields) {
        // scene_count must stay out of the maximum, or a scene's own value could replace the total
        // the caller set. The other two were already summed above.
        if (f.member == &BundleRequirements::scene_count || f.member == &BundleRequirements::list_count ||
            f.member == &BundleRequirements::text_slots) {
            continue;
        }
        this->*f.member = std::max(this->*f.member, scene.*f.member);
    }
}

// With 3 lists of 8 rows and 2 text fields plus 10 text targets, the steps give 24, 48, 58 and 60;
// a stored 40 then yields 60 and a stored 100 yields 100. An all-zero record yields 2, so the
// result is never 0.
std::uint32_t BundleRequirements::glyph_run_slots_or_formula() const {
    std::uint32_t formula = num::sat_mul(list_count, list_max_slots);
    formula = num::sat_mul(formula, list_text_slots);
    formula = num::sat_add(formula, text_slots);
    formula = num::sat_add(formula, std::uint32_t{2});
    return std::max(glyph_run_slots, formula);
}

nlohmann::json BundleRequirements::to_json() const {
    json::Value out = json::Value::object();
    // Writes the raw members, so reading the object back does not turn a derived glyph-run count
    // into a stored one.
    for (const CountField& f : kFields) out[std::string(f.name)] = this->*f.member;
    return out;
}

std::expected<BundleRequirements, JsonError> BundleRequirements::from_json_value(const nlohmann::json& value) {
    // Starts with all counts 0, which is what absent keys and the missing tail of a short array
    // keep. An error returns no partly filled record.
    BundleRequirements out;
    if (value.is_object()) {
        // Keys in the object's (byte) order; keys that name no field are skipped.
        for (const auto& [key, item] : value.items()) {
            const auto f = std::find_if(kFields.begin(), kFields.end(),
                                        [&](const CountField& c) { return c.name == key; });
            // The value under an unknown key is not looked at, so it may have any JSON type.
            if (f == kFields.end()) continue;
            auto count = read_count(item, f->name);
            if (!count) return std::unexpected(count.error());
            out.*f->member = *count;
        }
        return out;
    }
    if (value.is_array()) {
        // Has to come before the loop, which uses the element index to pick a row of kFields.
        // Twelve elements are refused; three fill scene_count, list_count and list_max_slots.
        if (value.size() > kFields.size()) {
            return std::unexpected(JsonError(JsonError::Kind::InvalidLength,
                                             fmt::format("invalid length {}, expected fewer elements in array",
                                                         value.size())));
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto count = read_count(value[i], kFields[i].name);
            if (!count) return std::unexpected(count.error());
            out.*kFields[i].member = *count;
        }
        return out;
    }
    return std::unexpected(JsonError(JsonError::Kind::InvalidType,
                                     fmt::format("invalid type: {}, expected struct BundleRequirements",
                                                 json::describe_value(value))));
}

namespace {

using RK = RequirementsErrorKind;

constexpr std::array<ErrorRow<RK>, 2> kRequirementsErrorRows{{
    {RK::Format, ""},
    {RK::FieldRange, "requirements field {} does not fit its ABI width"},
}};

using RequirementsErrors = ErrorTable<RequirementsError, kRequirementsErrorRows>;

}  // namespace

RequirementsError RequirementsError::field_range(std::string_view field) {
    return RequirementsErrors::make<RK::FieldRange>(field).with(&RequirementsError::field, std::string(field));
}

// The steps depend on each other: the record is written first, content_id is computed from it, the
// header takes content_id, and the file checksum covers the result.
std::expected<std::vector<std::uint8_t>, RequirementsError> build_member(std::uint32_t target_profile_id,
                                                                         const BundleRequirements& requirements) {
    const format::Layouts& layouts = format::layouts();
    const format::RequirementsLayout& family = layouts.requirements;
    const auto& header = layouts.common.file_header;
    const RecordView& record = family.requirements;

    const std::size_t record_base = header.size_bytes;
    const std::uint64_t total_size = std::uint64_t{record_base} + record.size_bytes;
    // Small and with reserved words, so zero-filled first.
    std::vector<std::uint8_t> member(static_cast<std::size_t>(total_size), 0);

    // The writer starts at the record, right behind the space left for the header, which is filled
    // later through at(0).
    binary::RecordWriter w(member, record_base);
    w.put(record.req_version, family.requirements_version.content_capacity)
        .put(record.record_size, record.size_bytes)
        .put(record.config_schema_version, 2u);
    for (const CountField& f : kFields) {
        // The member carries the derived glyph-run capacity, so a project that stored 0 still gets
        // a figure covering its lists and text targets.
        const std::uint32_t value = f.member == &BundleRequirements::glyph_run_slots
                                        ? requirements.glyph_run_slots_or_formula()
                                        : requirements.*f.member;
        w.put(record.*f.field, value);
    }
    // The field that does not fit is named; the header below always fits.
    if (auto written = w.finish(); !written) {
        return std::unexpected(RequirementsError::field_range(written.error().field));
    }

    // Covers the record alone, so equal counts give an equal content_id whatever the target
    // profile, which sits in the header.
    const std::uint32_t content_id =
        crc32::of(std::span<const std::uint8_t>(member).subspan(record_base, record.size_bytes));

    w.at(0)
        .put(header.magic, family.magic)
        .put(header.version_major, format::version_major(family.version))
        .put(header.version_minor, format::version_minor(family.version))
        .put(header.total_size, total_size)
        .put(header.section_count, 1u)
        .put(header.target_profile_id, target_profile_id)
        .put(header.content_id, content_id);
    // Computed over the whole member while the crc32 field still holds its initial zeros, so a
    // check has to treat that field as zero. No other byte may change after this point.
    const std::uint32_t crc = crc32::of(std::span<const std::uint8_t>(member));
    w.put(header.crc32, crc);
    if (auto written = w.finish(); !written) {
        return std::unexpected(RequirementsError::field_range(written.error().field));
    }
    return member;
}

std::optional<std::string> validate_project_requirements(const BundleRequirements& needs,
                                                         const BundleRequirements& limits) {
    std::vector<std::string> lines;
    for (const CountField& f : kFields) {
        const std::uint32_t need = f.member == &BundleRequirements::glyph_run_slots
                                       ? needs.glyph_run_slots_or_formula()
                                       : needs.*f.member;
        // The limit is read raw, even for glyph runs: passing it through the formula would turn a
        // 0, meaning no limit, into at least 2.
        const std::uint32_t limit = limits.*f.member;
        // A need equal to its limit passes. With 6 scenes and a limit of 4 the line reads "Scenes:
        // scene needs 6, build limit is 4 (CONFIG_NOX_QEN_MAX_SCENES)".
        if (limit == 0 || need <= limit) continue;
        lines.push_back(fmt::format("{}: scene needs {}, build limit is {} (CONFIG_{})", f.label, need, limit, f.macro));
    }
    if (lines.empty()) return std::nullopt;
    // Exceeded limits are collected first, so a single message lists them together and the advice
    // appears once at the end.
    return fmt::format("Scene capacity check failed:\n  {}\n{}", fmt::join(lines, "\n  "), kAdvice);
}

}  // namespace qenc::requirements
