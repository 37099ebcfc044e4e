#include "main/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "main/assets_cmd.hpp"
#include "main/build_record.hpp"
#include "main/build_cmd.hpp"
#include "main/bundle_cmd.hpp"
#include "main/compatibility.hpp"
#include "main/font_link_cmd.hpp"
#include "main/schema_cmd.hpp"
#include "main/svg_info_cmd.hpp"

namespace qenc::cli {

namespace {

using Result = std::expected<void, DriverError>;

template <class... Arms>
struct ArmSet : Arms... {
    using Arms::operator()...;
};

// The arm of a subcommand whose driver this build does not include yet.
Result not_available(std::string_view subcommand, std::string_view missing) {
    return std::unexpected(error_from_message(fmt::format(
        "qenc {} is not available yet: this build of qenc does not include {}", subcommand, missing)));
}

void write_all(std::FILE* stream, const std::string& text) {
    if (!text.empty()) static_cast<void>(std::fwrite(text.data(), 1, text.size(), stream));
    std::fflush(stream);
}

}  // namespace

Result dispatch(Commands command) {
    // One arm per subcommand, in dispatch order; no default arm.
    return std::visit(
        ArmSet{
            [](Commands::Assets& args) -> Result { return run_assets(args); },
            [](Commands::Compatibility& args) -> Result { return run_compatibility(args); },
            [](Commands::Doctor&) -> Result { return not_available("doctor", "the doctor report"); },
            [](Commands::Diagnose&) -> Result { return not_available("diagnose", "the scene lint"); },
            [](Commands::Bundle& args) -> Result { return run_bundle(args); },
            [](Commands::FontLink& args) -> Result { return run_font_link(args); },
            [](Commands::Pack&) -> Result { return not_available("pack", "the scene compiler"); },
            [](Commands::Compile&) -> Result { return not_available("compile", "the scene compiler"); },
            [](Commands::Build& args) -> Result { return run_build(args); },
            [](Commands::SvgInfo& args) -> Result { return run_svg_info(args); },
            [](Commands::Schema& args) -> Result { return run_schema(args); },
            [](Commands::Analyze&) -> Result { return not_available("analyze", "the authoring analysis"); },
            [](Commands::Docs&) -> Result { return not_available("docs", "the reference documentation"); },
            [](Commands::Inventory&) -> Result { return not_available("inventory", "the widget inventory"); },
            [](Commands::Cards&) -> Result { return not_available("cards", "the widget cards"); },
            [](Commands::Daemon&) -> Result { return not_available("daemon", "the editor service"); },
        },
        command.value);
}

Result run(int argc, char** argv) {
    touch_build_record();
    const std::vector<std::string> args(argv, argv + argc);
    auto command = parse_command_line(args);
    if (!command) {
        write_all(stdout, command.error().out);
        write_all(stderr, command.error().err);
        std::exit(command.error().status);
    }
    return dispatch(std::move(*command));
}

}  // namespace qenc::cli
