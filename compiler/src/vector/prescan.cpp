/*
 * Turns an SVG file into a render tree in stages: a size-limited text read, an XML parse, a walk
 * over the XML nodes, and the render-tree parse. The walk comes before the tree parse, so a
 * construct the device cannot draw is refused with its line, column and a hint for the drawing
 * editor. The first failure ends the run, and later stages see only input that passed the earlier
 * ones. The path is passed along just to name the source in messages; no state is kept between
 * calls.
 */
#include "vector/prescan.hpp"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"
#include "unicode/text.hpp"
#include "vector/css_scan.hpp"

namespace qenc::vector {

namespace {

using image::ImageError;

// Every failure of reading, pre-scanning or parsing a file names it.
ImageError file_error(const std::filesystem::path& path, std::string_view text) {
    return ImageError::vector(fmt::format("{}: {}", image::display_path(path), text));
}

// Unequal lengths return first, so index i is valid in both strings. Only A to Z are folded; other
// bytes must match exactly, whatever the locale.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The hint for an element the device cannot draw; empty for accepted ones.
std::string_view element_hint(std::string_view name) {
    // The lookup is case-sensitive: "clipPath" is accepted, while "clippath" falls through to the
    // general hint at the end.
    static const std::unordered_set<std::string_view> kAccepted = {
        "svg", "g", "use", "path", "rect", "line", "circle", "ellipse", "polygon", "polyline", "defs", "desc",
        "title", "stop", "clipPath", "linearGradient", "radialGradient", "style",
    };
    if (kAccepted.contains(name)) return {};
    if (name == "text" || name == "tspan") return "convert text to paths in the editor, or use a QEN Label";
    if (name == "image") return "export this decoration as a PNG and use a separate QEN Image";
    if (name == "filter" || name == "mask") {
        return "flatten this effect into a PNG, or redraw it with supported plain paths";
    }
    if (name == "animate" || name == "animateTransform" || name == "set") {
        return "export a static SVG and drive motion with QEN property animations";
    }
    // An allow-list: a name that is neither accepted nor given its own hint still ends here with a
    // non-empty hint, which the scan treats as a refusal.
    return "export a self-contained plain-path SVG or use a PNG for this decoration";
}

// An attribute without a prefix has an empty namespace and is examined. Attributes of other
// namespaces, such as an editor's own, are passed over by the scan.
bool examined_namespace(std::string_view ns) {
    return ns.empty() || ns == xml::kSvgNamespace || ns == xml::kXlinkNamespace || ns == xml::kXmlNamespace;
}

}  // namespace

std::expected<std::string, ImageError> read_svg_source(const std::filesystem::path& path, files::Streams streams) {
    auto text = files::read_text_file(path, kSvgSourceLimit, streams);
    if (text) return std::move(*text);
    // The message spells out the limit, so it must change together with kSvgSourceLimit (2097152 =
    // 2 * 1024 * 1024).
    if (text.error().code == std::errc::file_too_large) {
        return std::unexpected(file_error(path, "SVG exceeds 2 MiB source limit"));
    }
    return std::unexpected(file_error(path, text.error().message));
}

std::string node_label(const std::filesystem::path& path, const xml::Document& doc, std::uint32_t element) {
    const xml::Node& n = doc.node(element);
    // An empty id counts as no id, so the label then shows the bare tag name.
    const auto id = doc.attr(element, "id");
    const std::string tag = id && !id->empty() ? fmt::format("<{} id={}>", n.local, text::quoted(*id))
                                               : fmt::format("<{}>", n.local);
    return fmt::format("{}:{}:{} {}", image::display_path(path), n.line, n.column, tag);
}

std::expected<void, ImageError> prescan_svg_xml(const std::filesystem::path& path, const xml::Document& doc) {
    // A stylesheet instruction stands beside the root, not inside it, so the walk below would not
    // meet it.
    for (const std::uint32_t top : doc.top_level()) {
        const xml::Node& n = doc.node(top);
        if (n.kind == xml::NodeKind::ProcessingInstruction && n.local == "xml-stylesheet") {
            return std::unexpected(
                file_error(path, "XML stylesheets are unsupported; export self-contained SVG styles"));
        }
    }
    const std::uint32_t root = doc.root();
    {
        const xml::Node& r = doc.node(root);
        // A root without a namespace declaration is accepted too; a prefixed root passes if its
        // prefix maps to the SVG namespace.
        if (r.local != "svg" || !(r.ns.empty() || r.ns == xml::kSvgNamespace)) {
            return std::unexpected(file_error(path, "expected an SVG document root"));
        }
    }
    // Holds views rather than copies of the ids; they stay usable because the document is not
    // changed during the scan.
    std::unordered_set<std::string_view> ids;
    // Document order, parents before children, without recursion.
    std::vector<std::uint32_t> stack{root};
    while (!stack.empty()) {
        const std::uint32_t e = stack.back();
        stack.pop_back();
        const xml::Node& n = doc.node(e);
        if (!n.is_element()) continue;
        // Editor-private elements and metadata are skipped with everything inside them.
        if (n.local == "metadata" || !(n.ns.empty() || n.ns == xml::kSvgNamespace)) continue;

        // Ids inside skipped subtrees never reach the set, so they may repeat an id used
        // elsewhere. Empty ids are ignored as well, so two elements with id="" do not clash.
        if (const auto id = doc.attr(e, "id"); id && !id->empty()) {
            if (!ids.insert(*id).second) {
                return std::unexpected(file_error(path, fmt::format("duplicate SVG id '{}'", *id)));
            }
        }
        if (const std::string_view hint = element_hint(n.local); !hint.empty()) {
            return std::unexpected(ImageError::vector(
                fmt::format("{}: unsupported SVG element <{}>; {}", node_label(path, doc, e), n.local, hint)));
        }
        if (n.local == "style") {
            // A style element without a type counts as CSS; one with another type is not searched
            // for imports.
            const auto type = doc.attr(e, "type");
            if ((!type || *type == "text/css") && css_has_import(doc.text_content(e))) {
                return std::unexpected(ImageError::vector(fmt::format(
                    "{}: external CSS @import is unsupported; inline the imported rules so the SVG uses "
                    "self-contained styles",
                    node_label(path, doc, e))));
            }
        }
        for (const xml::Attribute& a : n.attributes) {
            if (!examined_namespace(a.ns)) continue;
            // The namespace is not told apart here, so plain href and xlink:href follow the same
            // rule on every element: "#a" passes, while an empty value, a file name or a data URI
            // is refused.
            if (a.local == "href" && (a.value.empty() || a.value[0] != '#')) {
                return std::unexpected(ImageError::vector(fmt::format(
                    "{}: external SVG references are unsupported; replace the reference with local paths in "
                    "this file, or import the image separately",
                    node_label(path, doc, e))));
            }
            // Matches by prefix, so onclick and onload need no list. For vector-effect the value
            // "none" is allowed because it asks for nothing special.
            const bool handler = a.local.size() >= 2 && a.local.starts_with("on");
            if (handler || (a.local == "vector-effect" && a.value != "none")) {
                return std::unexpected(ImageError::vector(
                    fmt::format("{}: unsupported SVG attribute {}; expand the stroke or remove the event attribute "
                                "before export",
                                node_label(path, doc, e), a.local)));
            }
        }
        // Pushed in reverse because the stack pops the last entry first: children a, b, c go on as
        // c, b, a, and a with its whole subtree is visited before b. This makes the reported error
        // the first one in document order.
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
            if (doc.node(*it).is_element()) stack.push_back(*it);
        }
    }
    return {};
}

