#include "binary/verify.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "binary/reader.hpp"
#include "core/bytes.hpp"
#include "core/files.hpp"
#include "core/num.hpp"
#include "format/layout.hpp"

namespace qenc::binary {

namespace {

// Reads record fields at the offsets and widths of the format table into
// typed values; the first failure is kept and later reads do nothing.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <class T>
    void operator()(T& out, std::uint64_t base, const format::RecordField& field) {
        if (error) return;
        const std::uint64_t at = base + field.offset;
        std::optional<std::uint64_t> value;
        switch (field.width) {
        case 1: value = bytes::read_le<std::uint8_t>(bytes_, at); break;
        case 2: value = bytes::read_le<std::uint16_t>(bytes_, at); break;
        case 4: value = bytes::read_le<std::uint32_t>(bytes_, at); break;
        case 8: value = bytes::read_le<std::uint64_t>(bytes_, at); break;
        default: break;
        }
        if (!value) {
            error = BinaryError::truncated_binary(at);
        } else if (!std::in_range<T>(*value)) {
            error = BinaryError::integer_range("field value", static_cast<std::uint8_t>(8 * sizeof(T)));
        } else {
            out = static_cast<T>(*value);
        }
    }

    std::optional<BinaryError> error;

private:
    std::span<const std::uint8_t> bytes_;
};

struct Header {
    std::uint32_t magic = 0;
    std::uint16_t version_major = 0;
    std::uint16_t version_minor = 0;
    std::uint32_t total_size = 0;
    std::uint16_t section_count = 0;
    std::uint16_t header_flags = 0;
    std::uint32_t target_profile_id = 0;
    std::uint32_t content_id = 0;
    std::uint32_t reserved = 0;
};

struct Entry {
    std::uint16_t kind = 0;
    std::uint16_t id = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t content_id = 0;
    std::uint32_t name_hash = 0;
    std::uint32_t reserved = 0;

