// Fuzzes the target profile reader: the bytes as YAML text through the
// strict YAML reader, and as the text of a profile file through
// Profile::load_text, beside a valid capability (c.json) and calibration
// (k.json) artifact that the profile may name (written once, at start). Every
// step may refuse the input; none may crash, hang or blow up memory, and what
// the reader accepts must hold together.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_temp.hpp"
#include "profile/profile.hpp"
#include "profile/yaml.hpp"

namespace {

namespace yaml = qenc::profile::yaml;

// Profiles are a few dozen lines; the reader's limits are reached by
// repetition well within this.
constexpr std::size_t kMaxInput = 64 * 1024;

constexpr std::string_view kCapability =
    R"({"schema_version": 1, "board": "b", "target": "t", "panel": "p", "pixel_formats": ["rgb565", "rgb888"],)"
    R"( "codecs": ["png", "jpeg"], "alpha_modes": ["opaque"], "acceleration": {"memory": "psram"},)"
    R"( "zaf_revision": "r"})";
constexpr std::string_view kCalibration =
    R"({"schema_version": 1, "board": "b", "target": "t", "measured_at": "2024-02-29", "status": "ok",)"
    R"( "zaf_revision": "r", "metrics": {}})";

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "profile fuzz mismatch: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

const qenc::fuzz::TempFolder& folder() {
    static const qenc::fuzz::TempFolder dir("profile");
    return dir;
}

void check_node(const yaml::Node& node, std::size_t depth) {
    if (node.mark.line < 1 || node.mark.column < 1) fail("node mark below one");
    switch (node.kind) {
        case yaml::Kind::Sequence:
        case yaml::Kind::Mapping:
            if (depth > yaml::max_depth) fail("nesting beyond the limit");
            for (const yaml::Node& item : node.items) check_node(item, depth + 1);
            for (const yaml::Entry& e : node.entries) {
                check_node(e.key, depth + 1);
                check_node(e.value, depth + 1);
            }
            return;
        case yaml::Kind::Int:
            if (node.magnitude && !node.negative && node.as_u64() != node.magnitude) fail("integer reads back");
            if (node.as_i64() && node.magnitude && *node.magnitude != 0 &&
                (*node.as_i64() < 0) != node.negative) {
                fail("integer sign");
            }
            break;
        default:
            break;
    }
    if (!node.items.empty() || !node.entries.empty()) fail("scalar with children");
    // A plain scalar is typed from its text alone, tag or not.
    if (node.style == yaml::ScalarStyle::Plain && yaml::plain_scalar(node.text).kind != node.kind) {
        fail("plain scalar typed differently", node.text);
    }
    if (node.style != yaml::ScalarStyle::Plain && node.kind != yaml::Kind::String) fail("quoted scalar not a string");
}

void parse_yaml(std::string_view text) {
    const auto parsed = yaml::parse(text);
    if (!parsed) {
        const yaml::ParseError& e = parsed.error();
        if (e.problem.empty()) fail("empty problem");
        if (e.mark.line < 1 || e.mark.column < 1) fail("error mark below one", e.message());
        return;
    }
    check_node(*parsed, 1);
}

void load_profile(std::string_view text) {
    const auto p = qenc::profile::Profile::load_text(folder().path() / "p.yaml", text);
    if (!p) {
        if (p.error().message.empty()) fail("empty profile error");
        return;
    }
    if ((p->tile_width == 0) != (p->tile_height == 0)) fail("one tile dimension automatic");
    if (p->capability && !p->capability->is_object()) fail("capability not an object");
    if (p->calibration && !p->calibration->is_object()) fail("calibration not an object");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    folder().write("c.json", kCapability);
    folder().write("k.json", kCalibration);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parse_yaml(text);
    load_profile(text);
    return 0;
}
