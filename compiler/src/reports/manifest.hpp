#pragma once
// The build manifest "{stem}.manifest.md": a Markdown report for people of
// what one scene build produced. Nothing reads it back, and it inserts every
// text unescaped.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "profile/profile.hpp"
#include "lowering/records/templates.hpp"
#include "scene/mod/build.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::codegen {

// One listed output file: its label, its path and the size it is written with.
struct ManifestOutput {
    std::string label;
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// The manifest's text; nothing is read from disk.
std::string manifest_text(std::string_view screen, std::string_view source, const profile::Profile& profile,
                          const scene::BuildOutput& output, const std::map<std::string, std::uint16_t>& public_binds,
                          const std::map<std::string, std::uint16_t>& call_actions,
                          std::span<const ManifestOutput> outputs, std::uint32_t content_id,
                          std::span<const lower::TemplateDef> templates,
                          std::span<const scene::CompiledResource> resources, std::span<const std::string> warnings);

}  // namespace qenc::codegen
