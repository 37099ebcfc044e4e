/*
 * Renders a finished scene build as a Markdown report, from identity and output files through
 * table counts and resources to warnings. The text grows strictly top to bottom in one line
 * collector, which puts the separators between elements, so the order of calls is the order of the
 * report. Resource figures come partly from two JSON summaries and partly from walking the
 * compiled resources directly, with images and fonts told apart by file suffix. Sections without
 * content are mostly left out together with their headings. Nothing is written to disk here; the
 * caller receives the text.
 */
#include "reports/manifest.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codegen/header.hpp"
#include "reports/plan_entries.hpp"
#include "reports/usage.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"

namespace qenc::codegen {

namespace {

// Elements joined by single line feeds, nothing after the last; an element
// may hold line feeds of its own.
class Elements {
public:
    void add(std::string_view element) {
        start();
        text_ += element;
    }
    // An empty element between two others makes a blank line: "a", an empty one and "b" give "a",
    // a blank line and "b".
    void add_empty() { start(); }
    // Formats straight onto the end of the collected text, without a temporary string. The
    // separator has to go in first, which is why start() runs before the formatting.
    template <class... Args>
    void add_format(fmt::format_string<Args...> format, Args&&... args) {
        start();
        fmt::format_to(std::back_inserter(text_), format, std::forward<Args>(args)...);
    }
    // Moves the text out, so it is meant as the last call on a collector.
    std::string take() { return std::move(text_); }

private:
    // The separator goes before an element, not after, so nothing trails the last one. A flag is
    // used instead of testing for empty text, because a first element that is itself empty must
    // still be followed by a separator.
    void start() {
        if (!first_) text_ += '\n';
        first_ = false;
    }
    std::string text_;
    bool first_ = true;
};

// A summary member in compact JSON; a missing one is null.
std::string member_text(const json::Value& summary, std::string_view key) {
    // The value is printed as JSON, so a string would keep its quotes, and an absent member looks
    // the same as one holding null.
    const json::Value* value = json::member(summary, key);
    return value != nullptr ? json::to_compact(*value) : std::string("null");
}

// Gives only the last part of the path, so the manifest does not show the output directory. A path
// ending in a separator has no file name, and a name that is not valid UTF-8 would spoil the text;
// both become "?".
std::string output_file_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name.empty() || !utf8::is_valid(name) ? std::string("?") : name;
}

std::string tile_index_text(const std::optional<scene::TileSummary>& tiles) {
    if (!tiles) return "disabled";
    // The product of two u16 counts does not fit 32 bits.
    const std::uint64_t count = std::uint64_t{tiles->tiles_x} * tiles->tiles_y;
    // A grid with no tiles reports an average of 0.0 instead of dividing by zero. For example, 30
    // references over 4 by 3 tiles print as 2.5 commands per tile.
    const double average = count == 0 ? 0.0 : static_cast<double>(tiles->refs) / static_cast<double>(count);
    return fmt::format("{}x{} grid of {}x{}px, {} refs, avg {:.1f} cmds/tile", tiles->tiles_x, tiles->tiles_y,
                       tiles->tile_w, tiles->tile_h, tiles->refs, average);
}

// This suffix is the only thing that separates image containers from the rest; resources without
// it are listed as fonts.
bool ends_with_qrb(std::string_view name) { return name.size() >= 4 && name.ends_with(".qrb"); }

// Writes the budget, the image usage, then the image and font lists. The first two appear on every
// call, while the lists depend on what the resources hold.
void add_resource_sections(Elements& out, const profile::Profile& profile,
                           std::span<const scene::CompiledResource> resources) {
    const json::Value budget =
        resource_budget_summary(resources, profile.image_cache_budget_bytes, profile.image_cache_enabled);
    const json::Value usage = image_usage_summary(resources);

    out.add("## Scene resource budget");
    // The leading line feed makes a blank line under the heading, and the trailing one joins with
    // the next element's separator to make a blank line after the list.
    out.add_format("\n- reachable resource blobs: {} bytes\n- image payloads: {} bytes\n- font blobs: {} bytes\n",
                   member_text(budget, "resource_blob_bytes"), member_text(budget, "image_payload_bytes"),
                   member_text(budget, "font_blob_bytes"));
    // A missing or non-array member gives no notes. The string check matters because taking a
    // string reference from another JSON type throws; such a note prints as an empty bullet.
    if (const json::Value* notes = json::member(budget, "notes"); notes != nullptr && notes->is_array()) {
        for (const json::Value& note : *notes) {
            out.add_format("- {}", note.is_string() ? note.get_ref<const std::string&>() : std::string());
        }
    }
    // The hint needs a member that is present, boolean and true. The type is tested before the
    // read because reading a bool from another JSON type throws.
    if (const json::Value* exceeds = json::member(budget, "initial_static_set_exceeds_cache_budget");
        exceeds != nullptr && exceeds->is_boolean() && exceeds->get<bool>()) {
        out.add("- Budget hint: the estimated initial static decode set exceeds the explicit image cache budget; "
                "review cache churn before increasing the budget.");
    }
    if (const json::Value* variants = json::member(budget, "source_variants");
        variants != nullptr && variants->is_array()) {
        // Each entry is read leniently: a missing source prints as an empty name, a variant list
        // that is not an array counts as 0, and a missing size prints as null.
        for (const json::Value& entry : *variants) {
            const std::string* source = json::string_member(entry, "source");
            const json::Value* list = json::member(entry, "variants");
            out.add_format(
                "- Variant hint: `{}` has {} compiled variants ({} encoded bytes); these are not necessarily "
                "redundant.",
                source != nullptr ? *source : std::string(), list != nullptr && list->is_array() ? list->size() : 0,
                member_text(entry, "encoded_bytes"));
        }
    }
    out.add_empty();

    out.add("## Scene image usage");
    // The first two figures come from the profile and the others from the usage summary, so only
    // the latter can print as null.
    out.add_format(
        "\n- cache enabled by default: {}\n- compiler cache budget: {} bytes (0 = automatic)\n- registered images: "
        "{}\n- images referenced by scene draw commands: {}\n- registered static decode bytes: {}\n- "
        "draw-reference static decode bytes: {}\n- largest registered static decode: {} bytes\n",
        profile.image_cache_enabled, profile.image_cache_budget_bytes, member_text(usage, "registered_images"),
        member_text(usage, "draw_referenced_images"), member_text(usage, "registered_static_decode_bytes"),
        member_text(usage, "draw_reference_static_decode_bytes"),
        member_text(usage, "largest_registered_static_decode_bytes"));
    out.add_format(
        "- largest scene draw-reference static decode: {} bytes\n- initially visible images: {}\n- initial visible "
        "static decode estimate: {} bytes\n",
        member_text(usage, "largest_static_decode_bytes"), member_text(usage, "initial_visible_images"),
        member_text(usage, "initial_visible_static_decode_bytes_estimate"));
    out.add(
        "Registered images are addressable by this scene, including hidden controls and template resources. Draw "
        "references include all pages and templates. Initial visibility uses default state, command bounds and "
        "viewport clipping before application updates. Preparation and prefetch depend on the runtime budget and "
        "cache state. Budget retained caches, runtime images and animation/vector buffers separately; "
        "runtime_peak_bytes is measured at runtime.\n");

    // The entries are held by pointer into the caller's resources, which lets the list be sorted
    // without copying the metadata.
    std::vector<std::pair<std::uint32_t, const scene::ResourceMeta*>> images;
    std::uint64_t payload = 0;
    std::uint64_t container = 0;
    for (const scene::CompiledResource& resource : resources) {
        // Fonts are skipped here and picked up by the second pass below. The container total
        // counts whole resource files, while the payload total adds up only the encoded sizes of
        // their entries, so the two normally differ.
        if (!ends_with_qrb(resource.name)) continue;
        container += resource.bytes.size();
        for (const auto& [id, meta] : resource.entries) {
            images.emplace_back(id, &meta);
            payload += meta.encoded_bytes;
        }
    }
    // Tests the entries, not the containers, so a container without any image gives no heading.
    if (!images.empty()) {
        // Largest encoded size first. Equal sizes keep the order in which they were collected,
        // which keeps the report stable between runs.
        std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
            return a.second->encoded_bytes > b.second->encoded_bytes;
        });
        out.add_format("## Image resources ({} bytes payload, {} bytes container)", payload, container);
        out.add_empty();
        for (const auto& [id, meta] : images) {
            const double encoded = static_cast<double>(meta->encoded_bytes);
            const double decoded = static_cast<double>(meta->decoded_bytes);
            // With 2500 encoded bytes, 10000 decoded and a payload of 5000, the share is 50.0%,
            // the ratio 0.25x and the savings 7500 bytes or 75.0%. Zero payload or zero decoded
            // size takes a fixed value instead of a division.
            const double share = payload == 0 ? 0.0 : encoded * 100.0 / static_cast<double>(payload);
            const double ratio = meta->decoded_bytes == 0 ? 1.0 : encoded / decoded;
            // Both sizes become signed before the subtraction, since an image can encode larger
            // than its raw form. For example, 120 encoded bytes against 100 decoded print as -20
            // and -20.0%, not as a huge unsigned number.
            const std::int64_t savings =
                static_cast<std::int64_t>(meta->decoded_bytes) - static_cast<std::int64_t>(meta->encoded_bytes);
            const double savings_percent =
                meta->decoded_bytes == 0 ? 0.0 : static_cast<double>(savings) * 100.0 / decoded;
            out.add_format(
                "- id {}: {}x{} {} bytes={} ({:.1f}% of images, {:.2f}x raw) fmt={} cache={} requested={} "
                "selected_by={} hash=0x{:08x} `{}` scene_referenced={} initially_visible={}",
                id, meta->width, meta->height, meta->codec, meta->encoded_bytes, share, ratio, meta->pixel_format,
                meta->cache_policy, meta->requested_codec, meta->selected_by, meta->content_hash,
                source_file_name(meta->source_path), meta->scene_referenced, meta->initially_visible);
            // The indentation nests this line under its image. It describes the codec that was
            // chosen, using the figures computed above.
            out.add_format("  - candidate {}: eligible, encoded={}, decoded={}, savings={} ({:.1f}%), reason=selected",
                           meta->codec, meta->encoded_bytes, meta->decoded_bytes, savings, savings_percent);
        }
        out.add_empty();
    }

    // The heading is written when the first font turns up, and the flag also decides on the
    // closing blank line, so a scene with images only gets neither.
    bool fonts = false;
    for (const scene::CompiledResource& resource : resources) {
        if (ends_with_qrb(resource.name)) continue;
        if (!fonts) {
            out.add("## Fonts");
            out.add_empty();
            fonts = true;
        }
        // Prefers the source file's name; without metadata it falls back to the resource's own
        // name, and the size prints as 0px.
        const std::string_view name =
            resource.meta ? source_file_name(resource.meta->source_path) : std::string_view(resource.name);
        // For a font, the metadata's height is printed as its pixel size.
        out.add_format("- resource_id 0x{:04x}: `{}` @{}px", resource.resource_id, name,
                       resource.meta ? resource.meta->height : std::uint16_t{0});
    }
    if (fonts) out.add_empty();
}

}  // namespace