std::expected<svg::Tree, ImageError> parse_svg_source(const std::filesystem::path& path, std::string_view text) {
    auto doc = xml::parse(text);
    // The XML reader's words alone do not say that the file is no SVG.
    if (!doc) return std::unexpected(file_error(path, fmt::format("not a valid SVG file: {}", doc.error().message)));
    // Pre-scan errors already begin with the path, so they go on unchanged; the XML and tree
    // errors around this call do not and are wrapped by file_error.
    if (auto scan = prescan_svg_xml(path, *doc); !scan) return std::unexpected(std::move(scan.error()));
    auto tree = svg::parse_document(*doc);
    if (!tree) return std::unexpected(file_error(path, tree.error().message));
    return std::move(*tree);
}

std::expected<svg::Tree, ImageError> parse_svg_tree(const std::filesystem::path& path, files::Streams streams) {
    auto text = read_svg_source(path, streams);
    if (!text) return std::unexpected(std::move(text.error()));
    return parse_svg_source(path, *text);
}

bool is_svg(const std::filesystem::path& path) {
    // The extension includes its dot, hence length 4 and the substr: "a.SVG" gives ".SVG" and
    // matches, "a.svgz" does not. A file named just ".svg" has an empty extension and is not
    // matched.
    const std::string ext = path.filename().extension().string();
    return ext.size() == 4 && ascii_iequals(std::string_view(ext).substr(1), "svg");
}

}  // namespace qenc::vector
