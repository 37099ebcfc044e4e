#include "main/svg_info_cmd.hpp"

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "main/output.hpp"
#include "vector/inspect.hpp"

namespace qenc::cli {

std::expected<void, DriverError> run_svg_info(const Commands::SvgInfo& args) {
    std::optional<std::string_view> element;
    if (args.element) element = *args.element;
    // The drawing may be a stream named on the command line, as a scene may.
    auto document = vector::inspect(args.source, element, files::Streams::Own);
    if (!document) return std::unexpected(DriverError::from_error(document.error()));
    std::string bytes = pretty_json_bytes(*document);
    bytes.push_back('\n');
    return write_output(std::nullopt, bytes);
}

}  // namespace qenc::cli
