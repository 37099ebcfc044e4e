/*
 * Takes application bundles apart to find which fonts their scenes refer to, and provides the
 * pieces for writing them back beside a font catalog. Inspection verifies a bundle, walks each
 * scene binary using offsets looked up in the format table, and accepts the bundle only if its
 * scenes agree on one font list. The verified members it returns can go to rebuild_bundle, while
 * catalog_members turns a map of fonts into new bundle members. commit_files then hands all
 * finished files to one output set and translates its failures into driver errors.
 */
#include "main/font_link.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "binary/reader.hpp"
#include "main/utilities.hpp"

namespace qenc::cli {

namespace {

constexpr std::string_view kBackupSuffix = "qen-font-link-backup";

DriverError bundle_error(const std::filesystem::path& path, std::string_view problem) {
    return error_from_message(files::path_message(path, problem));
}

// Where inspection reads the scene binaries, all taken from the format table.
struct SceneLayout {
    // The member kind that marks a scene inside a bundle; it comes from the bundle family, while
    // the resource kind for fonts below comes from the scene family.
    std::uint32_t qsb_kind = 0;
    std::uint32_t magic = 0;
    std::uint64_t header_size = 0;      // file header size
    std::uint32_t section_count = 0;    // its field offset
    std::uint64_t entry_size = 0;       // section directory entry size
    std::uint32_t entry_type = 0;       // its field offsets
    std::uint32_t entry_offset = 0;
    std::uint32_t entry_count = 0;
    std::uint64_t ref_size = 0;         // res_ref record size
    std::uint32_t ref_resource_id = 0;  // its field offsets
    std::uint32_t ref_kind = 0;
    std::uint32_t ref_flags = 0;
    // A value, not an offset: the byte found at ref_kind is compared with it. Likewise
    // res_refs_type is compared with what is read at entry_type.
    std::uint32_t font_kind = 0;
    std::uint16_t res_refs_type = 0;
};

// Turns an unknown field name into a driver error, so a format table lacking the field stops the
// work before any scene byte is interpreted.
std::expected<std::uint32_t, DriverError> field_offset(const format::Structure& structure, std::string_view name) {
    auto field = or_driver_error(structure.field(name));
    if (!field) return std::unexpected(std::move(field.error()));
    return (*field)->offset;
}

// Resolves every size, offset and constant by name, so scene_fonts contains no layout numbers of
// its own. The first name that cannot be found ends the lookup with its error, and no partly
// filled layout gets out.
std::expected<SceneLayout, DriverError> scene_layout(const format::FormatSpec& spec) {
    const format::FormatFamily& qsb = spec.family(format::kFamilyQsb);
    SceneLayout l;
    auto qsb_kind = or_driver_error(spec.family(format::kFamilyBundle).enum_value("member_kind", "qsb"));
    if (!qsb_kind) return std::unexpected(std::move(qsb_kind.error()));
    l.qsb_kind = *qsb_kind;
    l.magic = qsb.magic_u32();

    auto header = or_driver_error(spec.common_structure("file_header"));
    if (!header) return std::unexpected(std::move(header.error()));
    auto entry = or_driver_error(spec.common_structure("section_directory_entry"));
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto ref = or_driver_error(qsb.structure("res_ref"));
    if (!ref) return std::unexpected(std::move(ref.error()));
    auto font_kind = or_driver_error(qsb.enum_value("resource_kind", "font"));
    if (!font_kind) return std::unexpected(std::move(font_kind.error()));
    l.font_kind = *font_kind;
    l.header_size = (*header)->size;
    l.entry_size = (*entry)->size;
    l.ref_size = (*ref)->size;

    // Each row pairs a destination in the layout with the structure and field name that supply it.
    // An offset field added to SceneLayout needs a row here, or it keeps its default of 0 and
    // reads would hit the start of the record.
    const std::pair<std::uint32_t*, std::pair<const format::Structure*, std::string_view>> fields[] = {
        {&l.section_count, {*header, "section_count"}}, {&l.entry_type, {*entry, "type"}},
        {&l.entry_offset, {*entry, "offset"}},           {&l.entry_count, {*entry, "count"}},
        {&l.ref_resource_id, {*ref, "resource_id"}},     {&l.ref_kind, {*ref, "kind"}},
        {&l.ref_flags, {*ref, "flags"}},
    };
    for (const auto& [out, where] : fields) {
        auto offset = field_offset(*where.first, where.second);
        if (!offset) return std::unexpected(std::move(offset.error()));
        *out = *offset;
    }

    // The sections are searched directly as a map, so absence has to be turned into an error here,
    // before the iterator is used.
    const auto section = qsb.sections.find("res_refs");
    if (section == qsb.sections.end()) {
        return std::unexpected(error_from_message("format table: the scene family has no res_refs section"));
    }
    l.res_refs_type = section->second.type_id;
    return l;
}

// Only a two-byte T takes the first branch; every other type reads four bytes. Use it with 16-bit
// and 32-bit unsigned integers only, and use read_byte for single bytes.
template <class T>
std::expected<T, DriverError> read_le(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if constexpr (sizeof(T) == 2) {
        auto v = binary::read_u16_le(bytes, offset);
        if (!v) return std::unexpected(DriverError::from_error(v.error()));
        return *v;
    } else {
        auto v = binary::read_u32_le(bytes, offset);
        if (!v) return std::unexpected(DriverError::from_error(v.error()));
        return *v;
    }
}

// Checks the bound itself, since indexing a span does not; the offset that failed goes into the
// error.
std::expected<std::uint8_t, DriverError> read_byte(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (offset >= bytes.size()) {
        return std::unexpected(DriverError::from_error(binary::BinaryError::truncated_binary(offset)));
    }
    return bytes[offset];
}

// The font references of one scene binary, in record order.
std::expected<std::vector<SceneFontRef>, DriverError> scene_fonts(const std::filesystem::path& path,
                                                                 std::span<const std::uint8_t> data,
                                                                 const SceneLayout& l) {
    const std::uint64_t length = data.size();
    // Ensures that a whole file header is present before the magic and the section count are read
    // from it.
    if (length < l.header_size) return std::unexpected(bundle_error(path, "QSB member is truncated"));
    auto magic = read_le<std::uint32_t>(data, 0);
    if (!magic) return std::unexpected(std::move(magic.error()));
    if (*magic != l.magic) return std::unexpected(bundle_error(path, "QSB member has a bad magic"));
    auto count = read_le<std::uint16_t>(data, l.section_count);
    if (!count) return std::unexpected(std::move(count.error()));
    // A u16 count of entries of a u32-sized structure: the product fits 64 bits.
    if (l.header_size + std::uint64_t{*count} * l.entry_size > length) {
        // The end of the directory may coincide with the end of the data. With a 32-byte header
        // and 3 entries of 16 bytes, for example, 80 bytes are needed: a member of 80 passes and
        // one of 79 fails.
        return std::unexpected(bundle_error(path, "QSB section directory is out of bounds"));
    }

    std::vector<SceneFontRef> fonts;
    for (std::uint64_t j = 0; j < *count; ++j) {
        const std::uint64_t entry = l.header_size + j * l.entry_size;
        auto type = read_le<std::uint16_t>(data, entry + l.entry_type);
        if (!type) return std::unexpected(std::move(type.error()));
        // Sections of other types are passed over without looking at their offset or count, so
        // damage there goes unreported by this function.
        if (*type != l.res_refs_type) continue;

        // The offset counts from the start of the scene binary, not from the end of the directory.
        // The bounds check below covers all records at once; a count of 0 passes with any offset
        // up to the length and yields no fonts.
        auto offset = read_le<std::uint32_t>(data, entry + l.entry_offset);
        if (!offset) return std::unexpected(std::move(offset.error()));
        auto records = read_le<std::uint32_t>(data, entry + l.entry_count);
        if (!records) return std::unexpected(std::move(records.error()));
        // u32 + u32 x a u32-sized record stays below 2^64.
        if (std::uint64_t{*offset} + std::uint64_t{*records} * l.ref_size > length) {
            return std::unexpected(bundle_error(path, "QSB resource refs are out of bounds"));
        }
        for (std::uint64_t k = 0; k < *records; ++k) {
            const std::uint64_t record = *offset + k * l.ref_size;
            auto kind = read_byte(data, record + l.ref_kind);
            if (!kind) return std::unexpected(std::move(kind.error()));
            // Other resources are skipped before the index is assigned, so the index counts fonts
            // only: the kinds image, font, image, font give the two fonts indices 0 and 1.
            if (*kind != l.font_kind) continue;
            // The index is 16 bits wide. With 65536 fonts stored, the last has index 65535, and
            // the next would wrap to 0 and share the index of the first.
            if (fonts.size() > 0xFFFF) {
                return std::unexpected(bundle_error(path, "QSB resource refs hold more than 65536 fonts"));
            }
            auto id = read_le<std::uint32_t>(data, record + l.ref_resource_id);
            if (!id) return std::unexpected(std::move(id.error()));
            auto flags = read_byte(data, record + l.ref_flags);
            if (!flags) return std::unexpected(std::move(flags.error()));
            // The index is the list's size before the push, so it equals the font's position in
            // the result. A resource id that occurs twice keeps two entries.
            fonts.push_back(SceneFontRef{*id, static_cast<std::uint16_t>(fonts.size()), *flags});
        }
        // Only the first res_refs section in the directory is read; a later one of the same type
        // is not looked at.
        break;
    }
    // A scene without a res_refs section, or with no font among its references, gives an empty
    // list and is not an error.
    return fonts;
}

}  // namespace

// For a scene binary already in memory: path is not opened here and serves only to name the file
// in error messages.
std::expected<std::vector<SceneFontRef>, DriverError> scene_font_refs(const std::filesystem::path& path,
                                                                      std::span<const std::uint8_t> scene,
                                                                      const format::FormatSpec& spec) {
    auto layout = scene_layout(spec);
    if (!layout) return std::unexpected(std::move(layout.error()));
    return scene_fonts(path, scene, *layout);
}

std::expected<BundleInspection, DriverError> inspect_scene_member(const std::filesystem::path& path,
                                                                  const format::FormatSpec& spec) {
    // The rewritten application is named after its file, which a stream
    // (however its descriptor is named) does not have.
    if (files::names_own_descriptor(path)) return std::unexpected(bundle_error(path, "not a regular file"));
    // Verification comes before the layout lookup and the walk, so scene_fonts only sees member
    // data that verify_bundle has returned.
    auto bundle = binary::verify_bundle(path);
    if (!bundle) return std::unexpected(DriverError::from_error(bundle.error()));
    auto layout = scene_layout(spec);
    if (!layout) return std::unexpected(std::move(layout.error()));

    // Holds one list per scene member, even an empty one, so that a scene without fonts still
    // takes part in the comparison below.
    std::vector<std::vector<SceneFontRef>> scenes;
    for (const binary::VerifiedMember& member : bundle->members) {
        if (member.kind != layout->qsb_kind) continue;
        auto fonts = scene_fonts(path, member.data, *layout);
        if (!fonts) return std::unexpected(std::move(fonts.error()));
        scenes.push_back(std::move(*fonts));
    }
    // Also guards the call to front() at the end, which needs at least one list.
    if (scenes.empty()) return std::unexpected(bundle_error(path, "no QSB member"));
    // Comparing neighbours is enough, because equality carries along the chain. Vectors compare
    // element by element, so order matters: a scene listing fonts A, B does not match one listing
    // B, A.
    for (std::size_t i = 1; i < scenes.size(); ++i) {
        if (scenes[i] != scenes[i - 1]) return std::unexpected(bundle_error(path, "scenes have incompatible font sets"));
    }
    // Since all lists are equal by now, the first stands for every scene. The font references hold
    // plain numbers rather than views into the member data, so moving the members out does not
    // affect them.
    return BundleInspection{path, bundle->version_major, bundle->version_minor, std::move(bundle->members),
                            std::move(scenes.front())};
}

// Results follow the order of paths, so position i describes path i. The first bundle that fails
// ends the run, and the analyses already gathered are dropped.
std::expected<std::vector<BundleInspection>, DriverError> collect_member_analyses(
    std::span<const std::filesystem::path> paths, const format::FormatSpec& spec) {
    std::vector<BundleInspection> out;
    out.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        auto inspected = inspect_scene_member(path, spec);
        if (!inspected) return std::unexpected(std::move(inspected.error()));
        out.push_back(std::move(*inspected));
    }
    return out;
}

