#pragma once
// The application header of a bundle of several scenes: it includes the
// scene headers that are written into one folder per scene, re-exports
// their identifier macros under scene-qualified names and removes the
// scene-local ones, so that scenes defining the same names can be used
// together, and declares the scene ids, the bundle's linker symbols, the
// component directories and the runtime configuration function.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/header.hpp"

namespace qenc::codegen {

// One identifier macro of a scene header.
struct DefineRecord {
    std::string name;
    std::string value;

    bool operator==(const DefineRecord&) const = default;
};

// The identifier macros of one header text, in line order: lines
// "#define NAME VALUE" whose name starts with one of the scene headers'
// macro prefixes; the value is trimmed of Unicode white space and must not
// be empty. Every other line is skipped.
std::vector<DefineRecord> parse_define_lines(std::string_view text);

// The texts of one scene's headers, in the order "_binds.h", "_actions.h",
// "_objects.h", "_templates.h"; a header the scene does not have is absent.
using SceneHeaders = std::array<std::optional<std::string_view>, 4>;

struct BundleHeaderOptions {
    std::string_view symbol;                  // the bundle's C symbol, used verbatim
    std::span<const std::string> scene_names; // the names the scene headers are written under
    // Scene i's headers, included as "scene{i}/{name}{suffix}"; a scene
    // without an entry contributes no include.
    std::span<const SceneHeaders> scene_headers;
    std::optional<std::string> font_symbol;   // linked font data, when the application has one
    bool disable_image_cache = false;
    std::optional<std::uint32_t> image_cache_bytes;
    std::uint64_t dynamic_image_slots = 0;
};

// The header's text, built from the scene headers' texts: nothing is read
// or written, so the driver can commit it with the headers it includes.
std::string bundle_api_header_text(const BundleHeaderOptions& options);

}  // namespace qenc::codegen
