#pragma once
// The authoring reference: one Markdown document with the scene keys, the
// events, the actions and every widget kind's fields, built only from fixed
// texts and the widget registry, so the same program always writes the same
// bytes.

#include <string>

#include "json/json.hpp"
#include "widget/registry.hpp"

namespace qenc::codegen {

// "bool", "int", ...; for an enum with choices enum(`a`/`b`), else "enum".
std::string docs_type_cell(const widget::FieldSpec& field);

// The declared default, or "**required**" / "—" for a field without one.
std::string docs_default_cell(const widget::FieldSpec& field);

// The escaped documentation, " [min..max]" when both integer bounds are
// declared, and with a schema entry (widget tables only) the runtime-update
// mark it calls for.
std::string docs_description_cell(const widget::FieldSpec& field, const json::Value* schema_entry);

// "| `name` | type | default | description |".
std::string docs_field_row(const widget::FieldSpec& field, const json::Value* schema_entry);

// The whole document, its lines joined by line feeds, ending in one.
std::string emit_docs();

}  // namespace qenc::codegen