// Identity, outputs, tables and optimization notes appear in every manifest. Templates, resources,
// binds, callbacks and warnings appear only when their input is not empty. The text depends on the
// arguments and the compiler version alone.
std::string manifest_text(std::string_view screen, std::string_view source, const profile::Profile& profile,
                          const scene::BuildOutput& output, const std::map<std::string, std::uint16_t>& public_binds,
                          const std::map<std::string, std::uint16_t>& call_actions,
                          std::span<const ManifestOutput> outputs, std::uint32_t content_id,
                          std::span<const lower::TemplateDef> templates,
                          std::span<const scene::CompiledResource> resources, std::span<const std::string> warnings) {
    Elements out;
    out.add_format("# {} build manifest", screen);
    out.add_empty();
    out.add_format("- source: `{}`", source);
    out.add_format("- qenc version: {}", kVersion);
    // Ids are padded to eight hex digits, so 31 prints as 0x0000001f and lines from different
    // builds stay aligned.
    out.add_format("- profile: {} ({}, resource_alignment={}, id=0x{:08x})", profile.name,
                   profile::pixel_format_name(profile.pixel_format), profile.resource_alignment,
                   profile.target_profile_id);
    out.add_format("- content_id: 0x{:08x}", content_id);
    out.add_format("- screen: {}x{} scene_id={}", output.screen_w, output.screen_h, output.scene_id);
    out.add_empty();
    out.add("## Outputs");
    out.add_empty();
    for (const ManifestOutput& listed : outputs) {
        out.add_format("- {}: `{}` ({} bytes)", listed.label, output_file_name(listed.path), listed.size);
    }
    out.add_empty();

    const scene::ReportCounts& counts = output.report_counts;
    out.add("## Tables");
    out.add_empty();
    out.add_format("- commands: {}", counts.commands);
    out.add_format("- state slots: {}", counts.state_slots);
    // The total comes from the build's counts, while the public figure is the size of the map
    // listed under Binds.
    out.add_format("- binds: {} (public: {})", counts.binds, public_binds.size());
    out.add_format("- actions: {}", counts.actions);
    out.add_format("- hits: {}", counts.hits);
    out.add_format("- visibility groups: {}", counts.vis_groups);
    out.add_format("- resource refs: {}", counts.resource_refs);
    out.add_format("- glyph run pool: {} bytes", counts.glyph_run_pool_bytes);
    out.add_format("- text defaults pool: {} bytes", counts.text_defaults_pool_bytes);
    out.add_format("- tile index: {}", tile_index_text(output.tile_summary));
    out.add_format("- templates: {}", templates.size());
    out.add_empty();

    if (!templates.empty()) {
        out.add("## Templates");
        out.add_empty();
        // An origin stored as 65526 prints as -10. The text slot number is shown only if the
        // template says it has one, because slot 0 could not otherwise be told from no slot.
        for (const lower::TemplateDef& t : templates) {
            // The viewport origin is a signed 16-bit value held in its bits.
            out.add_format(
                "- `{}` (id={}): {}x{} px, viewport ({}, {}, {}, {}), max_instances={}, row_height={}, "
                "item_count={}, text_slot={}",
                t.name, t.id, t.w, t.h, static_cast<std::int16_t>(t.viewport_x),
                static_cast<std::int16_t>(t.viewport_y), t.viewport_w, t.viewport_h, t.max_instances, t.row_height,
                t.item_count, t.has_text_slot != 0 ? fmt::to_string(t.text_slot) : std::string("none"));
        }
        out.add_empty();
    }

    // Without resources even the budget and usage sections are dropped, not just the lists.
    if (!resources.empty()) add_resource_sections(out, profile, resources);

    // The map iterates in name order, so the list does not depend on the order of declaration. The
    // same conversion to a macro name is used for the callbacks below.
    if (!public_binds.empty()) {
        out.add("## Binds");
        out.add_empty();
        for (const auto& [name, id] : public_binds) out.add_format("- QEN_BIND_{} = {}", macro_name(name), id);
        out.add_empty();
    }
    if (!call_actions.empty()) {
        out.add("## Callbacks");
        out.add_empty();
        for (const auto& [name, id] : call_actions) out.add_format("- QEN_ACT_ID_{} = {}", macro_name(name), id);
        out.add_empty();
    }

    out.add("## Optimization notes");
    out.add_empty();
    out.add_format("- dead objects removed: {}", counts.dead_objects_removed);
    out.add_format("- zero-area commands skipped: {}", counts.zero_area_skipped);
    out.add_format("- occlusion cull removed: {}", counts.occluded);
    out.add_format("- background fills removed: {}", counts.background_fills_removed);
    out.add_format("- same-color rects merged: {}", counts.rects_merged);
    // The optional is read only when set; otherwise the line says "none".
    out.add_format("- static bake: {}", output.static_bake ? std::string_view(*output.static_bake) : "none");
    out.add_format("- animation players: {}", counts.animation_players);
    out.add_format("- animation frame bytes: {}", counts.animation_frame_bytes);
    out.add_empty();

    if (!warnings.empty()) {
        out.add("## Warnings");
        out.add_empty();
        // Warnings are printed in the order given, and a line feed inside one would carry over
        // into the report.
        for (const std::string& warning : warnings) out.add_format("- {}", warning);
        out.add_empty();
    }
    // Whichever section comes last ends with an empty element, so the finished text closes with
    // exactly one line feed.
    return out.take();
}

}  // namespace qenc::codegen
