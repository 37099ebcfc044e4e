#pragma once
// The `font-link` subcommand. Catalog mode moves every font an application
// declares external, and every automatic font that two or more references
// share, out of the application bundles into one catalog bundle; materialize
// mode copies the fonts an application references but no longer embeds back
// from a catalog. Every file of one run is written in one transaction.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "main/args.hpp"
#include "main/driver_error.hpp"
#include "main/font_link.hpp"

namespace qenc::cli {

// Everything one run writes and prints, decided before anything is written.
struct FontLinkPlan {
    std::vector<CommitEntry> files;     // rewritten applications, then the catalog, then the report
    // What the run read: the applications in order, then the catalog it
    // materializes from. No file may replace one, but an application's new
    // form may replace that application.
    std::vector<std::filesystem::path> inputs;
    std::vector<std::string> warnings;  // printed as "warning: {}" after the commit
    std::string summary;                // the status line, without its line feed
};

// One application's line of the report.
struct FontLinkReportRow {
    std::string name;           // final component of the application path
    std::uint64_t before = 0;   // file size of the application, 0 when unreadable
    std::uint64_t linked = 0;   // size of the rewritten bundle
    std::vector<std::uint32_t> external;  // asset ids of the references moved to the catalog
    std::vector<std::uint32_t> embedded;  // asset ids of the other references
};

// The Markdown report of a catalog run.
std::string font_link_report(const std::filesystem::path& catalog, std::uint64_t catalog_bytes,
                             std::size_t catalog_fonts, const std::vector<FontLinkReportRow>& rows);

// Reads the applications (and the catalog to materialize from) and decides
// the run; nothing is written.
std::expected<FontLinkPlan, DriverError> plan_font_link(const Commands::FontLink& command);

// The `font-link` arm: the plan, its commit, then the warnings on standard
// error and the summary on standard output. A failure prints nothing.
std::expected<void, DriverError> run_font_link(const Commands::FontLink& command);

}  // namespace qenc::cli
