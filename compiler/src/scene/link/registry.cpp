/*
 * Gathers what the scenes have in common into one Scan, then turns it into the list of objects
 * that linking puts in front of each scene. Each scene first has its fonts requested as a whole,
 * and its visible objects are then sorted into images, spinners and procedurals. Two objects
 * become one when their candidates have the same compact text, so building a candidate means
 * deciding which members make up its identity. Objects are emitted only after the last scene was
 * scanned, because a later scene can still add characters or candidates.
 */
#include "scene/link/registry.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/utf8.hpp"
#include "font/manager.hpp"
#include "lowering/helpers/text.hpp"
#include "lowering/helpers/visibility.hpp"
#include "scene/resources/fonts.hpp"
#include "widget/kind_facts.hpp"

namespace qenc::scene {

namespace {

// Candidates by their compact text: the first object of a text is kept, and
// iteration runs in byte order of the texts.
using Candidates = std::map<std::string, json::Value>;

// The key is taken before the candidate is moved. A text already present leaves the map as it was,
// so repeats across scenes cost nothing.
void add_candidate(Candidates& candidates, json::Value candidate) {
    std::string key = json::to_compact(candidate);
    candidates.try_emplace(std::move(key), std::move(candidate));
}

// A member the object lacks stays absent instead of getting a default, so an object that spells
// out a value and one that omits it remain different candidates.
void copy_members(const json::Value& from, json::Value& to, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        if (const json::Value* value = json::member(from, key)) to[std::string(key)] = *value;
    }
}

// A missing member, a value that does not read as an unsigned integer, and zero all give nothing,
// so callers need a single test.
std::optional<std::uint64_t> positive_integer(const json::Value& object, std::string_view key) {
    const json::Value* value = json::member(object, key);
    if (value == nullptr) return std::nullopt;
    const auto integer = json::as_u64(*value);
    if (!integer || *integer == 0) return std::nullopt;
    return integer;
}

// Whether the image is drawn fitted rather than 1:1: the first rule that holds.
bool drawn_fitted(const json::Value& object) {
    if (const json::Value* scalable = json::member(object, "scalable"); scalable && scalable->is_boolean()) {
        // Only true settles the question here; false falls through, so an object with scalable
        // false and scale 2 still counts as fitted.
        if (scalable->get<bool>()) return true;
    }
    if (const json::Value* scale = json::member(object, "scale"); scale && scale->is_number()) {
        if (std::fabs(scale->get<double>() - 1.0) > std::numeric_limits<double>::epsilon()) return true;
    }
    if (const std::string* fit = json::string_member(object, "fit"); fit && *fit != "stretch") return true;
    // Presence alone decides: a rotation of 0 also makes the image fitted.
    if (json::member(object, "rotation") != nullptr) return true;
    const json::Value* dynamic = json::member(object, "__qen_dynamic");
    return dynamic != nullptr && dynamic->is_object() && json::member(*dynamic, "rotation") != nullptr;
}

// Builds the shared form of an image object, or nothing when the name is empty or either side is
// not a positive integer.
std::optional<json::Value> image_candidate(const json::Value& object, const std::string& image,
                                           const helpers::SceneFile& file, const files::PathResolver& paths) {
    if (image.empty()) return std::nullopt;
    const auto w = positive_integer(object, "w");
    const auto h = positive_integer(object, "h");
    if (!w || !h) return std::nullopt;
    json::Value candidate = json::Value::object();
    candidate["type"] = "image";
    // The canonical path goes into the identity, so two scenes that reach one file by different
    // relative names produce the same text.
    candidate["image"] = files::display_path(paths.canonical(helpers::resolve_source_path(image, file, paths)));
    candidate["w"] = *w;
    candidate["h"] = *h;
    // These members stay part of the identity: the same file at the same size with quality 80 and
    // with quality 90 gives two registry images.
    copy_members(object, candidate,
                 {"codec", "cache_policy", "store_scale", "quality", "jpeg_quality", "compress", "max_fps"});
    // All reasons for fitting collapse into one value. A 40 x 40 image with scale 2 and the same
    // image with a rotation therefore share one candidate, while the 1:1 use stays separate.
    if (drawn_fitted(object)) candidate["fit"] = "contain";
    return candidate;
}

struct Scan {
    files::PathResolver paths;  // every scene's files, each resolved once per run
    font::FontManager fonts;
    Candidates images;
    Candidates spinners;
    Candidates procedurals;
};

// Files one object under at most one kind of candidate; an object of no shared kind leaves the
// scan unchanged.
void scan_object(const json::Value& object, const helpers::SceneFile& file, Scan& scan) {
    if (const std::string* image = json::string_member(object, "image")) {
        if (auto candidate = image_candidate(object, *image, file, scan.paths)) {
            add_candidate(scan.images, std::move(*candidate));
        }
        // A string image member decides the kind even when no candidate came of it; the type is
        // not consulted afterwards.
        return;
    }
    const std::string* type = json::string_member(object, "type");
    if (type == nullptr) return;
    if (widget::kind_facts(*type).image_sets) {
        json::Value candidate = json::Value::object();
        candidate["type"] = *type;
        copy_members(object, candidate, {"w", "h", "icons", "image_sets", "front", "back"});
        add_candidate(scan.procedurals, std::move(candidate));
    } else if (*type == "spinner") {
        json::Value candidate = object;
        // What remains is the identity, so two spinners that differ only in x, y or name become
        // one. Any other differing member keeps them apart.
        for (const char* key : {"parent", "x", "y", "name", "events", "callback", "bind"}) candidate.erase(key);
        add_candidate(scan.spinners, std::move(candidate));
    }
}

void scan_scene(const LinkedDocument& scene, Scan& scan) {
    const json::Value& document = scene.second;
    if (!document.is_object() || document.empty()) return;
    const json::Value* objects_value = json::member(document, "objects");
    if (objects_value == nullptr || !objects_value->is_array()) return;
    const auto& objects = objects_value->get_ref<const json::Value::array_t&>();
    const helpers::SceneFile file = scene.first;

    const helpers::StaticVisibility flags =
        helpers::static_visibility_flags(objects, helpers::collect_visibility_targets(objects));
    // The request walk takes plain flags; its reports belong to the scene builds.
    const std::unique_ptr<bool[]> hidden(new bool[objects.size() + 1]());
    for (std::size_t i = 0; i < objects.size(); ++i) hidden[i] = flags.statically_hidden[i];
    helpers::Diagnostics ignored;
    // Runs over the whole object array at once and adds to the manager shared by the scenes, which
    // is how characters from several scenes end up in one charset.
    static_cast<void>(context::request_object_fonts(document, objects, std::span<const bool>(hidden.get(), objects.size()),
                                                    file, scan.paths, scan.fonts, ignored));

    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json::Value& object = objects[i];
        if (flags.statically_hidden[i] || !object.is_object() || object.empty()) continue;
        scan_object(object, file, scan);
    }
}

