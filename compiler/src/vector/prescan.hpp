#pragma once
// Reading SVG sources: the size-limited read, the XML pre-scan that refuses
// what the device cannot draw (with a hint for the drawing editor), and the
// parse into a render tree. Every failure is an image error of the vector
// kind.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/files.hpp"
#include "image/error.hpp"
#include "vector/svg/parser.hpp"
#include "vector/svg/tree.hpp"
#include "vector/xml.hpp"

namespace qenc::vector {

// Largest SVG source accepted, in bytes.
inline constexpr std::uint64_t kSvgSourceLimit = 2097152;

// The file's text: a regular file (or a stream `streams` allows) of at most
// kSvgSourceLimit bytes of UTF-8.
std::expected<std::string, image::ImageError> read_svg_source(const std::filesystem::path& path,
                                                              files::Streams streams = files::Streams::Refused);

// "{path}:{line}:{column} <{name}>", or "<{name} id=\"{id}\">" when the element
// has a non-empty id (the id in its quoted form).
std::string node_label(const std::filesystem::path& path, const xml::Document& doc, std::uint32_t element);

// The first construct of the document that the vector compiler refuses.
std::expected<void, image::ImageError> prescan_svg_xml(const std::filesystem::path& path, const xml::Document& doc);

// XML parse, pre-scan and render tree of SVG text; `path` names the source
// in messages: every failure begins with it.
std::expected<svg::Tree, image::ImageError> parse_svg_source(const std::filesystem::path& path,
                                                             std::string_view text);

// Reads, pre-scans and parses an SVG file. Nothing is cached.
std::expected<svg::Tree, image::ImageError> parse_svg_tree(const std::filesystem::path& path,
                                                           files::Streams streams = files::Streams::Refused);

// Whether the file name's extension is "svg" in any ASCII case.
bool is_svg(const std::filesystem::path& path);

}  // namespace qenc::vector
