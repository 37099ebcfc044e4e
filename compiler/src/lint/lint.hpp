#pragma once
// The scene lint: diagnoses one authored scene document without building it.
// It never fails: an unreadable file, malformed JSON and every structural
// problem become error diagnostics, each located by a JSON path and, where
// the text allows, by a line and character range.
//
// Every scene build runs `diagnose_scene_core` first and stops with its list
// when that holds an error; the diagnose command and the editor service call
// the entry points directly.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/files.hpp"
#include "diagnostics/diagnostics.hpp"
#include "json/json.hpp"
#include "project/components.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::project {

using helpers::Diagnostics;
using helpers::SceneFile;


// "QENC-RS-IO" "cannot read {path}: {reason}" naming the file: how every
// entry point reports a scene file it cannot read.
diagnostics::Diagnostic scene_read_error(const std::filesystem::path& path, const files::IoError& error);

// Reads the file (a regular file within the size cap, valid UTF-8) and lints
// it; a read failure is the one "QENC-RS-IO" diagnostic carrying the file.
Diagnostics diagnose_scene_file(const std::filesystem::path& path);

// The lint of text already in memory; `path` names the file diagnostics
// carry. Same as diagnose_scene_core.
Diagnostics diagnose_scene_text(std::string_view text, const SceneFile& path);

// The lint body: JSON syntax, root keys, the objects array (field support,
// layout bounds, parent graph), then each object (events, component uses,
// widget kinds), and the final range pass.
Diagnostics diagnose_scene_core(std::string_view text, const SceneFile& path);

// "w" or "h" of the root: missing, or not an integer in 0..=65535.
void check_root_u16(const SceneFile& file, std::string_view text, const json::Value& root, std::string_view key,
                    Diagnostics& diagnostics);
// "w" or "h" of the root given as the integer 0.
void check_root_nonzero(const SceneFile& file, std::string_view text, const json::Value& root, std::string_view key,
                        Diagnostics& diagnostics);

// Key `key` of object `index` missing, or present and not a string.
void check_object_string_field(const SceneFile& file, std::string_view text, const json::Value& object,
                               std::size_t index, std::string_view key, Diagnostics& diagnostics);
// A runtime-bounded declaration of a value: an object with the members
// "default", "min" and "max" (whatever their values).
bool is_bounded_expression(const json::Value& value);

// Key `key` of object `index` present and neither an integer (signed 64-bit)
// nor a bounded declaration.
void check_object_integer_field(const SceneFile& file, std::string_view text, const json::Value& object,
                                std::size_t index, std::string_view key, Diagnostics& diagnostics);

// Appends the error `code` with the message "$.objects[{index}].{field}:
// {detail}", located at that field, file attached.
void push_object_field_error(const SceneFile& file, std::string_view text, std::size_t index, std::string_view field,
                             std::string_view code, std::string_view detail, Diagnostics& diagnostics);

// The event-argument pass over one object: the argument of every event
// checked against its action, and the "scene" of goto; each problem is
// located on the argument's key inside its event.
void check_event_arguments(const SceneFile& file, std::string_view text, const json::Value& object,
                           std::size_t index, Diagnostics& diagnostics);

// The "QENC-RS-UNSUPPORTED-FIELD" warnings of the keys of each top-level
// action (an object in the root's "actions") that neither the attachment
// ("src_name") nor the reading of the event entry it becomes reads, each on
// its key, with the closest key read.
void check_scene_action_keys(const SceneFile& file, std::string_view text, const json::Value& root,
                             Diagnostics& diagnostics);

}  // namespace qenc::project
