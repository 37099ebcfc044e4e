// Record encoding for the descriptor: the error type, the checked field
// writer, the code tables' lookup and the optional-section helper.

#include <algorithm>

#include <fmt/format.h>

#include "core/num.hpp"
#include "qmd/qmd.hpp"
#include "unicode/text.hpp"

namespace qenc::qmd {

QmdError QmdError::invalid(std::string message) { return QmdError(QmdErrorKind::Invalid, std::move(message)); }

std::string QmdError::debug() const {
    switch (kind) {
        case QmdErrorKind::Format:
            return fmt::format("Format({})", format ? format->debug() : std::string());
        case QmdErrorKind::Binary:
            return fmt::format("Binary({})", binary ? binary->debug() : std::string());
        case QmdErrorKind::Invalid:
            break;
    }
    return fmt::format("Invalid({})", text::quoted(message));
}

std::string int128_decimal(Int128 value) {
    __extension__ typedef unsigned __int128 UInt128;
    const bool negative = value < 0;
    // Negate in unsigned arithmetic so the most negative value has a magnitude too.
    UInt128 magnitude = negative ? UInt128{0} - static_cast<UInt128>(value) : static_cast<UInt128>(value);
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::expected<void, QmdError> write_field(std::span<std::uint8_t> buffer, const format::Structure& structure,
                                          const format::Field& field, std::string_view name,
                                          const FieldValue& value) {
    const std::uint32_t width = field.byte_size();
    std::size_t end = 0;
    if (__builtin_add_overflow(std::size_t{field.offset}, std::size_t{width}, &end)) {
        return std::unexpected(QmdError::invalid(fmt::format("{} offset overflow", name)));
    }
    if (end > buffer.size() || end > structure.size) {
        return std::unexpected(QmdError::invalid(fmt::format("{} is outside structure {}", name, structure.size)));
    }
    std::uint8_t* const out = buffer.data() + field.offset;

    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value.value)) {
        if (bytes->size() != width) {
            return std::unexpected(QmdError::invalid(fmt::format("{} must contain {} bytes", name, width)));
        }
        std::copy(bytes->begin(), bytes->end(), out);
        return {};
    }

    const Int128 v = std::get<Int128>(value.value);
    std::uint32_t bits = 0;
    if (__builtin_mul_overflow(width, std::uint32_t{8}, &bits)) {
        return std::unexpected(QmdError::invalid(fmt::format("{} size overflow", name)));
    }
    const bool is_signed = field.ty.has_value() && !field.ty->empty() && field.ty->front() == 'i';
    // Bounds of the field; a field wider than the value type has no bound on
    // that side, and a zero-width field accepts only 0.
    std::optional<Int128> lo;
    std::optional<Int128> hi;
    if (bits == 0) {
        lo = 0;
        hi = 0;
    } else if (is_signed) {
        if (bits < 128) {
            lo = -(Int128{1} << (bits - 1));
            hi = (Int128{1} << (bits - 1)) - 1;
        }
    } else {
        lo = 0;
        if (bits < 127) hi = (Int128{1} << bits) - 1;
    }
    if ((lo && v < *lo) || (hi && v > *hi)) {
        return std::unexpected(QmdError::invalid(
            fmt::format("{} must be in [{}, {}]: {}", name, lo ? int128_decimal(*lo) : std::string("-inf"),
                        hi ? int128_decimal(*hi) : std::string("inf"), int128_decimal(v))));
    }
    // Little-endian two's complement; bytes beyond the value's own 16 repeat its sign.
    __extension__ typedef unsigned __int128 UInt128;
    const UInt128 u = static_cast<UInt128>(v);
    for (std::uint32_t i = 0; i < width; ++i) {
        out[i] = i < 16 ? static_cast<std::uint8_t>(u >> (8 * i)) : (v < 0 ? std::uint8_t{0xFF} : std::uint8_t{0});
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, QmdError> encode_record(const format::FormatFamily& family,
                                                                 std::string_view structure,
                                                                 const std::vector<FieldPair>& pairs) {
    auto layout = family.structure(structure);
    if (!layout) return std::unexpected(QmdError::from_format(std::move(layout.error())));
    const format::Structure& st = **layout;
    std::vector<std::uint8_t> record(st.size, 0);
    for (const auto& [name, value] : pairs) {
        auto field = st.field(name);
        if (!field) {
            return std::unexpected(
                QmdError::invalid(fmt::format("{} contains unknown field {}", structure, name)));
        }
        if (auto written = write_field(record, st, **field, name, value); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    return record;
}

std::expected<std::uint16_t, QmdError> to_u16(std::string_view name, std::uint64_t value) {
    auto narrowed = num::checked_narrow<std::uint16_t>(value, name);
    if (!narrowed) return std::unexpected(QmdError::invalid(fmt::format("{} must fit u16: {}", name, value)));
    return *narrowed;
}

std::expected<std::uint8_t, QmdError> to_u8(std::string_view name, std::uint64_t value) {
    auto narrowed = num::checked_narrow<std::uint8_t>(value, name);
    if (!narrowed) return std::unexpected(QmdError::invalid(fmt::format("{} must fit u8: {}", name, value)));
    return *narrowed;
}

std::expected<std::uint8_t, QmdError> lookup_code(std::span<const CodeEntry> table, std::string_view text,
                                                  std::string_view label) {
    for (const auto& [entry, code] : table) {
        if (entry == text) return code;
    }
    return std::unexpected(QmdError::invalid(fmt::format("unknown {} {}", label, text)));
}

std::uint8_t component_kind(std::string_view widget_type) noexcept {
    static constexpr CodeEntry kKinds[] = {
        {"container", 0}, {"toggle", 1},    {"list", 2},        {"wheel", 3},
        {"progress", 4},  {"slider", 4},    {"arc", 4},         {"page_flow", 5},
        {"stackview", 6}, {"drawer", 7},    {"message_list", 8}, {"grid", 9},
        {"dropdown", 10},
    };
    for (const auto& [entry, code] : kKinds) {
        if (entry == widget_type) return code;
    }
    return 0;
}

std::expected<void, QmdError> push_section(const format::FormatFamily& family,
                                           std::vector<binary::ContainerSection>& sections,
                                           std::string_view section_name, std::vector<std::uint8_t>&& bytes,
                                           std::string_view structure) {
    if (bytes.empty()) {
        std::vector<std::uint8_t>().swap(bytes);
        return {};
    }
    const auto section = family.sections.find(section_name);
    if (section == family.sections.end()) {
        return std::unexpected(QmdError::invalid(fmt::format("QMD section {} is missing", section_name)));
    }
    auto layout = family.structure(structure);
    if (!layout) return std::unexpected(QmdError::from_format(std::move(layout.error())));
    const std::uint32_t record_size = (*layout)->size;
    if (record_size == 0) {
        return std::unexpected(QmdError::invalid(fmt::format("QMD structure {} has zero size", structure)));
    }
    auto count = num::checked_narrow<std::uint32_t>(bytes.size() / record_size, section_name);
    if (!count) {
        return std::unexpected(QmdError::invalid(fmt::format("QMD {} record count exceeds u32", section_name)));
    }
    binary::ContainerSection out;
    out.data = std::move(bytes);
    out.alignment = 4;
    out.count = *count;
    out.section_type = section->second.type_id;
    out.required = false;
    sections.push_back(std::move(out));
    return {};
}

}  // namespace qenc::qmd
