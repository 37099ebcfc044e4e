/*
 * Holds the non-template parts of the record writer: the error's value as text, the fault that
 * ends the process, and the copy into opaque fields.
 */
#include "binary/record.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace qenc::binary {

std::string FieldRangeError::value_text() const {
    return negative ? fmt::format("-{}", magnitude) : fmt::format("{}", magnitude);
}

namespace detail {

void record_fault(std::string_view field, std::string_view problem) {
    // The precision bounds the print, as a string_view need not end in a null.
    std::fprintf(stderr, "qenc: record field %.*s %.*s\n", static_cast<int>(field.size()), field.data(),
                 static_cast<int>(problem.size()), problem.data());
    std::abort();
}

}  // namespace detail

RecordWriter& RecordWriter::put_bytes(const format::RecordField& field, std::span<const std::uint8_t> bytes) {
    // Both faults stop the process before any byte is copied; a shorter run is not padded.
    if (bytes.size() != field.width) detail::record_fault(field.name, "is given bytes of another width");
    if (!field_inside(buffer_.size(), base_, field)) {
        detail::record_fault(field.name, "lies outside the buffer sized for its record");
    }
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(base_ + field.offset));
    return *this;
}

}  // namespace qenc::binary
