#pragma once
// The fonts a scene needs, told to its font manager before any object is
// lowered: one request per text with the object's font key, the text, the
// extra characters the object names ("font_charset", optionally completed by
// a UTF-8 corpus file) and its link policy. After the packs are built, the
// coverage check tells the author which object shows characters a pack
// still lacks.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/path_resolver.hpp"
#include "core/paths.hpp"
#include "font/manager.hpp"
#include "json/json.hpp"
#include "lowering/context/error.hpp"
#include "lowering/helpers/diagnostics.hpp"

namespace qenc::context {

// Corpus files are small character lists; anything larger is refused.
inline constexpr std::uint64_t kMaxCorpusFileBytes = std::uint64_t{16} << 20;

// Per-object font options, with the scene's values as defaults.
struct FontOptions {
    std::optional<std::string> charset;  // characters needed beyond the object's own text
    std::string link;                    // the link policy as written; the font manager checks it
    bool runtime_bound = false;          // the runtime may replace the text

    bool operator==(const FontOptions&) const = default;
};

// Character texts of corpus files, by resolved path, read once per pass.
using CorpusCache = std::map<std::filesystem::path, std::string, paths::Less>;

FontOptions read_font_options(const json::Value& scene, const json::Value& object, const helpers::SceneFile& file,
                              const files::PathResolver& paths, std::size_t index, CorpusCache& corpora,
                              helpers::Diagnostics& diagnostics);

// Requests the fonts of every text-bearing object that is not hidden for
// good (`statically_hidden`, one flag per object). Problems become
// diagnostics and the walk goes on; only a text-bearing object without a
// visibility flag (the caller's broken list) is an internal error.
std::expected<void, ContextError> request_object_fonts(const json::Value& scene, const std::vector<json::Value>& objects,
                                                      std::span<const bool> statically_hidden,
                                                      const helpers::SceneFile& file,
                                                      const files::PathResolver& paths, font::FontManager& fonts,
                                                      helpers::Diagnostics& diagnostics);

// One "QENC-RS-TEXT-MISSING" warning per text field whose characters the
// object's built pack lacks.
void check_font_coverage(const json::Value& scene, const std::vector<json::Value>& objects,
                         const helpers::SceneFile& file, const files::PathResolver& paths,
                         const font::FontManager& fonts, helpers::Diagnostics& diagnostics);

// "U+00E9, U+20AC": each code point with at least four upper-case hex digits.
std::string codepoint_list(std::span<const std::uint32_t> codepoints);

}  // namespace qenc::context
