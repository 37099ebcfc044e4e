#include "main/scene_outputs.hpp"

#include <cstdio>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "main/output.hpp"
#include "project/components.hpp"

namespace qenc::cli {

std::expected<void, DriverError> write_scene_resources(const scene::BuildOutput& build,
                                                       const std::filesystem::path& dir, std::string_view stem) {
    std::uint64_t fonts = 0;
    for (const scene::CompiledResource& resource : build.resources) {
        const std::string_view member = resource.name;
        std::string name;
        if (member.size() >= 4 && member.ends_with(".qrb")) {
            name = fmt::format("{}.qrb", stem);
        } else if (member.ends_with(".qfb")) {
            name = fmt::format("{}_font{}.qfb", stem, fonts++);
        } else {
            name = std::string(member);
        }
        if (auto written = files::write_file_atomic(dir / name, resource.bytes); !written) {
            return std::unexpected(DriverError::from_error(written.error()));
        }
    }
    return {};
}

void print_warnings(std::span<const diagnostics::Diagnostic> diagnostics) {
    std::vector<diagnostics::Diagnostic> warnings;
    for (const diagnostics::Diagnostic& d : diagnostics) {
        if (d.severity == diagnostics::Severity::Warning) warnings.push_back(d);
    }
    if (warnings.empty()) return;
    const std::string text = pretty_json_bytes(warnings) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace qenc::cli
