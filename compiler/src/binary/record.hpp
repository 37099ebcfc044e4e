#pragma once
// The one writer and reader of record fields. A value goes little-endian into
// its field after a check against the field's width and signedness, so a
// value too wide for its field is refused, never cut; fields and record sizes
// come from the typed views of the format table (format/layout.hpp).
//
// Writers size their buffers from the same views, so a field that does not
// lie inside the buffer is a fault of the program, not of its input: it stops
// the process instead of writing out of bounds. Readers of outside data get
// nothing back for a field the bytes do not hold.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/bytes.hpp"
#include "format/layout.hpp"

namespace qenc::binary {

// A value that does not fit the field it was meant for; nothing was written.
struct FieldRangeError {
    std::string_view field;   // the table's name of the field
    std::uint32_t bits = 0;   // the field's width
    bool is_signed = false;   // the field's signedness
    bool negative = false;    // the value, as sign and magnitude
    std::uint64_t magnitude = 0;

    // The value in decimal, e.g. "-129".
    std::string value_text() const;
};

// Whether the record at `base` holds all of the field.
constexpr bool field_inside(std::size_t buffer_size, std::size_t base, const format::RecordField& field) noexcept {
    return base <= buffer_size && field.offset <= buffer_size - base &&
           field.width <= buffer_size - base - field.offset;
}

// Whether the field can take `value`: its signed or unsigned range for
// widths below 8 bytes, any value of matching sign above; a field of width 0
// takes only 0.
template <std::integral T>
constexpr bool fits_field(const format::RecordField& field, T value) noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        return fits_field(field, static_cast<unsigned>(value));
    } else {
        if (field.width == 0) return value == 0;
        if (field.width >= 8) return field.is_signed || std::cmp_greater_equal(value, 0);
        const unsigned bits = 8u * field.width;
        if (field.is_signed) {
            const std::int64_t limit = std::int64_t{1} << (bits - 1);
            return std::cmp_greater_equal(value, -limit) && std::cmp_less(value, limit);
        }
        return std::cmp_greater_equal(value, 0) && std::cmp_less(value, std::uint64_t{1} << bits);
    }
}

namespace detail {
// Stops the process: `problem` says what the program asked of the field.
[[noreturn]] void record_fault(std::string_view field, std::string_view problem);
}  // namespace detail

// Writes `value` into the field of the record at `base`, little-endian two's
// complement; bytes of an opaque run past the eighth repeat the sign.
template <std::integral T>
[[nodiscard]] std::expected<void, FieldRangeError> put_field(std::span<std::uint8_t> buffer, std::size_t base,
                                                             const format::RecordField& field, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        return put_field(buffer, base, field, static_cast<unsigned>(value));
    } else {
        const bool negative = std::cmp_less(value, 0);
        if (!fits_field(field, value)) {
            // Negated in unsigned arithmetic, so the most negative value has a magnitude too.
            const auto bits = static_cast<std::uint64_t>(value);
            return std::unexpected(FieldRangeError{field.name, 8u * field.width, field.is_signed, negative,
                                                   negative ? 0 - bits : bits});
        }
        if (!field_inside(buffer.size(), base, field)) {
            detail::record_fault(field.name, "lies outside the buffer sized for its record");
        }
        bytes::store_le_n(buffer.subspan(base + field.offset, field.width), static_cast<std::uint64_t>(value),
                          negative ? 0xFF : 0x00);
        return {};
    }
}

// The field of the record at `base`, sign-extended for a signed field, or
// nothing when the bytes end before the field does. T must hold every value
// of the field (a program that asks otherwise is stopped).
template <std::integral T>
std::optional<T> get_field(std::span<const std::uint8_t> bytes, std::size_t base, const format::RecordField& field) {
    const bool holds = field.is_signed
                           ? std::is_signed_v<T> && sizeof(T) >= field.width
                           : sizeof(T) > field.width || (sizeof(T) == field.width && std::is_unsigned_v<T>);
    if (!holds || field.width > 8) detail::record_fault(field.name, "is read into a type that cannot hold it");
    if (base > bytes.size()) return std::nullopt;
    const auto raw = bytes::read_le_n(bytes, std::uint64_t{base} + field.offset, field.width);
    if (!raw) return std::nullopt;
    std::uint64_t value = *raw;
    if (field.is_signed && field.width < 8 && field.width > 0 && (value >> (8 * field.width - 1)) != 0) {
        value |= ~std::uint64_t{0} << (8 * field.width);
    }
    return static_cast<T>(value);
}

// Writes the fields of records into one buffer. The first value that does not
// fit its field is kept and every later write is skipped, so a writer checks
// once, after its record or its whole table.
class RecordWriter {
public:
    explicit RecordWriter(std::span<std::uint8_t> buffer, std::size_t base = 0) noexcept
        : buffer_(buffer), base_(base) {}

    // Moves to the record that starts at `base`.
    RecordWriter& at(std::size_t base) noexcept {
        base_ = base;
        return *this;
    }

    template <std::integral T>
    RecordWriter& put(const format::RecordField& field, T value) {
        if (!error_) {
            if (auto written = put_field(buffer_, base_, field, value); !written) error_ = written.error();
        }
        return *this;
    }

    // Copies bytes of exactly the field's width into an opaque field.
    RecordWriter& put_bytes(const format::RecordField& field, std::span<const std::uint8_t> bytes);

    // Success, or the first value that did not fit.
    std::expected<void, FieldRangeError> finish() const {
        if (error_) return std::unexpected(*error_);
        return {};
    }

private:
    std::span<std::uint8_t> buffer_;
    std::size_t base_ = 0;
    std::optional<FieldRangeError> error_;
};

}  // namespace qenc::binary
