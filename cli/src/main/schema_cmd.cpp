/*
 * Emits one of two schema documents as pretty JSON with a closing line feed, to the output the
 * arguments name.
 */
#include "main/schema_cmd.hpp"

#include <nlohmann/json.hpp>

#include "main/output.hpp"
#include "schema/authoring_schema.hpp"
#include "schema/widget_schema.hpp"

namespace qenc::cli {

std::expected<void, DriverError> run_schema(const Commands::Schema& args) {
    // Checked before any schema is built, so another format fails without writing output.
    if (args.format != "json") return std::unexpected(error_from_message("only json schema output is supported"));
    const nlohmann::json document = args.authoring ? schema::emit_authoring_schema() : schema::emit_schema();
    std::string bytes = pretty_json_bytes(document);
    bytes.push_back('\n');
    return write_output(args.output, bytes);
}

}  // namespace qenc::cli