// The names are made up from kind and id, so kind 1 with id 5 becomes member-1-5. They are not the
// names the bundle was built with, which is why rebuild_bundle supplies the stored name hashes
// separately.
std::vector<binary::BundleMember> repacked_members(std::span<const binary::VerifiedMember> members) {
    std::vector<binary::BundleMember> out;
    out.reserve(members.size());
    for (const binary::VerifiedMember& m : members) {
        out.push_back(binary::BundleMember{fmt::format("member-{}-{}", m.kind, m.id), m.data, m.kind, m.id});
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, binary::BinaryError> rebuild_bundle(
    std::uint16_t version_major, std::uint16_t version_minor, std::span<const binary::VerifiedMember> members) {
    const std::vector<binary::BundleMember> repacked = repacked_members(members);
    // Hashes and repacked members are matched by position, so both lists must be built from the
    // same members in the same order.
    std::vector<std::uint32_t> name_hashes;
    name_hashes.reserve(members.size());
    for (const binary::VerifiedMember& m : members) name_hashes.push_back(m.name_hash);
    return binary::build_bundle_with_name_hashes(repacked, version_major, version_minor,
                                                 std::span<const std::uint32_t>(name_hashes));
}

// Consumes the map and numbers the fonts consecutively from first_id in ascending asset id order,
// whatever order they were inserted in. With first_id 10, assets 0x2a and 0x07 become
// font-00000007.qfb with id 10 and font-0000002a.qfb with id 11.
std::expected<std::vector<binary::BundleMember>, DriverError> catalog_members(
    std::map<std::uint32_t, binary::VerifiedMember>&& fonts, std::uint16_t first_id) {
    // Member ids are 16 bits, so the last one, first_id + size - 1, may be at most 65535. Starting
    // at 65535, one font fits (the sum is 65536) and two are refused. The sum is formed in 64 bits
    // so that it cannot wrap.
    if (std::uint64_t{first_id} + fonts.size() > std::uint64_t{0xFFFF} + 1) {
        return std::unexpected(error_from_message("font catalog would need more than 65536 members"));
    }
    std::vector<binary::BundleMember> out;
    out.reserve(fonts.size());
    // Wider than the ids it produces: after id 65535 is handed out the counter moves on to 65536
    // instead of wrapping, and the check above keeps the narrowing cast exact.
    std::uint32_t id = first_id;
    for (auto& [asset_id, font] : fonts) {
        out.push_back(binary::BundleMember{fmt::format("font-{:08x}.qfb", asset_id), std::move(font.data), font.kind,
                                           static_cast<std::uint16_t>(id++)});
    }
    return out;
}

// Entries whose rewrites value is set name the input they replace by its index in inputs, so the
// caller must pass inputs in the order those indices were taken from.
std::expected<void, DriverError> commit_files(std::span<const CommitEntry> entries,
                                              std::span<const std::filesystem::path> inputs,
                                              const files::FileOps* ops) {
    // Checked against the inputs in the commit's own walk along each path,
    // at the place it writes: an application's new form may replace that
    // application (an output folder that holds the applications rewrites
    // them in place), but no other input; every other file may replace none.
    files::OutputSet set;
    for (const CommitEntry& e : entries) {
        // An index beyond the inputs is treated like none at all, so that entry gets no permission
        // to replace an input.
        const bool own = e.rewrites && *e.rewrites < inputs.size();
        set.add(e.target, std::span<const std::uint8_t>(e.bytes), own ? e.rewrites : std::nullopt);
    }
    // All entries go into a single commit rather than being written one by one in the loop; ops is
    // passed through unchanged.
    auto committed = set.commit(inputs, files::CommitOptions{ops, kBackupSuffix});
    if (committed) return {};
    const files::WriteError& e = committed.error();
    switch (e.kind) {
        case files::WriteErrorKind::NoFileName: return std::unexpected(not_a_file_path(e.path));
        case files::WriteErrorKind::RepeatedOutput:
            return std::unexpected(bundle_error(e.path, "font-link output path given more than once"));
        case files::WriteErrorKind::Io:
            // A directory at the target gets a message naming the path, with the causes kept;
            // other I/O errors leave the switch and are reported below in their own words.
            if (e.code == std::error_code(EISDIR, std::system_category())) {
                return std::unexpected(DriverError{files::path_message(e.path, "is a directory"), e.cause});
            }
            break;
        case files::WriteErrorKind::SameAsInput: break;
    }
    // Reached for the remaining I/O errors and for an output that matches an input it may not
    // replace; message and causes are passed on as they are.
    return std::unexpected(DriverError::from_error(e));
}

}  // namespace qenc::cli
