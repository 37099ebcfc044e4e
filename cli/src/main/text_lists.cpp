/*
 * Helpers that turn names, diagnostics and codec lists into the forms the drivers need. The JPEG
 * part works with target.cpp in both directions: apply_disable_jpeg there calls
 * disable_jpeg_codecs, which filters through remove_jpeg_codecs, and that asks is_jpeg_codec back
 * in target.cpp which names count. The functions share no state; the codec ones edit the caller's
 * JSON in place.
 */
#include "main/text_lists.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "main/target.hpp"

namespace qenc::cli {

namespace {

// Elements that are not strings never count as JPEG, so the filter keeps them. The type test must
// precede get_ref, which throws on a mismatch.
bool is_jpeg_name(const nlohmann::json& element) {
    if (!element.is_string()) return false;
    const auto& name = element.get_ref<const std::string&>();
    return is_jpeg_codec(name);
}

// Holds no JPEG name, so the list can be stored without passing through the filter.
constexpr std::array<std::string_view, 7> kDefaultCodecs = {"store", "qoi",  "rle16",   "rle16_a8",
                                                             "rle32", "png", "anim_qoi"};

}  // namespace

std::string label_chars(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        const std::size_t start = pos;
        const auto c = utf8::next_char(name, pos);
        if (!c) pos = start + 1;  // a malformed byte counts as one non-ASCII character
        const char32_t ch = c.value_or(0xFFFD);
        if (ch >= U'A' && ch <= U'Z')
            out.push_back(static_cast<char>(ch - U'A' + U'a'));
        else if ((ch >= U'a' && ch <= U'z') || (ch >= U'0' && ch <= U'9') || ch == U'_')
            out.push_back(static_cast<char>(ch));
        else
            out.push_back('_');
    }
    return out;
}

std::vector<std::string> warning_messages(std::span<const diagnostics::Diagnostic> diagnostics) {
    std::vector<std::string> out;
    for (const auto& d : diagnostics)
        if (d.severity == diagnostics::Severity::Warning) out.push_back(d.message);
    return out;
}

// The pointers refer into the caller's span and are valid only while its elements stay in place.
std::vector<const diagnostics::Diagnostic*> warning_diagnostics(
    std::span<const diagnostics::Diagnostic> diagnostics) {
    std::vector<const diagnostics::Diagnostic*> out;
    for (const auto& d : diagnostics)
        if (d.severity == diagnostics::Severity::Warning) out.push_back(&d);
    return out;
}

std::string with_newline(std::string_view text) {
    std::string out(text);
    out.push_back('\n');
    return out;
}

std::filesystem::path output_path(const std::filesystem::path& directory, const std::filesystem::path& name) {
    return directory / name;
}

void remove_jpeg_codecs(nlohmann::json& codecs) {
    if (!codecs.is_array()) return;
    nlohmann::json kept = nlohmann::json::array();
    // Kept elements are moved out, which is fine because the old array is replaced as a whole
    // afterwards.
    for (auto& element : codecs)
        if (!is_jpeg_name(element)) kept.push_back(std::move(element));
    codecs = std::move(kept);
}

nlohmann::json codec_name_list(std::span<const std::string_view> names) {
    nlohmann::json out = nlohmann::json::array();
    for (const std::string_view n : names) out.push_back(std::string(n));
    return out;
}

std::expected<void, DriverError> disable_jpeg_codecs(nlohmann::json& capability_facts) {
    if (!capability_facts.is_object()) capability_facts = nlohmann::json::object();
    auto it = capability_facts.find("codecs");
    // Emptiness is tested before filtering to tell two cases apart: [] declares nothing and gets
    // the defaults, while ["JPEG"] becomes empty through the filter and is an error.
    if (it != capability_facts.end() && it->is_array() && !it->empty()) {
        remove_jpeg_codecs(*it);
        if (it->empty())
            return std::unexpected(error_from_message(
                "--disable-jpeg leaves no supported image codecs in this profile; declare the required non-JPEG "
                "codecs or keep JPEG enabled"));
        return {};
    }
    // Inserts or overwrites the key. Indexing by key throws on an array or a string, hence the
    // reset to an object at the top.
    capability_facts["codecs"] = codec_name_list(kDefaultCodecs);
    return {};
}

}  // namespace qenc::cli
