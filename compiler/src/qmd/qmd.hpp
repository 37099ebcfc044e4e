#pragma once
// The component descriptor member (qmd): the device runtime's directory of
// one scene's components, their property rows, configuration records, item
// texts and callback actions, each found at run time by a 32-bit key computed
// from its name. Every record is written field by field through the typed
// views of the format table; nothing here knows an offset or a record size.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "binary/container.hpp"
#include "binary/record.hpp"
#include "codegen/name_key.hpp"
#include "codegen/object_props.hpp"
#include "core/error.hpp"
#include "format/layout.hpp"

namespace qenc::qmd {

// The component and property keys; the objects header prints the same ones.
using codegen::name_key;

enum class QmdErrorKind { Format, Binary, Invalid };

// Error of the descriptor writer. The Format and Binary kinds are
// transparent: their message and cause are those of the wrapped error.
struct QmdError : ModuleError<QmdErrorKind>, FromLowerLayers<QmdError> {
    using ModuleError::ModuleError;

    std::optional<format::FormatError> format;  // Format
    std::optional<binary::BinaryError> binary;  // Binary

    static QmdError invalid(std::string message);

    // The kind name followed by its payload: `Format(...)`, `Binary(...)`,
    // `Invalid("...")`.
    std::string debug() const;
};

// A value the record field writer refused: "{field} must be in [{lo}, {hi}]: {value}".
QmdError field_range_error(const binary::FieldRangeError& error);

// Appends one record of `size` zero bytes to `records` with the fields `fill`
// writes into it (through the RecordWriter it is given); a value its field
// refuses leaves `records` as it was.
template <class Fill>
std::expected<void, QmdError> append_record(std::vector<std::uint8_t>& records, std::uint32_t size, Fill&& fill) {
    const std::size_t base = records.size();
    records.resize(base + size);
    binary::RecordWriter w(records, base);
    fill(w);
    if (auto written = w.finish(); !written) {
        records.resize(base);
        return std::unexpected(field_range_error(written.error()));
    }
    return {};
}

// Narrowing checks with the descriptor's own messages; a negative value does
// not fit either.
template <std::integral T>
std::expected<std::uint16_t, QmdError> to_u16(std::string_view name, T value) {
    if (!std::in_range<std::uint16_t>(value)) {
        return std::unexpected(QmdError::invalid(fmt::format("{} must fit u16: {}", name, value)));
    }
    return static_cast<std::uint16_t>(value);
}
template <std::integral T>
std::expected<std::uint8_t, QmdError> to_u8(std::string_view name, T value) {
    if (!std::in_range<std::uint8_t>(value)) {
        return std::unexpected(QmdError::invalid(fmt::format("{} must fit u8: {}", name, value)));
    }
    return static_cast<std::uint8_t>(value);
}

using CodeEntry = std::pair<std::string_view, std::uint8_t>;

// The code of the first entry whose text equals `text` exactly.
std::expected<std::uint8_t, QmdError> lookup_code(std::span<const CodeEntry> table, std::string_view text,
                                                  std::string_view label);

// Component kind code of a widget type; unknown types give 0 (container).
std::uint8_t component_kind(std::string_view widget_type) noexcept;

// Appends one optional section holding records of `record_size` bytes;
// empty bytes add nothing.
std::expected<void, QmdError> push_section(std::vector<binary::ContainerSection>& sections,
                                           const format::Section& section, std::string_view section_name,
                                           std::vector<std::uint8_t>&& bytes, std::uint32_t record_size);

// ---- configuration records ----

// Record buffers and the shared item-text pool of one descriptor build.
struct ConfigBuffers {
    std::vector<std::uint8_t> range;
    std::vector<std::uint8_t> list;
    std::vector<std::uint8_t> grid;
    std::vector<std::uint8_t> message_list;
    std::vector<std::uint8_t> page_flow;
    std::vector<std::uint8_t> stack_view;
    std::vector<std::uint8_t> drawer;
    std::vector<std::uint8_t> dropdown;
    std::vector<std::uint32_t> item_offsets;  // byte position of each text in string_data
    std::vector<std::uint8_t> string_data;    // zero-terminated UTF-8 texts
};

// What the configuration step decides for one component.
struct ComponentConfig {
    std::uint8_t kind = 0;
    // 0: no configuration record; else the 1-based position of the record in
    // its section. Not yet narrowed: the descriptor writer checks it.
    std::uint64_t config_ref = 0;
};

// One `list_config` record; the list's texts are appended to the pools.
std::expected<std::vector<std::uint8_t>, QmdError> write_list_config(const codegen::ListConfig& list,
                                                                     std::vector<std::uint32_t>& item_offsets,
                                                                     std::vector<std::uint8_t>& string_data);

// One `grid_config` record, its embedded list first.
std::expected<std::vector<std::uint8_t>, QmdError> write_grid_config(const codegen::GridConfig& grid,
                                                                     std::vector<std::uint32_t>& item_offsets,
                                                                     std::vector<std::uint8_t>& string_data);

// Chooses the component's configuration record (if any), appends it to its
// buffer and returns the descriptor's kind and config_ref.
std::expected<ComponentConfig, QmdError> write_component_config(const codegen::ObjectProps& component,
                                                                ConfigBuffers& buffers);

// Appends the eight configuration sections (empty ones are left out), taking
// over the record buffers; the item pools stay in `buffers`.
std::expected<void, QmdError> push_config_sections(std::vector<binary::ContainerSection>& sections,
                                                   ConfigBuffers& buffers);

// ---- the member ----

// Callback actions of a scene: name to action id, ordered by name.
using ActionTable = std::map<std::string, std::uint16_t>;

// The complete qmd member file of one scene.
std::expected<std::vector<std::uint8_t>, QmdError> build_qmd(std::uint16_t scene_id,
                                                             std::span<const codegen::ObjectProps> components,
                                                             const ActionTable& actions,
                                                             std::uint32_t target_profile_id,
                                                             std::uint32_t content_id, bool debug,
                                                             std::uint64_t base_dynamic_image_targets);

}  // namespace qenc::qmd
