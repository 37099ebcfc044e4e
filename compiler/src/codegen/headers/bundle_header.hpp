#pragma once
// The application header of a bundle of several scenes: it includes the
// scene headers that were written into one folder per scene, re-exports
// their identifier macros under scene-qualified names and removes the
// scene-local ones, so that scenes defining the same names can be used
// together, and declares the scene ids, the bundle's linker symbols, the
// component directories and the runtime configuration function.

#include <cstdint>
#include <expected>
#include <filesystem>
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

struct BundleHeaderOptions {
    std::string_view symbol;                  // the bundle's C symbol, used verbatim
    std::span<const std::string> scene_names; // the names the scene headers were written under
    std::filesystem::path gen_dir;            // scene i's headers are in "scene{i}" below it
    std::optional<std::string> font_symbol;   // linked font data, when the application has one
    bool disable_image_cache = false;
    std::optional<std::uint32_t> image_cache_bytes;
    std::uint64_t dynamic_image_slots = 0;
};

// Builds the text from the scene headers found on disk (missing or
// unreadable ones contribute nothing) and writes it to `path`.
std::expected<void, HeaderError> emit_bundle_api_header(const std::filesystem::path& path,
                                                        const BundleHeaderOptions& options);

}  // namespace qenc::codegen
