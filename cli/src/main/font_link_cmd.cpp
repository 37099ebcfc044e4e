/*
 * Decides a whole font-link run in memory before anything is written. plan_font_link has the
 * applications verified and hands them to the catalog or the materialize planner, which returns
 * finished file contents, a summary and possibly warnings. Both planners share one addressing
 * rule: a scene's font reference finds its member inside an application by ordinal, while fonts
 * are matched across bundles by asset id. run_font_link then picks the stream for its summary,
 * commits all files together and prints last, so that a failed run leaves no messages of success.
 */
#include "main/font_link_cmd.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "main/output.hpp"
#include "main/utilities.hpp"

namespace qenc::cli {

namespace {

using Members = std::vector<binary::VerifiedMember>;

// The final component of a path as text, or the whole path when it has none.
std::string shown_name(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    return files::display_path(name.empty() ? path : name);
}

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The font members of an application by id.
std::map<std::uint16_t, const binary::VerifiedMember*> fonts_by_id(const Members& members, std::uint32_t font_kind) {
    // The pointers lead into `members`, so the map must not outlive that vector or a change to its
    // size. emplace keeps the first member when two share an id.
    std::map<std::uint16_t, const binary::VerifiedMember*> out;
    for (const binary::VerifiedMember& m : members) {
        if (m.kind == font_kind) out.emplace(m.id, &m);
    }
    return out;
}

// Works in stages: choose the asset ids that leave, split each application's members into moved
// and kept, then build the bundles. The catalog can only be built once every application has been
// searched.
std::expected<FontLinkPlan, DriverError> plan_catalog(const Commands::FontLink& command,
                                                      const std::vector<BundleInspection>& apps,
                                                      const format::FormatSpec& spec, std::uint32_t font_kind) {
    const format::FormatFamily& qsb = spec.family(format::kFamilyQsb);
    auto external_flag = or_driver_error(qsb.enum_value("resource_ref_flag", "font_external"));
    if (!external_flag) return std::unexpected(std::move(external_flag.error()));
    auto auto_flag = or_driver_error(qsb.enum_value("resource_ref_flag", "font_auto"));
    if (!auto_flag) return std::unexpected(std::move(auto_flag.error()));
    const auto is_external = [&](const SceneFontRef& ref) { return (ref.flags & *external_flag) != 0; };
    const auto is_auto = [&](const SceneFontRef& ref) { return (ref.flags & *auto_flag) != 0; };

    // Counts external and automatic references over all applications; one carrying both flags
    // counts once. Plain references do not count: a font automatic in one application and plain in
    // another has a count of 1 and stays embedded, while automatic in both gives 2 and is moved.
    std::map<std::uint32_t, std::uint64_t> references;
    std::set<std::uint32_t> selected;
    for (const BundleInspection& app : apps) {
        for (const SceneFontRef& ref : app.fonts) {
            if (is_external(ref) || is_auto(ref)) ++references[ref.resource_id];
            if (is_external(ref)) selected.insert(ref.resource_id);
        }
    }
    // A second walk is needed because an automatic font may get its second reference only from a
    // later application.
    for (const BundleInspection& app : apps) {
        for (const SceneFontRef& ref : app.fonts) {
            if (is_auto(ref) && references[ref.resource_id] >= 2) selected.insert(ref.resource_id);
        }
    }

    FontLinkPlan plan;
    std::map<std::uint32_t, binary::VerifiedMember> catalog;
    std::uint64_t externalized = 0;
    std::vector<Members> kept(apps.size());
    std::vector<FontLinkReportRow> rows(apps.size());
    for (std::size_t a = 0; a < apps.size(); ++a) {
        const BundleInspection& app = apps[a];
        const auto fonts = fonts_by_id(app.members, font_kind);
        std::set<std::uint16_t> moved;
        for (const SceneFontRef& ref : app.fonts) {
            // The choice holds for the asset id in every application, whatever flags this
            // reference carries, so a plain reference to a selected font is moved too and earns
            // the warning below.
            if (!selected.contains(ref.resource_id)) continue;
            const auto found = fonts.find(ref.ordinal);
            // The member found by ordinal must also carry the referenced asset id. An application
            // that no longer embeds the font fails here, as it has no bytes to offer the catalog.
            if (found == fonts.end() || found->second->content_id != ref.resource_id) {
                return std::unexpected(error_from_message(fmt::format("{}: missing embedded source for font 0x{:08x}",
                                                                      files::display_path(app.path), ref.resource_id)));
            }
            const binary::VerifiedMember& member = *found->second;
            // The catalog holds one copy per asset id, so a later application may only bring
            // identical bytes. With differing bytes under one id, one application would end up
            // with the other's font.
            if (const auto known = catalog.find(ref.resource_id); known != catalog.end()) {
                if (known->second.data != member.data) {
                    return std::unexpected(
                        error_from_message(fmt::format("font asset collision: 0x{:08x}", ref.resource_id)));
                }
            } else {
                catalog.emplace(ref.resource_id, member);
            }
            moved.insert(ref.ordinal);
            if (!is_external(ref) && !is_auto(ref)) {
                plan.warnings.push_back(fmt::format(
                    "{}: font 0x{:08x} externalized by another App's policy; this App did not declare font_link "
                    "external/auto",
                    files::display_path(app.path), ref.resource_id));
            }
        }
        // Counts moves per application, while the catalog counts distinct fonts: one font moved
        // out of two applications gives catalog_fonts=1 and externalized=2.
        externalized += moved.size();
        // The members that stay keep their order. The kind is tested with the id so that a member
        // of another kind with the same id is not dropped.
        for (const binary::VerifiedMember& m : app.members) {
            if (!(m.kind == font_kind && moved.contains(m.id))) kept[a].push_back(m);
        }
        for (const SceneFontRef& ref : app.fonts) {
            (moved.contains(ref.ordinal) ? rows[a].external : rows[a].embedded).push_back(ref.resource_id);
        }
    }
    if (catalog.empty()) return std::unexpected(error_from_message("no external or duplicated auto fonts selected"));

    // Taken now, as the next line moves the map away.
    const std::size_t catalog_fonts = catalog.size();
    auto members = catalog_members(std::move(catalog), 0);
    if (!members) return std::unexpected(std::move(members.error()));
    // The catalog takes its version from the first application; plan_font_link has already refused
    // an empty list, so front() exists.
    auto catalog_bytes =
        or_driver_error(binary::build_bundle(*members, apps.front().version_major, apps.front().version_minor));
    if (!catalog_bytes) return std::unexpected(std::move(catalog_bytes.error()));

    for (std::size_t a = 0; a < apps.size(); ++a) {
        const BundleInspection& app = apps[a];
        auto rewritten = or_driver_error(rebuild_bundle(app.version_major, app.version_minor, kept[a]));
        if (!rewritten) return std::unexpected(std::move(rewritten.error()));
        std::error_code ignored;
        const std::uintmax_t before = std::filesystem::file_size(app.path, ignored);
        rows[a].name = shown_name(app.path);
        rows[a].before = ignored ? 0 : before;
        rows[a].linked = rewritten->size();
        // The index `a` names the one input this file may replace. Since the target keeps the
        // application's file name, two applications with the same file name from different folders
        // lead to one target, which commit_files refuses.
        plan.files.push_back(CommitEntry{command.output_dir / app.path.filename(), std::move(*rewritten), a});
    }
    const std::size_t catalog_size = catalog_bytes->size();
    plan.files.push_back(CommitEntry{*command.catalog, std::move(*catalog_bytes)});
    if (command.report) {
        plan.files.push_back(
            CommitEntry{*command.report, text_bytes(font_link_report(*command.catalog, catalog_size, catalog_fonts, rows))});
    }
    plan.summary = fmt::format("font-link: catalog_fonts={} externalized={}", catalog_fonts, externalized);
    return plan;
}

// Adds the missing fonts to a copy of each member list. An application that lacks none is still
// rebuilt and written to the output folder.
std::expected<FontLinkPlan, DriverError> plan_materialize(const Commands::FontLink& command,
                                                          const std::vector<BundleInspection>& apps,
                                                          std::uint32_t font_kind) {
    // Named on the command line, the catalog may come through a stream.
    auto catalog = or_driver_error(binary::verify_bundle(*command.materialize, files::Streams::Own));
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    // With two fonts of one content id, the first in catalog order serves.
    std::map<std::uint32_t, const binary::VerifiedMember*> by_content;
    for (const binary::VerifiedMember& m : catalog->members) {
        if (m.kind == font_kind) by_content.emplace(m.content_id, &m);
    }

    FontLinkPlan plan;
    std::uint64_t restored = 0;
    for (std::size_t a = 0; a < apps.size(); ++a) {
        const BundleInspection& app = apps[a];
        Members members = app.members;
        std::set<std::uint16_t> present;
        for (const auto& [id, member] : fonts_by_id(app.members, font_kind)) present.insert(id);
        for (const SceneFontRef& ref : app.fonts) {
            if (present.contains(ref.ordinal)) continue;
            const auto found = by_content.find(ref.resource_id);
            if (found == by_content.end()) return std::unexpected(catalog_misses_font(app.path, ref.resource_id));
            const binary::VerifiedMember& font = *found->second;
            // The scene's ordinal becomes the member id, because the catalog numbers its fonts by
            // its own count: a font with id 0 in the catalog, referenced with ordinal 3, is
            // restored as member 3. Content id, name hash and bytes come from the catalog.
            members.push_back(binary::VerifiedMember{font.kind, ref.ordinal, font.content_id, font.name_hash, font.data});
            // A further reference with the same ordinal is then skipped and adds no second member.
            present.insert(ref.ordinal);
            ++restored;
        }
        // Restored fonts were appended at the end; sorting by kind and then id puts them back
        // among the other fonts.
        std::ranges::stable_sort(members, {}, [](const binary::VerifiedMember& m) { return std::pair(m.kind, m.id); });
        auto rewritten = or_driver_error(rebuild_bundle(app.version_major, app.version_minor, members));
        if (!rewritten) return std::unexpected(std::move(rewritten.error()));
        plan.files.push_back(CommitEntry{command.output_dir / app.path.filename(), std::move(*rewritten), a});
    }
    plan.summary = fmt::format("font-link: restored={}", restored);
    return plan;
}

void print(std::FILE* stream, const std::string& text) {
    // The files are committed by now, so a failed write here does not turn the run into a failure.
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), stream));
    std::fflush(stream);
}

}  // namespace

