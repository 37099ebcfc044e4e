// Fuzzes the readers of the asset export and the bundle check with the same
// bytes: as an asset manifest (parse, then resolution of the first few
// assets against a folder holding a small PNG and a scene with one Image
// placeholder), and as a bundle given to the bundle verifier. Every step may
// refuse the input; none may crash, hang or blow up memory.
//
// A bundle carries a CRC over its bytes that random mutation almost never
// gets right, so after each mutation of a bundle the CRC is recomputed: the
// entry table checks behind it are reached, not just the CRC check.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/manifest.hpp"
#include "binary/verify.hpp"
#include "core/crc32.hpp"
#include "format/spec.hpp"
#include "fuzz_temp.hpp"
#include "profile/profile.hpp"

namespace {

// Manifests are short; larger inputs only slow the runs down.
constexpr std::size_t kMaxInput = 64 * 1024;
// Later assets add run time but little coverage.
constexpr std::size_t kMaxResolved = 4;
// Requested sizes above this only make the placeholder encoding slow.
constexpr std::uint16_t kMaxSide = 256;

// A 2 x 2 RGBA PNG with a half-transparent pixel.
constexpr std::uint8_t kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x42, 0x0D, 0x0C, 0x30, 0x06, 0x00, 0x3E, 0x59, 0x06,
    0xFB, 0xC0, 0xE4, 0xFE, 0x7B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// One placeholder with a size ("slot"), and a name used twice ("twice").
constexpr std::string_view kScene =
    R"({"objects": [{"type": "Image", "name": "slot", "image": "a.png", "w": 4, "h": 3},)"
    R"( {"type": "image", "bind": "twice"}, {"type": "IMAGE", "name": "twice", "w": 2}]})";

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    const std::string text(detail);
    std::fprintf(stderr, "manifest fuzz mismatch: %s: %s\n", what, text.c_str());
    std::abort();
}

const qenc::format::FormatSpec& spec() {
    static const qenc::format::FormatSpec table = qenc::format::FormatSpec::load_builtin();
    return table;
}

const qenc::fuzz::TempFolder& folder() {
    static const qenc::fuzz::TempFolder dir("manifest");
    return dir;
}

// Names that stay inside the fixture folder: whatever else they name is
// the file system's business, not the reader's.
bool inside_folder(std::string_view name) { return name.find('/') == std::string_view::npos; }

void resolve(const qenc::assets::Manifest& manifest) {
    static const qenc::profile::Profile profile =
        qenc::profile::Profile::default_host(qenc::profile::PixelFormat::Rgb565);
    if (!qenc::assets::check_package(profile, "pkg")) fail("host profile refused");
    qenc::assets::ResolveState state;
    std::size_t resolved = 0;
    for (const qenc::assets::Asset& asset : manifest.assets) {
        if (resolved == kMaxResolved) break;
        if (!inside_folder(asset.src) || (asset.target && !inside_folder(asset.target->scene))) continue;
        if (asset.width.value_or(0) > kMaxSide || asset.height.value_or(0) > kMaxSide) continue;
        ++resolved;
        const auto r = qenc::assets::resolve_asset(profile, folder().path(), asset, state);
        if (!r) {
            if (r.error().message.empty()) fail("empty asset error");
            continue;
        }
        if (r->name != asset.name || r->quality < 1 || r->quality > 100) fail("resolved asset fields");
        if (asset.width && r->width != *asset.width) fail("requested width not kept");
    }
}

void read_manifest(std::string_view text) {
    const auto manifest = qenc::assets::parse_manifest(text, "m.json");
    if (!manifest) {
        if (manifest.error().message.empty()) fail("empty manifest error");
        return;
    }
    if (manifest->assets.empty()) fail("empty asset list accepted");
    resolve(*manifest);
}

struct BundleLayout {
    std::uint32_t magic = 0;
    std::size_t header_size = 0;
    std::size_t crc_offset = 0;
};

const BundleLayout& bundle_layout() {
    static const BundleLayout layout = [] {
        BundleLayout l;
        l.magic = spec().family(qenc::format::kFamilyBundle).magic_u32();
        const auto header = spec().common_structure("file_header");
        if (!header) fail("no file header");
        const auto crc = (*header)->field("crc32");
        if (!crc) fail("no crc32 field");
        l.header_size = (*header)->size;
        l.crc_offset = (*crc)->offset;
        return l;
    }();
    return layout;
}

void verify_bundle(std::span<const std::uint8_t> bytes) {
    const auto verified = qenc::binary::verify_bundle_bytes("fuzz.qenb", bytes);
    if (!verified) {
        if (verified.error().message.empty()) fail("empty bundle error");
        return;
    }
    for (const qenc::binary::VerifiedMember& m : verified->members) {
        if (m.data.size() > bytes.size()) fail("member larger than the bundle");
    }
}

std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Stores the CRC a writer would store, when the bytes start like a bundle.
void fix_bundle_crc(std::uint8_t* data, std::size_t size) {
    const BundleLayout& l = bundle_layout();
    if (size < l.header_size || size < l.crc_offset + 4 || read_le32(data) != l.magic) return;
    std::memset(data + l.crc_offset, 0, 4);
    const std::uint32_t crc = qenc::crc32::of(std::span<const std::uint8_t>(data, size));
    for (int i = 0; i < 4; ++i) data[l.crc_offset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    folder().write("a.png", std::string_view(reinterpret_cast<const char*>(kPng), sizeof kPng));
    folder().write("s.json", kScene);
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int /*seed*/) {
    const std::size_t mutated = LLVMFuzzerMutate(data, size, max_size);
    fix_bundle_crc(data, mutated);
    return mutated;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    read_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    verify_bundle(std::span<const std::uint8_t>(data, size));
    return 0;
}