    std::uint64_t end() const { return std::uint64_t{offset} + size; }
};

struct Frame {
    Header header;
    std::vector<Entry> entries;
};

// The CRC-32 a file header records and the one its bytes give, the field
// itself counted as zeros, as every writer computes it. The bytes hold a
// whole header.
struct FileCrc {
    std::uint32_t stored = 0;
    std::uint32_t computed = 0;
};

std::expected<FileCrc, BinaryError> file_crc(std::span<const std::uint8_t> bytes) {
    const auto& fh = format::layouts().common.file_header;
    FieldReader read(bytes);
    FileCrc crc;
    read(crc.stored, 0, fh.crc32);
    if (read.error) return std::unexpected(std::move(*read.error));
    crc.computed = crc32_with_zeroed_range(bytes, fh.crc32.offset, fh.crc32.width);
    return crc;
}

// What the file's readers rely on (size, magic, checksum, entry table and
// member bounds), checked in the order their messages are promised.
std::expected<Frame, BinaryError> read_frame(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes) {
    const format::Layouts& l = format::layouts();
    const auto& fh = l.common.file_header;
    const auto& be = l.bundle.bundle_entry;
    const std::uint64_t length = bytes.size();
    FieldReader read(bytes);
    Frame frame;
    Header& h = frame.header;

    if (length < fh.size_bytes) return std::unexpected(BinaryError::invalid_bundle(path, "too small for a QENB header"));
    read(h.magic, 0, fh.magic);
    if (read.error) return std::unexpected(std::move(*read.error));
    if (h.magic != l.bundle.magic) return std::unexpected(BinaryError::invalid_bundle(path, "not a QENB bundle"));

    auto crc = file_crc(bytes);
    if (!crc) return std::unexpected(std::move(crc.error()));
    if (crc->computed != crc->stored) return std::unexpected(BinaryError::invalid_bundle(path, "crc32 mismatch"));

    read(h.version_major, 0, fh.version_major);
    read(h.version_minor, 0, fh.version_minor);
    read(h.section_count, 0, fh.section_count);
    read(h.total_size, 0, fh.total_size);
    read(h.header_flags, 0, fh.header_flags);
    read(h.target_profile_id, 0, fh.target_profile_id);
    read(h.content_id, 0, fh.content_id);
    read(h.reserved, 0, fh.reserved);
    if (read.error) return std::unexpected(std::move(*read.error));

    // The sizes are u32 and the count u16, so the sum fits 64 bits.
    if (fh.size_bytes + std::uint64_t{h.section_count} * be.size_bytes > length) {
        return std::unexpected(BinaryError::invalid_bundle(path, "entry table is out of bounds"));
    }

    frame.entries.reserve(h.section_count);
    for (std::uint64_t i = 0; i < h.section_count; ++i) {
        const std::uint64_t base = fh.size_bytes + i * be.size_bytes;
        Entry e;
        read(e.kind, base, be.kind);
        read(e.id, base, be.id);
        read(e.offset, base, be.offset);
        read(e.size, base, be.size);
        if (read.error) return std::unexpected(std::move(*read.error));
        if (e.end() > length) {
            return std::unexpected(BinaryError::invalid_bundle(path, fmt::format("member {} is out of bounds", i)));
        }
        read(e.content_id, base, be.content_id);
        read(e.name_hash, base, be.name_hash);
        read(e.reserved, base, be.reserved);
        if (read.error) return std::unexpected(std::move(*read.error));
        frame.entries.push_back(e);
    }
    return frame;
}

// Every version a bundle writer stamps: the family's base version and the
// version of each of its variants.
bool known_version(const format::BundleLayout& bundle, std::uint16_t major, std::uint16_t minor) {
#define QENC_VERIFY_VARIANT(name) bundle.variants.name,
    const std::array known{bundle.version, QENC_LAYOUT_BUNDLE_VARIANTS(QENC_VERIFY_VARIANT)};
#undef QENC_VERIFY_VARIANT
    return std::ranges::find(known, format::pack_version(major, minor)) != known.end();
}

bool known_kind(const format::BundleLayout& bundle, std::uint16_t kind) {
#define QENC_VERIFY_KIND(name) bundle.member_kind.name,
    const std::array known{QENC_LAYOUT_BUNDLE_MEMBER_KIND(QENC_VERIFY_KIND)};
#undef QENC_VERIFY_KIND
    return std::ranges::find(known, std::uint32_t{kind}) != known.end();
}

// For each entry, the index of the first entry with the same kind and id
// (its own index when no earlier entry has them).
std::vector<std::size_t> first_with_same_pair(std::span<const Entry> entries) {
    std::vector<std::pair<std::uint32_t, std::size_t>> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keyed.emplace_back(std::uint32_t{entries[i].kind} << 16 | entries[i].id, i);
    }
    std::ranges::sort(keyed);  // equal pairs end up together, in entry order
    std::vector<std::size_t> first(entries.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        const bool repeat = k > 0 && keyed[k].first == keyed[k - 1].first;
        first[keyed[k].second] = repeat ? first[keyed[k - 1].second] : keyed[k].second;
    }
    return first;
}

