#pragma once
// Widget cards: per registry kind a short description for agents that write
// scene documents: its summary, its most useful fields with their schema
// entries, a minimal example object and where its documentation lives.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "widget/registry.hpp"

namespace qenc::agent {

// The fields a card lists, in selection order: every required field, then
// the kind's preferred names up to the cap, then runtime-bindable fields
// while below the cap; no field twice.
std::vector<const widget::FieldSpec*> card_fields(const widget::WidgetSpec& kind);

// The field's schema entry with "name", "required", "dynamic" and "doc"
// taken from the field itself.
json::Value card_field(const widget::WidgetSpec& kind, const widget::FieldSpec& field);

// The minimal example object built from the selected fields.
json::Value card_example(const widget::WidgetSpec& kind, const std::vector<const widget::FieldSpec*>& fields);

json::Value widget_card(const widget::WidgetSpec& kind);

// {"cards": [...], "schema_version": 1} as pretty JSON and one line feed:
// every kind's card in registry order, or only the card of the kind named
// exactly `widget`. An unknown name fails with the message users see.
std::expected<std::string, std::string> emit_cards_json(std::optional<std::string_view> widget);

// The same document as a JSON value.
std::expected<json::Value, std::string> cards_document(std::optional<std::string_view> widget);

}  // namespace qenc::agent