// The label of `key`'s pack, naming its font by `file`.
json::Value font_label(const std::filesystem::path& file, const font::FontKey& key,
                       const font::CodepointSet& characters, const std::map<font::FontKey, std::string>& policies) {
    std::string charset;
    for (const std::uint32_t c : characters) utf8::append(charset, static_cast<char32_t>(c));
    std::string link = "embedded";
    // The policies are looked up by the key as requested, not by the canonical path in `file`.
    // Anything other than external or auto leaves the link embedded.
    if (const auto policy = policies.find(key); policy != policies.end()) {
        if (policy->second == font::kLinkExternal || policy->second == font::kLinkAuto) link = policy->second;
    }
    json::Value label = json::Value::object();
    label["type"] = "label";
    label["x"] = 0;
    label["y"] = 0;
    label["w"] = 1;
    label["h"] = 1;
    label["opacity"] = 0;
    label["font"] = files::display_path(file);
    label["font_size"] = key.size_px;
    label["fg_color"] = "#000000";
    // The text stays empty; the characters the pack needs are carried by font_charset.
    label["text"] = "";
    label["font_charset"] = std::move(charset);
    label["font_link"] = std::move(link);
    return label;
}

// The placement members join after de-duplication: they are no part of the
// candidates' identity.
void append_placed(std::vector<json::Value>& out, Candidates& candidates, std::int64_t x, std::int64_t y,
                   std::int64_t opacity) {
    // Moves the values out and leaves the map with emptied entries, so each map can be placed only
    // once.
    for (auto& [text, candidate] : candidates) {
        candidate["x"] = x;
        candidate["y"] = y;
        candidate["opacity"] = opacity;
        candidate["parent"] = -1;
        out.push_back(std::move(candidate));
    }
}

}  // namespace

std::expected<std::vector<json::Value>, helpers::Diagnostics> build_resource_registry(
    const std::vector<LinkedDocument>& scenes, std::uint32_t max_font_packs, const files::PathResolver& paths) {
    Scan scan{.paths = paths};
    for (const LinkedDocument& scene : scenes) scan_scene(scene, scan);

    // The labels in the order of the texts that name their files, which are
    // the same whether or not the folders above the working folder can be
    // searched.
    std::map<font::FontKey, json::Value> labels;
    for (const auto& [key, characters] : scan.fonts.charsets()) {
        font::FontKey named{scan.paths.canonical(key.path), key.size_px};
        // A font file that is not there keeps the path its scene's folder
        // gave it, which another scene would find again from its own folder:
        // it is the fault of the scenes that name it, said at their own
        // objects, and is shared with no other.
        if (!named.path.is_absolute()) continue;
        json::Value label = font_label(named.path, key, characters, scan.fonts.link_policies());
        labels.emplace(std::move(named), std::move(label));
    }
    // Counts distinct canonical (file, size) pairs after unresolved files were dropped. With a
    // limit of 4, four labels pass and a fifth is refused; images and the other candidates do not
    // count.
    if (labels.size() > max_font_packs) {
        return std::unexpected(helpers::Diagnostics{diagnostics::Diagnostic::error_with(
            "QENC-RS-BUNDLE-FONT-LIMIT",
            fmt::format("bundle requires {} distinct (font, size) packs across {} scenes; --max-font-packs is {}. "
                        "Reuse font sizes or raise the limit to match the target runtime capacity",
                        labels.size(), scenes.size(), max_font_packs))});
    }

    std::vector<json::Value> out;
    out.reserve(labels.size() + scan.images.size() + scan.spinners.size() + scan.procedurals.size());
    // The order and length of this list fix the object numbering of each linked scene: with 7
    // entries, a scene's own object 0 is built as object 7.
    for (auto& [key, label] : labels) out.push_back(std::move(label));
    // Images keep full opacity and are kept out of view by their position, whereas the other two
    // kinds sit at the origin with opacity 0.
    append_placed(out, scan.images, -32768, -32768, 255);
    append_placed(out, scan.spinners, 0, 0, 0);
    append_placed(out, scan.procedurals, 0, 0, 0);
    return out;
}

}  // namespace qenc::scene
