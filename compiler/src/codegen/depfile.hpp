#pragma once
// The Make-style dependency file written for --depfile: one rule on one line
// naming the run's output as target and the files it read as prerequisites,
// with each path escaped so that Make reads it back as the same path.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/files.hpp"
#include "core/path_resolver.hpp"
#include "core/read_record.hpp"

namespace qenc::codegen {

// One path in the form Make reads back unchanged: tab, space and "#" get a
// backslash before them, "$" is doubled, a backslash is doubled. A path with
// NUL, LF or CR cannot be written at all and fails with an invalid-input
// error naming it.
std::expected<std::string, files::IoError> escape_depfile_path(std::string_view path);

// The rule line, line feed included: the target exactly as the caller spells
// it, ": ", then the escaped prerequisites sorted by their escaped bytes with
// repeats dropped, separated by single spaces. Make matches a rule's target
// by its text, so the target must read as the Makefile names the output: it
// is never made absolute or canonical. Nothing is written; a path that
// cannot be escaped fails here.
std::expected<std::string, files::IoError> depfile_line(const std::filesystem::path& target,
                                                        std::span<const std::string> prerequisites);

// The rule of a run that read what `read` holds, which every command that
// writes a dependency file takes its prerequisites from: each file it read,
// as `paths` resolves it. A stream read through one of the process's own
// descriptors (/dev/stdin and its kin) is left out: it is no file, and Make
// would take the name for its own standard input. The files such a stream
// names are read as files, so they stay in.
std::expected<std::string, files::IoError> depfile_rule(const std::filesystem::path& target,
                                                        const files::ReadRecord& read,
                                                        const files::PathResolver& paths);

}  // namespace qenc::codegen
