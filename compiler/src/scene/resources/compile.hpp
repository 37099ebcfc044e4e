#pragma once
// The end of a scene's lowering: its resource state turned into resource
// members, one image blob "images.qrb" and one "font{n}.qfb" per font, each
// with the facts the build reports show. Before the blob is written the
// images are checked against the target: codecs and alpha modes it can
// decode, and the decoded-image cache that JPEG, image-fit drawing and large
// compressed images rely on. A failed check stops the scene with one error
// located at the object that shows the image; missing font characters only
// warn.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "format/spec.hpp"
#include "image/encoded_image.hpp"
#include "json/json.hpp"
#include "lowering/context/error.hpp"
#include "lowering/context/resources.hpp"
#include "lowering/helpers/diagnostics.hpp"
#include "lowering/records/resources.hpp"

namespace qenc::context {

// The members, or the one error diagnostic that stopped the compilation.
using CompiledResources = std::expected<std::vector<scene::CompiledResource>, diagnostics::Diagnostic>;

struct ResourceCompileInput {
    const format::FormatSpec& spec;
    const json::Value* capability = nullptr;  // the target's capability document, if any
    const std::vector<json::Value>& objects;  // the scene's objects, to locate image errors
    const std::set<std::uint32_t>& fit_resources;  // resource ids that image-fit commands draw
    std::uint32_t target_profile_id = 0;
    std::uint32_t resource_alignment = 0;
    std::uint32_t content_id = 0;  // of the image blob
    const helpers::SceneFile& file;
    // In a linked compile, the characters the scene's own objects request of
    // each font: a shared pack's missing characters are reported to the
    // scene that asked for them. None: every requested character is its own.
    const std::map<font::FontKey, font::CodepointSet>* own_characters = nullptr;
};

// The members of the scene's images and fonts (blob first, then the fonts in
// reference order); warnings about missing font characters go to
// `warnings`. A format family without the codec names the checks need, or a
// font key without a pack, is an internal error.
std::expected<CompiledResources, ContextError> compile_resources(const ResourceContext& res,
                                                                 const ResourceCompileInput& input,
                                                                 helpers::Diagnostics& warnings);

// The report facts of one encoded image, its file named as `paths` names it
// in outputs.
scene::ResourceMeta describe_image_resource(const image::EncodedImage& image, const files::PathResolver& paths);

// Adds "; image {source}" for a registered image and places the diagnostic
// on the last object whose "image" resolves to that source, at the first of
// `properties` the object has (else "image"). Without an id, or for an id
// no image has, the diagnostic comes back unchanged.
diagnostics::Diagnostic locate_image_diagnostic(const ResourceContext& res, const std::vector<json::Value>& objects,
                                                const helpers::SceneFile& file, diagnostics::Diagnostic diagnostic,
                                                std::optional<std::uint32_t> resource_id,
                                                std::span<const std::string_view> properties);

}  // namespace qenc::context
