#pragma once
// The authoring schema: the widget schema with its fingerprint, the version
// numbers and the fixed catalogue of scene-level authoring constructs, for
// editors and authoring agents. Pure data; it writes nothing.

#include "core/version.hpp"
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qenc::schema {

inline constexpr std::uint64_t kProtocolVersion = 1;
inline constexpr std::uint64_t kSchemaVersion = 2;
inline constexpr std::string_view kCompilerVersion = qenc::kVersion;

// "crc32:" and the 8 lower-case hex digits of the CRC-32 of the compact
// serialisation of `widgets`.
std::string registry_hash(const nlohmann::json& widgets);

// The whole document; every call builds it afresh and returns the same value.
nlohmann::json emit_authoring_schema();

// The text the schema subcommand writes: the authoring schema when
// `authoring` is set, else the widget schema, pretty-printed with two-space
// indentation and followed by one line feed.
std::string schema_document_text(bool authoring);

}  // namespace qenc::schema