// Everything else the writer fixes: the header fields, each entry against the
// member it points at, the placement of the members and the content id.
std::expected<void, BinaryError> check_layout(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                              const Frame& frame) {
    const format::Layouts& l = format::layouts();
    const auto& fh = l.common.file_header;
    const Header& h = frame.header;
    const std::span<const Entry> entries = frame.entries;
    const std::uint64_t length = bytes.size();
    auto fail = [&](const std::string& problem) {
        return std::unexpected(BinaryError::invalid_bundle(path, problem));
    };

    if (!known_version(l.bundle, h.version_major, h.version_minor)) {
        return fail(fmt::format("unknown QENB version {}.{}", h.version_major, h.version_minor));
    }
    if (h.total_size != length) {
        return fail(fmt::format("total_size {} differs from the file length {}", h.total_size, length));
    }
    if (h.header_flags != 0) return fail(fmt::format("header_flags is {}, expected 0", h.header_flags));
    if (h.reserved != 0) return fail(fmt::format("reserved header field is {}, expected 0", h.reserved));
    // The writer refuses an empty bundle, and without members there is no
    // target profile for the header to name.
    if (entries.empty()) return fail("bundle has no members");

    const std::uint64_t alignment = l.bundle.layout.member_alignment;
    auto aligned = [&](std::uint64_t at) { return alignment > 1 ? num::align_up(at, alignment) : at; };
    const std::uint64_t table_end = fh.size_bytes + entries.size() * std::uint64_t{l.bundle.bundle_entry.size_bytes};
    const std::vector<std::size_t> first_pair = first_with_same_pair(entries);

    std::uint64_t cursor = table_end;  // end of what precedes the next member
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!known_kind(l.bundle, e.kind)) return fail(fmt::format("member {} has unknown kind {}", i, e.kind));
        if (first_pair[i] != i) {
            return fail(fmt::format("member {} repeats kind {} id {} of member {}", i, e.kind, e.id, first_pair[i]));
        }
        if (e.reserved != 0) return fail(fmt::format("member {} entry reserved field is {}, expected 0", i, e.reserved));
        if (e.size < fh.size_bytes) return fail(fmt::format("member {} is too small for a file header", i));

        if (aligned(e.offset) != e.offset) {
            return fail(fmt::format("member {} offset {} is not a multiple of {}", i, e.offset, alignment));
        }
        if (e.offset < fh.size_bytes) return fail(fmt::format("member {} overlaps the file header", i));
        if (e.offset < table_end) return fail(fmt::format("member {} overlaps the entry table", i));
        if (e.offset < cursor) {
            // The earlier members are in place and ascending: the candidate is
            // the last one that starts at or before this member.
            const auto after = std::ranges::upper_bound(entries.first(i), e.offset, {}, &Entry::offset);
            if (after != entries.begin() && e.offset < std::prev(after)->end()) {
                return fail(fmt::format("member {} overlaps member {}", i, std::prev(after) - entries.begin()));
            }
        }
        if (const std::uint64_t expected = aligned(cursor); e.offset != expected) {
            return fail(fmt::format("member {} is at offset {}, expected {}", i, e.offset, expected));
        }
        const auto padding = bytes.subspan(static_cast<std::size_t>(cursor), static_cast<std::size_t>(e.offset - cursor));
        if (std::ranges::any_of(padding, [](std::uint8_t b) { return b != 0; })) {
            return fail(fmt::format("padding before member {} is not zero", i));
        }
        cursor = e.end();

        const auto member = bytes.subspan(e.offset, e.size);
        // The name only reaches messages that are replaced here by ones naming the index.
        auto kind = classify_member("member", member);
        if (!kind && kind.error().kind == BinaryErrorKind::UnknownMemberMagic) {
            return fail(fmt::format("member {} has an unknown magic 0x{:08x}", i, kind.error().magic));
        }
        if (!kind) return std::unexpected(std::move(kind.error()));
        if (*kind != e.kind) {
            return fail(fmt::format("member {} has kind {} but its magic is that of kind {}", i, e.kind, *kind));
        }
        FieldReader read(member);
        Header own;
        read(own.content_id, 0, fh.content_id);
        read(own.target_profile_id, 0, fh.target_profile_id);
        if (read.error) return std::unexpected(std::move(*read.error));
        if (own.content_id != e.content_id) {
            return fail(fmt::format("member {} content_id 0x{:08x} differs from its header's 0x{:08x}", i, e.content_id,
                                    own.content_id));
        }
        if (own.target_profile_id != h.target_profile_id) {
            return fail(fmt::format("member {} targets profile {} but the bundle targets {}", i, own.target_profile_id,
                                    h.target_profile_id));
        }
    }
    if (cursor != length) return fail(fmt::format("{} bytes follow the last member", length - cursor));

    // As the writer computes it: everything after the header while the entry
    // table was still zero.
    const std::uint32_t content_id = crc32_with_zeroed_range(bytes.subspan(fh.size_bytes), 0, table_end - fh.size_bytes);
    if (h.content_id != content_id) {
        return fail(fmt::format("content_id 0x{:08x} differs from the computed 0x{:08x}", h.content_id, content_id));
    }
    return {};
}

}  // namespace

