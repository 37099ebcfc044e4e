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
#include "main/compile_cmd.hpp"
#include "main/daemon_cmd.hpp"
#include "main/diagnose_cmd.hpp"
#include "main/documents_cmd.hpp"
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
            [](Commands::Doctor& args) -> Result { return run_doctor(args); },
            [](Commands::Diagnose& args) -> Result { return run_diagnose(args); },
            [](Commands::Bundle& args) -> Result { return run_bundle(args); },
            [](Commands::FontLink& args) -> Result { return run_font_link(args); },
            [](Commands::Pack& args) -> Result { return run_pack(args); },
            [](Commands::Compile& args) -> Result { return run_compile(args); },
            [](Commands::Build& args) -> Result { return run_build(args); },
            [](Commands::SvgInfo& args) -> Result { return run_svg_info(args); },
            [](Commands::Schema& args) -> Result { return run_schema(args); },
            [](Commands::Analyze& args) -> Result { return run_analyze(args); },
            [](Commands::Docs& args) -> Result { return run_docs(args); },
            [](Commands::Inventory& args) -> Result { return run_inventory(args); },
            [](Commands::Cards& args) -> Result { return run_cards(args); },
            [](Commands::Daemon& args) -> Result { return run_daemon(args); },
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
