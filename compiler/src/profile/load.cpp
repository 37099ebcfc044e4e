/*
 * Turns a YAML profile and the JSON artifacts it names into a validated Profile. Control runs in a
 * fixed order: parse the text, refuse unknown keys, read both artifacts, check them against the
 * profile and each other, then read the remaining keys into a ProfileBuilder. The first failure
 * ends the load, so this order also decides which error a user sees. Type errors are found here,
 * while defaults and numeric ranges are left to ProfileBuilder::build. The typed readers keep an
 * absent key apart from a wrong one, which is what lets the builder fill in defaults.
 */
#include "profile/load.hpp"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "json/json.hpp"

namespace qenc::profile {

namespace {

// Every key a profile file may use, in the order they are read.
constexpr std::array<std::string_view, 22> kProfileKeys = {
    "capability",
    "calibration",
    "pixel_format",
    "name",
    "resource_alignment",
    "stride_alignment",
    "tile_width",
    "tile_height",
    "tile_index_min_commands",
    "static_bake_min_commands",
    "image_compress_min_pixels",
    "image_codec",
    "image_auto_min_pixels",
    "image_auto_min_savings_percent",
    "image_cache_budget_bytes",
    "image_cache_enabled",
    "image_auto_allow_lossy",
    "hardware_jpeg",
    "jpeg_quality",
    "animation_max_players",
    "animation_frame_budget_bytes",
    "animation_speed_hardware_jpeg",
};

bool is_profile_key(std::string_view key) noexcept {
    for (std::string_view k : kProfileKeys) {
        if (k == key) return true;
    }
    return false;
}

// Values above 32 bits give nothing instead of wrapping: 4294967295 is accepted, 4294967296 is
// not.
std::optional<std::uint32_t> u32_of(const yaml::Node& node) noexcept {
    const auto v = node.as_u64();
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// Changes A to Z only, so the result does not depend on the locale and bytes outside ASCII must
// match exactly.
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_ci(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// An empty array passes; callers that need a certain entry must look for it themselves.
bool is_string_list(const json::Value& v) {
    if (!v.is_array()) return false;
    for (const auto& e : v) {
        if (!e.is_string()) return false;
    }
    return true;
}

// A member's text, or nothing when it is not a JSON string.
std::optional<std::string_view> member_text(const json::Value& doc, std::string_view key) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

ProfileError invalid(std::string message) { return ProfileError::validation(std::move(message)); }

// Checks of the capability artifact against itself and the profile.
std::optional<ProfileError> check_capability(const std::string& shown, const json::Value& cap,
                                             std::string_view pixel_format, const yaml::Node& root) {
    // Presence comes first because at() throws on a missing member, and the checks below use it
    // freely.
    for (std::string_view member :
         {"board", "target", "panel", "pixel_formats", "codecs", "alpha_modes", "acceleration", "zaf_revision"}) {
        if (!cap.contains(member)) return invalid(fmt::format("{}: capability missing key: {}", shown, member));
    }
    // The loops further down take each element as a string reference, which throws for other JSON
    // types. This check is what makes those reads valid.
    for (std::string_view member : {"pixel_formats", "codecs", "alpha_modes"}) {
        if (!is_string_list(cap.at(member))) {
            return invalid(fmt::format("{}: capability {} must be a string list", shown, member));
        }
    }
    if (!cap.at("acceleration").is_object()) {
        return invalid(fmt::format("{}: capability acceleration must be a mapping", shown));
    }
    bool listed = false;
    for (const auto& f : cap.at("pixel_formats")) {
        // Case is ignored, so an artifact listing "RGB565" supports a profile that says "rgb565".
        // Spaces are not trimmed on either side.
        if (equals_ascii_ci(f.get_ref<const std::string&>(), pixel_format)) listed = true;
    }
    if (!listed) {
        return invalid(
            fmt::format("{}: profile pixel format {} is not supported by its capability artifact", shown, pixel_format));
    }
    // This key is read again with the other settings later. Reading it here means that, with a
    // capability present, a value of the wrong type is reported before a mistake in keys such as
    // name.
    const auto hw = read_bool(root, "hardware_jpeg");
    if (!hw) return invalid(hw.error());
    if (hw->value_or(false)) {
        bool jpeg = false;
        for (const auto& c : cap.at("codecs")) {
            // The whole entry has to match, so "jpeg_a8" alone does not satisfy the requirement.
            if (equals_ascii_ci(c.get_ref<const std::string&>(), "jpeg")) jpeg = true;
        }
        if (!jpeg) return invalid(fmt::format("{}: hardware_jpeg requires JPEG target capability", shown));
    }
    return std::nullopt;
}

std::optional<ProfileError> check_calibration(const std::string& shown, const json::Value& cal,
                                              const OptionalJson& cap) {
    for (std::string_view member : {"board", "target", "measured_at", "status", "zaf_revision", "metrics"}) {
        if (!cal.contains(member)) return invalid(fmt::format("{}: calibration missing key: {}", shown, member));
    }
    if (!cal.at("metrics").is_object()) return invalid(fmt::format("{}: calibration metrics must be a mapping", shown));
    // The type test must stay on the left: get_ref throws when the value is not a string.
    const auto& measured = cal.at("measured_at");
    if (!measured.is_string() || !is_calendar_date(measured.get_ref<const std::string&>())) {
        return invalid(fmt::format("{}: calibration measured_at must be an ISO date", shown));
    }
    const auto& status = cal.at("status");
    // Just the exact lower-case text "stale" is refused; the status member is otherwise required
    // but not restricted.
    if (status.is_string() && status.get_ref<const std::string&>() == "stale") {
        return invalid(fmt::format("{}: calibration is marked stale", shown));
    }
    // Without a capability there is nothing to compare with, and a calibration may stand alone.
    // The comparison is exact and case-sensitive, and a member that is text on one side only
    // counts as a mismatch.
    if (cap) {
        for (std::string_view member : {"board", "target", "zaf_revision"}) {
            if (member_text(cal, member) != member_text(*cap, member)) {
                return invalid(fmt::format("{}: capability/calibration target mismatch", shown));
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::uint32_t>, std::string> read_u32(const yaml::Node& root, std::string_view key) {
    const yaml::Node* node = root.find(key);
    if (node == nullptr) return std::nullopt;
    if (const auto v = u32_of(*node)) return v;
    return std::unexpected(fmt::format("profile {} must be an unsigned 32-bit integer", key));
}

std::expected<std::optional<std::uint32_t>, std::string> read_u32_or_auto(const yaml::Node& root,
                                                                          std::string_view key) {
    const yaml::Node* node = root.find(key);
    if (node == nullptr) return std::nullopt;
    // The result 0 stands for automatic, so a written 0 and the text "auto" cannot be told apart
    // afterwards. ProfileBuilder::build accepts 0 only when both tile dimensions have it.
    if (node->as_string() == "auto") return std::uint32_t{0};
    if (const auto v = u32_of(*node)) return v;
    return std::unexpected(fmt::format("profile {} must be an unsigned 32-bit integer or 'auto'", key));
}

std::expected<std::optional<std::string_view>, std::string> read_string(const yaml::Node& root, std::string_view key) {
    const yaml::Node* node = root.find(key);
    if (node == nullptr) return std::nullopt;
    if (const auto s = node->as_string()) return s;
    return std::unexpected(fmt::format("profile {} must be a string", key));
}

std::expected<std::optional<bool>, std::string> read_bool(const yaml::Node& root, std::string_view key) {
    const yaml::Node* node = root.find(key);
    if (node == nullptr) return std::nullopt;
    if (const auto b = node->as_bool()) return b;
    return std::unexpected(fmt::format("profile {} must be a bool", key));
}

std::filesystem::path resolve_artifact_path(const std::filesystem::path& profile_path,
                                            const std::filesystem::path& artifact) {
    if (artifact.is_absolute()) return artifact;
    // A profile read from a stream has no folder: its names are found from the working folder.
    return files::folder_of_names(profile_path) / artifact;
}

std::expected<OptionalJson, ProfileError> read_artifact(const std::filesystem::path& profile_path,
                                                        const yaml::Node& root, std::string_view key) {
    const auto text = read_string(root, key);
    if (!text) return std::unexpected(invalid(text.error()));
    // Two layers are unwrapped here: the outer one held a type error, the inner one is empty when
    // the key is absent. An absent artifact is no error and yields an empty OptionalJson.
    if (!*text) return OptionalJson{};

    const std::filesystem::path resolved = resolve_artifact_path(profile_path, std::filesystem::path(**text));
    const auto bytes = files::read_text_file(resolved, max_artifact_file_bytes);
    if (!bytes) {
        return std::unexpected(
            invalid(fmt::format("cannot read {} {}: {}", key, files::display_path(resolved), bytes.error().message)));
    }
    auto doc = json::parse(*bytes);
    if (!doc) return std::unexpected(ProfileError::from_json(resolved, std::move(doc.error())));

    bool schema_ok = false;
    // The version is tested before the caller looks at other members, so an artifact of another
    // version gets this message and not one about missing keys. A root that is no object, a
    // missing version and a version that is not the number 1 all end in the same error.
    if (doc->is_object()) {
        const auto it = doc->find("schema_version");
        schema_ok = it != doc->end() && json::as_u64(*it) == std::uint64_t{1};
    }
    if (!schema_ok) {
        return std::unexpected(
            invalid(fmt::format("{}: {} schema_version must be 1", files::display_path(resolved), key)));
    }
    return OptionalJson(std::move(*doc));
}

// Splits the text at its dashes, checks the width of each part, then the digits, then the day
// against the length of its month. "2024-02-29" passes, while "2023-02-29" fails because that
// February ends at 28.
bool is_calendar_date(std::string_view text) noexcept {
    std::array<std::string_view, 3> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = text.find('-', start);
        const std::string_view part = text.substr(start, dash == std::string_view::npos ? text.npos : dash - start);
        // Refuses a fourth part and so keeps the write below within the array. For "2024-01-02-"
        // the trailing dash produces an empty fourth part and the answer is false.
        if (count == parts.size()) return false;
        parts[count++] = part;
        if (dash == std::string_view::npos) break;
        // After a trailing dash start equals text.size(), which substr still accepts and answers
        // with an empty view.
        start = dash + 1;
    }
    // Fixed widths come before the conversion, so the year is at most 9999 and the sums below
    // cannot overflow. Empty text gives one empty part and fails here.
    if (count != 3 || parts[0].size() != 4 || parts[1].size() != 2 || parts[2].size() != 2) return false;
    unsigned values[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        for (char c : parts[i]) {
            if (c < '0' || c > '9') return false;
            values[i] = values[i] * 10 + static_cast<unsigned>(c - '0');
        }
    }
    const unsigned year = values[0], month = values[1], day = values[2];
    // Must precede the table lookup, since month 0 or 13 would index outside kDays.
    if (month < 1 || month > 12) return false;
    // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 does not.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned last = month == 2 && leap ? 29 : kDays[month - 1];
    return day >= 1 && day <= last;
}

std::expected<Profile, ProfileError> Profile::load(const std::filesystem::path& path, files::Streams streams) {
    // 1. The file.
    const auto text = files::read_text_file(path, max_profile_file_bytes, streams);
    if (!text) return std::unexpected(ProfileError::from_io(path, text.error()));
    // The string stays alive in this frame for the whole call, as load_text works on a view of it.
    return load_text(path, *text);
}

std::expected<Profile, ProfileError> Profile::load_text(const std::filesystem::path& path, std::string_view text) {
    const std::string shown = files::display_path(path);

    // 2. The text as one YAML document.
    yaml::Node root;
    {
        auto parsed = yaml::parse(text);
        if (!parsed) return std::unexpected(ProfileError::from_yaml(path, std::move(parsed.error())));
        root = std::move(*parsed);
    }

    // 3. Tags never change a node's kind, so the root's tag needs no unwrapping.
    if (!root.is_mapping()) return std::unexpected(invalid(fmt::format("{}: profile must be a mapping", shown)));

    // 4. Unknown keys, first in document order; keys that are not text are ignored.
    for (const yaml::Entry& e : root.entries) {
        if (e.key.is_string() && !is_profile_key(e.key.text)) {
            return std::unexpected(invalid(fmt::format("{}: unknown profile key: {}", shown, e.key.text)));
        }
    }

    // 5.-6. Artifacts.
    auto cap = read_artifact(path, root, "capability");
    if (!cap) return std::unexpected(std::move(cap.error()));
    auto cal = read_artifact(path, root, "calibration");
    if (!cal) return std::unexpected(std::move(cal.error()));

    // 7. Pixel format as written.
    const auto pixel_format = read_string(root, "pixel_format");
    if (!pixel_format) return std::unexpected(invalid(pixel_format.error()));
    // Makes a copy, because read_string returns a view into the tree. The default matches the one
    // in ProfileBuilder::build, so a capability is checked against the format the profile will
    // really get when the key is absent.
    std::string format_text(pixel_format->value_or("rgb565"));

    // 8.-9. Artifacts against each other and the profile.
    if (*cap) {
        if (auto err = check_capability(shown, **cap, format_text, root)) return std::unexpected(std::move(*err));
    }
    if (*cal) {
        // The capability may be empty here, which skips the comparison of targets. It must not
        // have been moved into the builder yet.
        if (auto err = check_calibration(shown, **cal, *cap)) return std::unexpected(std::move(*err));
    }

    // 10. The remaining keys, in their fixed order.
    ProfileBuilder b;
    // Holds the first failure. Once it is set the readers below return at once, so the reported
    // key is the first bad one in the order of the calls, not in the order of the document.
    std::optional<std::string> error;
    const auto string_key = [&](std::string_view key, std::optional<std::string>& out) {
        if (error) return;
        const auto v = read_string(root, key);
        if (!v) error = v.error();
        else if (*v) out = std::string(**v);
    };
    const auto u32_key = [&](std::string_view key, std::optional<std::uint32_t>& out) {
        if (error) return;
        const auto v = read_u32(root, key);
        if (!v) error = v.error();
        else out = *v;
    };
    const auto tile_key = [&](std::string_view key, std::optional<std::uint32_t>& out) {
        if (error) return;
        const auto v = read_u32_or_auto(root, key);
        if (!v) error = v.error();
        else out = *v;
    };
    const auto bool_key = [&](std::string_view key, std::optional<bool>& out) {
        if (error) return;
        const auto v = read_bool(root, key);
        if (!v) error = v.error();
        else out = *v;
    };
    // Absent keys stay unset so that ProfileBuilder::build can tell them from written values and
    // apply its defaults. A key added here also has to be listed in kProfileKeys, or step 4
    // rejects each profile that uses it. Moving a call changes which error wins when several keys
    // are wrong.
    string_key("name", b.name);
    u32_key("resource_alignment", b.resource_alignment);
    u32_key("stride_alignment", b.stride_alignment);
    tile_key("tile_width", b.tile_width);
    tile_key("tile_height", b.tile_height);
    u32_key("tile_index_min_commands", b.tile_index_min_commands);
    u32_key("static_bake_min_commands", b.static_bake_min_commands);
    u32_key("image_compress_min_pixels", b.image_compress_min_pixels);
    string_key("image_codec", b.image_codec);
    u32_key("image_auto_min_pixels", b.image_auto_min_pixels);
    u32_key("image_auto_min_savings_percent", b.image_auto_min_savings_percent);
    u32_key("image_cache_budget_bytes", b.image_cache_budget_bytes);
    bool_key("image_cache_enabled", b.image_cache_enabled);
    bool_key("image_auto_allow_lossy", b.image_auto_allow_lossy);
    bool_key("hardware_jpeg", b.hardware_jpeg);
    u32_key("jpeg_quality", b.jpeg_quality);
    u32_key("animation_max_players", b.animation_max_players);
    u32_key("animation_frame_budget_bytes", b.animation_frame_budget_bytes);
    bool_key("animation_speed_hardware_jpeg", b.animation_speed_hardware_jpeg);
    if (error) return std::unexpected(invalid(std::move(*error)));

    // 11.
    if (!b.name) b.name = "unnamed";
    // These moves come last because the checks above still read all three values.
    b.pixel_format = std::move(format_text);
    b.capability = std::move(*cap);
    b.calibration = std::move(*cal);
    // Values of the right type but out of range, such as a jpeg_quality of 101, are refused in
    // this call.
    return ProfileBuilder::build(std::move(b));
}

}  // namespace qenc::profile
