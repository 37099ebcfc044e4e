#include "main/documents_cmd.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon/agent/cards.hpp"
#include "daemon/agent/doctor.hpp"
#include "codegen/analysis/analysis.hpp"
#include "codegen/docs/docs.hpp"
#include "codegen/docs/inventory.hpp"
#include "core/files.hpp"
#include "json/json.hpp"
#include "main/compatibility.hpp"
#include "main/output.hpp"
#include "project/components.hpp"

namespace qenc::cli {

namespace {

using Result = std::expected<void, DriverError>;

// Writes a generated document, or with `check` compares it with the file
// at -o and writes nothing. Without -o a check has nothing to compare.
Result write_or_check(const std::string& text, const std::optional<Path>& output, bool check,
                      std::string_view subcommand, std::string_view what) {
    if (!check) return write_output(output, text);
    if (!output) return {};
    // A file longer than the document cannot equal it, so nothing larger is
    // read; any read failure counts as an empty file. The current text may
    // come through a stream, as a scene may.
    auto existing = files::read_text_file(*output, text.size(), files::Streams::Own);
    if (existing && *existing == text) return {};
    return std::unexpected(error_from_message(
        fmt::format("{} out of date; re-run `qenc {} -o {}`", what, subcommand, output->string())));
}

}  // namespace

Result run_doctor(const Commands::Doctor& args) {
    json::Value document = agent::doctor_document_with_build(args.project, args.build);
    auto contract = compatibility_contract();
    if (!contract) return std::unexpected(std::move(contract.error()));
    document["compatibility"] = std::move(*contract);
    std::string bytes = pretty_json_bytes(document);
    bytes.push_back('\n');
    return write_output(std::nullopt, bytes);
}

Result run_analyze(const Commands::Analyze& args) {
    if (args.format != "json") return std::unexpected(error_from_message("only json analysis output is supported"));
    // Read as a build reads a scene: a stream named on the command line too.
    auto text = files::read_text_file(args.scene, project::kMaxSceneFileBytes, files::Streams::Own);
    if (!text) return std::unexpected(error_from_message(std::move(text.error().message)));
    auto document = json::parse(*text);
    if (!document) return std::unexpected(error_from_message(document.error().message()));
    std::string bytes = pretty_json_bytes(codegen::analyze_authoring(*document));
    bytes.push_back('\n');
    return write_output(args.output, bytes, std::span(&args.scene, 1));
}

Result run_docs(const Commands::Docs& args) {
    return write_or_check(codegen::emit_docs(), args.output, args.check, "docs", "docs are");
}

Result run_inventory(const Commands::Inventory& args) {
    const std::string text =
        args.format == "json" ? codegen::emit_inventory_json() : codegen::emit_inventory_markdown();
    return write_or_check(text, args.output, args.check, "inventory", "inventory is");
}

Result run_cards(const Commands::Cards& args) {
    if (args.format != "json") return std::unexpected(error_from_message("only json card output is supported"));
    auto text = agent::emit_cards_json(args.widget);
    if (!text) return std::unexpected(error_from_message(std::move(text.error())));
    return write_output(args.output, *text);
}

}  // namespace qenc::cli