std::expected<VerifiedBundle, BinaryError> verify_bundle(const std::filesystem::path& path, files::Streams streams) {
    // A stream is read as far as its header says and one byte more: what
    // is no bundle (an endless stream among them) stops at its first bytes,
    // and a bundle is never followed further than its size.
    const auto& fh = format::layouts().common.file_header;
    std::optional<std::uint32_t> declared;
    const auto stream_end = [&](std::span<const std::uint8_t> read) -> std::optional<std::uint64_t> {
        FieldReader field(read);
        std::uint32_t magic = 0;
        field(magic, 0, fh.magic);
        if (field.error) return std::nullopt;
        if (magic != format::layouts().bundle.magic) return 0;
        std::uint32_t total_size = 0;
        field(total_size, 0, fh.total_size);
        if (field.error) return std::nullopt;
        declared = total_size;
        return std::uint64_t{total_size} + 1;
    };
    auto bytes = files::read_file_bytes(path, kMaxBinaryFileBytes, streams, stream_end);
    if (!bytes) return std::unexpected(BinaryError::io_error(path, std::move(bytes.error())));
    if (declared && bytes->size() > *declared) {
        return std::unexpected(BinaryError::invalid_bundle(
            path, fmt::format("holds more than the {} bytes its header records", *declared)));
    }
    return verify_bundle_bytes(path, *bytes);
}

std::expected<VerifiedBundle, BinaryError> verify_bundle_bytes(const std::filesystem::path& path,
                                                               std::span<const std::uint8_t> bytes) {
    auto frame = read_frame(path, bytes);
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (auto checked = check_layout(path, bytes, *frame); !checked) {
        return std::unexpected(std::move(checked.error()));
    }

    VerifiedBundle out;
    out.version_major = frame->header.version_major;
    out.version_minor = frame->header.version_minor;
    out.members.reserve(frame->entries.size());
    for (const Entry& e : frame->entries) {
        const auto member = bytes.subspan(e.offset, e.size);
        out.members.push_back(VerifiedMember{e.kind, e.id, e.content_id, e.name_hash,
                                             std::vector<std::uint8_t>(member.begin(), member.end())});
    }
    return out;
}

std::expected<void, BinaryError> verify_member_bytes(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes) {
    const auto& fh = format::layouts().common.file_header;
    if (bytes.size() < fh.size_bytes) return std::unexpected(BinaryError::member_too_small(files::display_path(path)));
    FieldReader read(bytes);
    std::uint32_t total_size = 0;
    read(total_size, 0, fh.total_size);
    if (read.error) return std::unexpected(std::move(*read.error));
    // The size first: a file cut short fails its checksum too, and the size
    // says what happened to it.
    if (total_size != bytes.size()) {
        return std::unexpected(BinaryError::damaged_member(
            path, fmt::format("its header records {} bytes but the file holds {}", total_size, bytes.size())));
    }
    auto crc = file_crc(bytes);
    if (!crc) return std::unexpected(std::move(crc.error()));
    if (crc->computed != crc->stored) {
        return std::unexpected(BinaryError::damaged_member(
            path, fmt::format("its bytes have the CRC-32 0x{:08x}, its header records 0x{:08x}", crc->computed,
                              crc->stored)));
    }
    return {};
}

}  // namespace qenc::binary
