// Record helpers of the descriptor: the error type, the message of a value
// its field refuses, the code tables' lookup and the optional-section helper.

#include <fmt/format.h>

#include "core/num.hpp"
#include "qmd/qmd.hpp"
#include "unicode/text.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::qmd {

// Sets only the kind and message, so the two wrapped-error members stay empty.
QmdError QmdError::invalid(std::string message) { return QmdError(QmdErrorKind::Invalid, std::move(message)); }

std::string QmdError::debug() const {
    // Format and Binary print the wrapped error's own debug text, or empty parentheses if none was
    // stored. Invalid leaves the switch and prints the message through the quoting helper.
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

// Turns a refused write into an Invalid error by working out the field's range from its bit width.
// An unsigned 8-bit field gives [0, 255] and a signed 16-bit one gives limit 32768, hence [-32768,
// 32767].
QmdError field_range_error(const binary::FieldRangeError& error) {
    // The field's range as its width and signedness give it; every integer
    // field of the descriptor is at most 32 bits wide.
    std::string lo = "0";
    std::string hi = "0";
    // The shifts below are defined only for widths under 64, so wider fields take the text bounds
    // instead. A width of 0 keeps [0, 0].
    if (error.bits > 0 && error.bits < 64) {
        if (error.is_signed) {
            const std::int64_t limit = std::int64_t{1} << (error.bits - 1);
            lo = fmt::format("{}", -limit);
            hi = fmt::format("{}", limit - 1);
        } else {
            hi = fmt::format("{}", (std::uint64_t{1} << error.bits) - 1);
        }
    } else if (error.bits >= 64) {
        if (error.is_signed) lo = "-inf";
        hi = "inf";
    }
    return QmdError::invalid(fmt::format("{} must be in [{}, {}]: {}", error.field, lo, hi, error.value_text()));
}

std::expected<std::uint8_t, QmdError> lookup_code(std::span<const CodeEntry> table, std::string_view text,
                                                  std::string_view label) {
    // A linear scan, so an earlier entry wins over a later duplicate.
    for (const auto& [entry, code] : table) {
        if (entry == text) return code;
    }
    return std::unexpected(QmdError::invalid(fmt::format("unknown {} {}", label, text)));
}

std::uint8_t component_kind(std::string_view widget_type) noexcept {
    return widget::component_descriptor_code(widget::kind_facts(widget_type).component);
}

std::expected<void, QmdError> push_section(std::vector<binary::ContainerSection>& sections,
                                           const format::Section& section, std::string_view section_name,
                                           std::vector<std::uint8_t>&& bytes, std::uint32_t record_size) {
    // The swap frees the caller's buffer, and no section is added, so readers must treat a missing
    // section as zero records.
    if (bytes.empty()) {
        std::vector<std::uint8_t>().swap(bytes);
        return {};
    }
    // The count is a whole-number division: 40 bytes of 20-byte records give 2. It needs a nonzero
    // record size and a buffer made of complete records.
    auto count = num::checked_narrow<std::uint32_t>(bytes.size() / record_size, section_name);
    if (!count) {
        return std::unexpected(QmdError::invalid(fmt::format("QMD {} record count exceeds u32", section_name)));
    }
    binary::ContainerSection out;
    out.data = std::move(bytes);
    out.alignment = 4;
    out.count = *count;
    out.section_type = section.type_id;
    // Sections added here are marked optional, unlike the manifest section that build_qmd adds
    // itself.
    out.required = false;
    sections.push_back(std::move(out));
    return {};
}

}  // namespace qenc::qmd
