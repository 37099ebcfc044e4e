/*
 * Turns the process arguments into one command value and runs the function that handles it.
 * Control goes from run, which parses, to dispatch, which guards against exhausted memory, and on
 * to run_command, which picks the arm. A parse that yields no command ends the process inside run,
 * so dispatch sees parsed commands only. Both work_of and run_command visit the same variant,
 * command.value, one to word a failure and the other to do the work.
 */
#include "main/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <span>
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
#include "core/files.hpp"

namespace qenc::cli {

namespace {

using Result = std::expected<void, DriverError>;

// Inherits from each lambda and pulls their call operators into one overload set, so that
// std::visit can choose an arm by argument type. Without the using declaration, a call would be
// ambiguous between the bases.
template <class... Arms>
struct ArmSet : Arms... {
    using Arms::operator()...;
};

// The separator goes in only once `out` holds text: a.json and b.json give "a.json, b.json", and
// an empty span gives an empty string.
std::string scene_list(std::span<const std::filesystem::path> scenes) {
    std::string out;
    for (const std::filesystem::path& scene : scenes) {
        if (!out.empty()) out += ", ";
        out += files::display_path(scene);
    }
    return out;
}

// What a command was making, for a failure that can say nothing more (the
// memory ran out).
std::string work_of(const Commands& command) {
    // An arm naming the exact type beats the generic one in overload resolution, so the last arm
    // catches only the alternatives without wording of their own.
    return std::visit(
        ArmSet{
            [](const Commands::Build& args) { return "building " + files::display_path(args.scene); },
            [](const Commands::Pack& args) { return "compiling " + scene_list(args.scenes); },
            [](const Commands::Compile& args) { return "compiling " + scene_list(args.scenes); },
            [](const Commands::Diagnose& args) { return "diagnosing " + scene_list(args.scenes); },
            [](const Commands::Assets& args) { return "exporting the assets of " + files::display_path(args.manifest); },
            [](const Commands::Bundle& args) { return "packing " + files::display_path(args.output); },
            // The other commands make documents and reports of their own name.
            [](const auto&) { return std::string("running the command"); },
        },
        command.value);
}

// Write failures are ignored, since run exits with the parser's status right afterwards. An empty
// text still flushes the stream.
void write_all(std::FILE* stream, const std::string& text) {
    if (!text.empty()) static_cast<void>(std::fwrite(text.data(), 1, text.size(), stream));
    std::fflush(stream);
}

// A new alternative in command.value fails to compile here until it gets an arm, whereas work_of
// accepts it through its generic arm.
Result run_command(Commands& command) {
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

}  // namespace

Result dispatch(Commands command) {
    // Worded before the arm runs, because the arm receives the command by mutable reference and
    // may change it.
    const std::string work = work_of(command);
    try {
        return run_command(command);
    } catch (const std::bad_alloc&) {
        // Unwinding has already destroyed the arm's locals when this message is built. Only
        // std::bad_alloc becomes a DriverError; any other exception passes on to the caller.
        return std::unexpected(error_from_message("out of memory while " + work));
    }
}

Result run(int argc, char** argv) {
    touch_build_record();
    const std::vector<std::string> args(argv, argv + argc);
    auto command = parse_command_line(args);
    if (!command) {
        write_all(stdout, command.error().out);
        write_all(stderr, command.error().err);
        // std::exit does not unwind the stack, so both texts are written and flushed before it.
        std::exit(command.error().status);
    }
    return dispatch(std::move(*command));
}

}  // namespace qenc::cli