std::string font_link_report(const std::filesystem::path& catalog, std::uint64_t catalog_bytes,
                             std::size_t catalog_fonts, const std::vector<FontLinkReportRow>& rows) {
    std::string out = "# Font link report\n\n";
    fmt::format_to(std::back_inserter(out), "Catalog: `{}` ({} bytes, {} fonts)\n\n", shown_name(catalog),
                   catalog_bytes, catalog_fonts);
    out += "| App | Before | Linked | Saved | External Asset IDs | Embedded Asset IDs |\n";
    out += "|---|---:|---:|---:|---|---|\n";
    for (const FontLinkReportRow& row : rows) {
        // Sizes of files and bundles stay far below 2^63.
        const std::int64_t saved = static_cast<std::int64_t>(row.before) - static_cast<std::int64_t>(row.linked);
        fmt::format_to(std::back_inserter(out), "| {} | {} | {} | {} | {} | {} |\n", row.name, row.before, row.linked,
                       saved, asset_id_list(row.external), asset_id_list(row.embedded));
    }
    return out;
}

std::expected<FontLinkPlan, DriverError> plan_font_link(const Commands::FontLink& command) {
    if (command.apps.empty() || (!command.catalog && !command.materialize)) {
        return std::unexpected(
            error_from_message("font-link requires one or more apps and exactly one of --catalog/--materialize"));
    }
    const format::FormatSpec spec = format::FormatSpec::load_builtin();
    auto apps = collect_member_analyses(command.apps, spec);
    if (!apps) return std::unexpected(std::move(apps.error()));
    auto font_kind = or_driver_error(spec.family(format::kFamilyBundle).enum_value("member_kind", "qfb"));
    if (!font_kind) return std::unexpected(std::move(font_kind.error()));
    auto plan = command.catalog ? plan_catalog(command, *apps, spec, *font_kind)
                                : plan_materialize(command, *apps, *font_kind);
    if (!plan) return plan;
    // The applications must come first and in command order, since each entry's `rewrites` is an
    // index into this list; the catalog goes behind them and shifts no index.
    plan->inputs = command.apps;
    if (command.materialize) plan->inputs.push_back(*command.materialize);
    return plan;
}

std::expected<void, DriverError> run_font_link(const Commands::FontLink& command) {
    auto plan = plan_font_link(command);
    if (!plan) return std::unexpected(std::move(plan.error()));
    std::vector<std::filesystem::path> targets;
    targets.reserve(plan->files.size());
    for (const CommitEntry& file : plan->files) targets.push_back(file.target);
    // Asked before the commit, which may put a new file where standard output's is.
    const auto summary_stream = text_stream_beside(targets);
    if (!summary_stream) return std::unexpected(summary_stream.error());
    std::FILE* const summary = *summary_stream;
    if (auto committed = commit_files(plan->files, plan->inputs); !committed) return committed;
    std::string warnings;
    for (const std::string& w : plan->warnings) warnings += fmt::format("warning: {}\n", w);
    if (!warnings.empty()) print(stderr, warnings);
    print(summary, plan->summary + "\n");
    return {};
}

}  // namespace qenc::cli
