/*
 * Requests text in a font at a pixel size from a FontManager, then checks what it records, what it
 * builds and what stays in the process-wide pack cache. A request passes through two stages:
 * request_with_options merges code points and link policy under a key of path and size, and build
 * turns the recorded keys into packs, ordinals and content ids. Request tests need no font file,
 * because nothing is read before build. Build tests share the cache, so their fixture empties it
 * around each one and they can assert exact entry counts. They tell a cache hit from a rebuild by
 * comparing buffer pointers rather than contents.
 */
#include "font/manager.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "font_test_support.hpp"

namespace qenc::font {
namespace {

using testing::dejavu_sans;
using testing::read_all;
using qenc::test::TempDir;

// Keeps a null pointer apart from an empty string: null becomes nullopt (no charset declared),
// while "" becomes a declared but empty charset, and the two give different results.
std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

// Both ends are included, so range(0x30, 0x33) yields the four digits 0 to 3. The last value must
// stay below the 32-bit maximum, or the counter wraps and the loop never ends.
CodepointSet range(std::uint32_t first, std::uint32_t last) {
    CodepointSet s;
    for (std::uint32_t c = first; c <= last; ++c) s.insert(c);
    return s;
}

// ---- requests ---------------------------------------------------------------

struct CharsetRow {
    const char* name;
    const char* text;
    const char* charset;  // nullptr: no charset declared
    // Asks for the printable ASCII set when no charset is declared; a declared charset takes its
    // place.
    bool ascii_fallback;
    // The exact set, so a surplus code point fails the row as surely as a missing one.
    CodepointSet expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure output
// instead of its raw bytes.
void PrintTo(const CharsetRow& row, std::ostream* os) { *os << row.name; }

class RequestCharsets : public ::testing::TestWithParam<CharsetRow> {};

TEST_P(RequestCharsets, RecordsTheCodePointsTheTextNeeds) {
    const CharsetRow& row = GetParam();
    FontManager m;
    auto key = m.request_with_options(std::filesystem::path("f.ttf"), 16, row.text, opt(row.charset), std::nullopt,
                                      row.ascii_fallback);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    EXPECT_EQ(key->path, "f.ttf");
    EXPECT_EQ(key->size_px, 16);
    ASSERT_EQ(m.charsets().size(), 1u);
    // The recorded set holds only what was asked for. The question mark that each built pack also
    // carries is absent here, as the empty rows show; it joins the set at build time.
    EXPECT_EQ(m.charsets().at(*key), row.expected);
    // The request named no policy, so the key gets no entry at all rather than a default one.
    EXPECT_TRUE(m.link_policies().empty());
}

// Text always contributes its own code points; the charset or the ASCII fallback is added to them.
// With text "A" and charset "x\ny\r" the line breaks are dropped and 0x41, 0x78 and 0x79 remain,
// with no ASCII range although the fallback flag is set. A declared empty charset suppresses the
// fallback in the same way, leaving nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, RequestCharsets,
    ::testing::Values(
        CharsetRow{"LineBreaksDropped", "A\r\nB", nullptr, false, {0x41, 0x42}},
        CharsetRow{"RepeatsOnce", "abba", nullptr, false, {0x61, 0x62}},
        CharsetRow{"NonAscii", "h\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", nullptr, false, {0x68, 0xE9, 0x4E2D, 0x1F600}},
        CharsetRow{"MalformedByteIsReplacement", "a\xFF", nullptr, false, {0x61, 0xFFFD}},
        CharsetRow{"EmptyTextNothing", "", nullptr, false, {}},
        CharsetRow{"RuntimeBoundAddsPrintableAscii", "", nullptr, true, range(0x20, 0x7E)},
        CharsetRow{"RuntimeBoundKeepsItsText", "\xC3\xA9", nullptr, true,
                   [] {
                       // The fallback covers 95 code points, 0x20 to 0x7E; U+00E9 from the text
                       // lies outside it, so the union has 96.
                       auto s = range(0x20, 0x7E);
                       s.insert(0xE9);
                       return s;
                   }()},
        CharsetRow{"EmptyCharsetReplacesFallback", "", "", true, {}},
        CharsetRow{"CharsetWithoutLineBreaks", "A", "x\ny\r", true, {0x41, 0x78, 0x79}},
        CharsetRow{"CharsetWithoutRuntimeBinding", "", "0123", false, range(0x30, 0x33)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FontManagerRequest, NoFontRecordsNothing) {
    FontManager m;
    // Text, a valid policy and the ASCII fallback are all supplied, so a request that recorded
    // anything before checking for a font would show up in one of the three containers below.
    auto key = m.request_with_options(std::nullopt, 16, "abc", std::nullopt, std::string("embedded"), true);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind, FontErrorKind::NoFont);
    EXPECT_EQ(key.error().message, "object uses text but no font is configured");
    EXPECT_TRUE(m.requested().empty());
    EXPECT_TRUE(m.charsets().empty());
    EXPECT_TRUE(m.link_policies().empty());
}

TEST(FontManagerRequest, KeysMergeByPathComponentsAndKeepFirstRequestOrder) {
    FontManager m;
    ASSERT_TRUE(m.request_with_options(std::filesystem::path("fonts/b.ttf"), 16, "a", {}, {}, false));
    ASSERT_TRUE(m.request_with_options(std::filesystem::path("fonts/a.ttf"), 24, "b", {}, {}, false));
    // Paths compare component by component, so the doubled separator names the same font. This
    // request joins the first key and adds 'c' to its 'a' instead of creating a fourth key.
    ASSERT_TRUE(m.request_with_options(std::filesystem::path("fonts//b.ttf"), 16, "c", {}, {}, false));
    // Same file at another size, which makes a separate key.
    ASSERT_TRUE(m.request_with_options(std::filesystem::path("fonts/b.ttf"), 12, "d", {}, {}, false));

    ASSERT_EQ(m.requested().size(), 3u);
    EXPECT_EQ(m.requested()[0], (FontKey{"fonts/b.ttf", 16}));
    // Merging the third request into the first leaves this key in second place.
    EXPECT_EQ(m.requested()[1], (FontKey{"fonts/a.ttf", 24}));
    EXPECT_EQ(m.requested()[2], (FontKey{"fonts/b.ttf", 12}));
    EXPECT_EQ(m.charsets().at(FontKey{"fonts/b.ttf", 16}), (CodepointSet{'a', 'c'}));

    // Key order, not request order.
    std::vector<FontKey> order;
    for (const auto& [key, set] : m.charsets()) order.push_back(key);
    // Keys sort by path first and then by size, which puts a.ttf at 24 before b.ttf at 12.
    EXPECT_EQ(order, (std::vector<FontKey>{{"fonts/a.ttf", 24}, {"fonts/b.ttf", 12}, {"fonts/b.ttf", 16}}));
}

struct PolicyRow {
    const char* name;
    // A nullopt entry is a request that names no policy; it neither records nor conflicts with
    // anything.
    std::vector<std::optional<std::string>> links;  // one request each, in order
    std::optional<std::string> policy;              // the recorded policy afterwards
    // Compared as a whole, so the order of the warnings and the absence of extra ones matter too.
    std::vector<std::string> warnings;
};

void PrintTo(const PolicyRow& row, std::ostream* os) { *os << row.name; }

class LinkPolicies : public ::testing::TestWithParam<PolicyRow> {};

TEST_P(LinkPolicies, MergeByPrecedenceAndWarnOnce) {
    const PolicyRow& row = GetParam();
    FontManager m;
    const std::filesystem::path font = "fonts/ui.ttf";
    // Each pass repeats the same path, size and text on one manager, so only the policy can differ
    // between requests.
    for (const auto& link : row.links) {
        auto key = m.request_with_options(font, 16, "x", std::nullopt, link, false);
        ASSERT_TRUE(key.has_value()) << key.error().message;
    }
    const FontKey key{font, 16};
    // Presence is asserted before the lookup, so a missing policy stops the test with a plain
    // failure instead of an exception from at().
    if (row.policy) {
        ASSERT_TRUE(m.link_policies().contains(key));
        EXPECT_EQ(m.link_policies().at(key), *row.policy);
    } else {
        EXPECT_FALSE(m.link_policies().contains(key));
    }
    EXPECT_EQ(m.warnings(), row.warnings);
}

// The recorded policy comes first and the new one second, whichever wins. The same pair met in the
// opposite order is therefore a different warning text.
std::string conflict(const char* recorded, const char* requested, const char* winner) {
    return std::string("fonts/ui.ttf @16px: conflicting font_link policies '") + recorded + "' and '" + requested +
           "'; using '" + winner + "'";
}

// Embedded beats auto, and auto beats external, regardless of arrival order. In the last row
// external then auto records auto, embedded then replaces it, and the final external loses to
// embedded: three different pairs, three warnings. In the row for identical warnings, the
// embedded/auto conflict occurs three times but is reported once.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinkPolicies,
    ::testing::Values(
        PolicyRow{"NoneNamed", {std::nullopt, std::nullopt}, std::nullopt, {}},
        PolicyRow{"FirstNamedIsRecorded", {std::nullopt, "external", std::nullopt}, "external", {}},
        PolicyRow{"SameTwice", {"auto", "auto"}, "auto", {}},
        PolicyRow{"ExternalThenEmbedded",
                  {"external", "embedded"},
                  "embedded",
                  {conflict("external", "embedded", "embedded")}},
        PolicyRow{"EmbeddedThenAuto", {"embedded", "auto"}, "embedded", {conflict("embedded", "auto", "embedded")}},
        PolicyRow{"IdenticalWarningOnce",
                  {"embedded", "auto", "auto", "embedded", "auto"},
                  "embedded",
                  {conflict("embedded", "auto", "embedded")}},
        PolicyRow{"ExternalThenAuto", {"external", "auto"}, "auto", {conflict("external", "auto", "auto")}},
        PolicyRow{"AutoThenExternal", {"auto", "external"}, "auto", {conflict("auto", "external", "auto")}},
        PolicyRow{"EachDistinctConflictOnce",
                  {"external", "auto", "embedded", "external"},
                  "embedded",
                  {conflict("external", "auto", "auto"), conflict("auto", "embedded", "embedded"),
                   conflict("embedded", "external", "embedded")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FontManagerRequest, UnknownPolicyFailsButKeepsTheCodePoints) {
    // Names must match exactly: wrong case and surrounding spaces are rejected, and an empty
    // string counts as a named, unknown policy rather than as none.
    for (const char* bad : {"Embedded", "", " auto", "auto ", "internal"}) {
        SCOPED_TRACE(bad);
        FontManager m;
        auto key = m.request_with_options(std::filesystem::path("f.ttf"), 12, "Q", std::nullopt, std::string(bad), true);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().kind, FontErrorKind::LinkPolicy);
        EXPECT_EQ(key.error().policy, bad);
        EXPECT_EQ(key.error().message,
                  std::string("unsupported font link policy '") + bad + "' (expected embedded/external/auto)");
        const FontKey k{"f.ttf", 12};
        // The key and its code points are recorded before the policy is examined, so a failed
        // request still leaves them behind.
        ASSERT_EQ(m.requested(), std::vector<FontKey>{k});
        // 'Q' already lies within printable ASCII, so the fallback range alone is the expected
        // set.
        EXPECT_EQ(m.charsets().at(k), range(0x20, 0x7E));
        EXPECT_FALSE(m.link_policies().contains(k));
    }
}

TEST(FontManagerRequest, UnknownPolicyLeavesARecordedPolicyAlone) {
    FontManager m;
    ASSERT_TRUE(m.request_with_options(std::filesystem::path("f.ttf"), 12, "", {}, std::string("external"), false));
    // Matching is case-sensitive, so this fails as unknown. It never reaches the merge, which is
    // why the policy stays "external" and no conflict warning appears.
    ASSERT_FALSE(m.request_with_options(std::filesystem::path("f.ttf"), 12, "", {}, std::string("EXTERNAL"), false));
    EXPECT_EQ(m.link_policies().at(FontKey{"f.ttf", 12}), "external");
    EXPECT_TRUE(m.warnings().empty());
}

// ---- build and the process-wide cache ----------------------------------------

class FontManagerBuild : public ::testing::Test {
protected:
    // The cache outlives any single manager, so packs left by an earlier test would turn expected
    // misses into hits and spoil the size checks.
    void SetUp() override { clear_font_pack_cache(); }
    void TearDown() override { clear_font_pack_cache(); }

    static FontKey request(FontManager& m, const std::filesystem::path& font, std::uint16_t size,
                           std::string_view text = "Hi") {
        auto key = m.request_with_options(font, size, text, std::nullopt, std::nullopt, false);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed request is
        // reported here and a default key is returned to let the test carry on.
        EXPECT_TRUE(key.has_value());
        return key.value_or(FontKey{});
    }

    // Build adds U+003F to the recorded set before forming the cache key, but charsets() does not
    // show it. A cache key computed by hand must add it as well, or it will not match the stored
    // entry.
    static CodepointSet with_question_mark(CodepointSet s) {
        s.insert(0x3F);
        return s;
    }
};

TEST_F(FontManagerBuild, NoRequestsBuildNothing) {
    FontManager m;
    // Zero packs do not exceed a limit of zero, so this succeeds.
    ASSERT_TRUE(m.build(0).has_value());
    EXPECT_TRUE(m.packs().empty());
    EXPECT_TRUE(m.ordinals().empty());
    EXPECT_TRUE(m.content_ids().empty());
    // find_pack answers an unbuilt key with null, whereas pack() aborts.
    EXPECT_EQ(m.find_pack(FontKey{dejavu_sans(), 16}), nullptr);
    EXPECT_EQ(font_pack_cache_size(), 0u);
}

TEST_F(FontManagerBuild, TooManyPacksBeforeAnyFileIsRead) {
    FontManager m;
    // None of these files exists: reading one would fail with Io instead.
    request(m, "/nonexistent/a.ttf", 16);
    request(m, "/nonexistent/b.ttf", 16);
    request(m, "/nonexistent/a.ttf", 24);
    auto built = m.build(2);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind, FontErrorKind::TooManyPacks);
    // Packs are counted by key, not by file: two files, one of them at two sizes, need three.
    EXPECT_EQ(built.error().required, 3u);
    EXPECT_EQ(built.error().limit, 2u);
    EXPECT_EQ(built.error().message, "scene requires 3 font packs; runtime limit is 2");
    EXPECT_TRUE(m.packs().empty());

    // At the limit the files are read.
    auto at_limit = m.build(3);
    ASSERT_FALSE(at_limit.has_value());
    EXPECT_EQ(at_limit.error().kind, FontErrorKind::Io);
}

TEST_F(FontManagerBuild, OrdinalsFollowKeyOrderAndContentIdsThePacks) {
    FontManager m;
    // The larger size is requested first on purpose, so that request order and key order differ
    // and the ordinals show which one is used.
    const FontKey k24 = request(m, dejavu_sans(), 24);
    const FontKey k16 = request(m, dejavu_sans(), 16);
    ASSERT_TRUE(m.build(2).has_value());

    EXPECT_EQ(m.requested(), (std::vector<FontKey>{k24, k16}));
    EXPECT_EQ(m.ordinals().at(k16), 0u);
    EXPECT_EQ(m.ordinals().at(k24), 1u);
    for (const FontKey& k : {k16, k24}) {
        const FontPack& p = m.pack(k);
        EXPECT_EQ(p.size_px, k.size_px);
        EXPECT_EQ(m.content_ids().at(k), p.content_hash);
        // U+003F is always built in, whatever the text asked for.
        EXPECT_TRUE(p.cmap->contains(0x3F));
        EXPECT_TRUE(p.cmap->contains('H'));
        EXPECT_TRUE(p.cmap->contains('i'));
    }
    // Font and text are the same for both keys; the size alone changes the content hash.
    EXPECT_NE(m.content_ids().at(k16), m.content_ids().at(k24));
}

TEST_F(FontManagerBuild, SecondSizeBorrowsTheCachedFontBytes) {
    FontManager m;
    const FontKey k16 = request(m, dejavu_sans(), 16);
    const FontKey k24 = request(m, dejavu_sans(), 24);
    ASSERT_TRUE(m.build(8).has_value());
    // Comparing addresses shows that both packs hold one buffer; equal contents would prove
    // nothing about sharing.
    EXPECT_EQ(m.pack(k16).font_data.get(), m.pack(k24).font_data.get());
    EXPECT_EQ(font_pack_cache_size(), 2u);

    // Other code points at a size already cached borrow the bytes as well.
    FontManager other;
    const FontKey k16b = request(other, dejavu_sans(), 16, "xyz");
    ASSERT_TRUE(other.build(8).has_value());
    EXPECT_EQ(other.pack(k16b).font_data.get(), m.pack(k16).font_data.get());
    // Same file and size but other code points gives different content, hence a third cache entry
    // even though the font bytes are shared.
    EXPECT_NE(other.pack(k16b).content_hash, m.pack(k16).content_hash);
    EXPECT_EQ(font_pack_cache_size(), 3u);
}

TEST_F(FontManagerBuild, HitReturnsAnEqualCopyOfTheCachedPack) {
    FontManager first;
    const FontKey key = request(first, dejavu_sans(), 20, "Hello");
    ASSERT_TRUE(first.build(4).has_value());
    const FontPack& a = first.pack(key);
    a.shaper.shape_utf8("Hello");  // give the first pack's context some state
    ASSERT_EQ(font_pack_cache_size(), 1u);
    auto cache_key = font_cache_key(key, with_question_mark(first.charsets().at(key)));
    ASSERT_TRUE(cache_key.has_value());
    EXPECT_TRUE(font_pack_cache_contains(*cache_key));

    // Same request in another scene, spelled with a doubled separator.
    FontManager second;
    // Turns the last "/" of the path into "//", so the string differs while the path components
    // stay equal.
    std::string doubled = dejavu_sans().string();
    doubled.insert(doubled.rfind('/'), "/");
    // "olleH" has the same distinct code points as "Hello" (H, e, l, o), so both requests lead to
    // the same cache key.
    const FontKey key2 = request(second, doubled, 20, "olleH");
    ASSERT_TRUE(second.build(4).has_value());
    const FontPack& b = second.pack(key2);
    EXPECT_EQ(font_pack_cache_size(), 1u);

    // Shared buffers prove the pack came from the cache, not a rebuild.
    EXPECT_EQ(b.glyphs.get(), a.glyphs.get());
    EXPECT_EQ(b.atlas.get(), a.atlas.get());
    EXPECT_EQ(b.font_data.get(), a.font_data.get());
    EXPECT_EQ(*b.glyphs, *a.glyphs);
    // The map is compared by value only; unlike the three buffers above, no sharing is asserted
    // for it.
    EXPECT_EQ(*b.cmap, *a.cmap);
    EXPECT_EQ(b.content_hash, a.content_hash);
    EXPECT_EQ(second.content_ids().at(key2), first.content_ids().at(key));
    EXPECT_EQ(b.size_px, a.size_px);
    EXPECT_EQ(b.ascent, a.ascent);
    EXPECT_EQ(b.descent, a.descent);
    EXPECT_EQ(b.line_height, a.line_height);
    EXPECT_EQ(b.atlas_width, a.atlas_width);
    EXPECT_EQ(b.atlas_height, a.atlas_height);
    EXPECT_EQ(b.default_glyph, a.default_glyph);
    // A copy has its own, fresh shaping context.
    EXPECT_TRUE(a.shaper.has_state());
    EXPECT_FALSE(b.shaper.has_state());
}

TEST_F(FontManagerBuild, ChangedModificationTimeMisses) {
    TempDir dir;
    // Works on a private copy, because the test changes the file's modification time and must not
    // touch the shared font.
    const auto font = dir.write("font.ttf", read_all(dejavu_sans()));
    FontManager first;
    const FontKey key = request(first, font, 18);
    ASSERT_TRUE(first.build(1).has_value());
    // font_cache_key reads the file's current metadata, so this key has to be taken before the
    // time is changed.
    const auto before = font_cache_key(key, with_question_mark(first.charsets().at(key)));
    ASSERT_TRUE(before.has_value());

    std::filesystem::last_write_time(font, std::filesystem::last_write_time(font) + std::chrono::seconds(7));

    FontManager second;
    request(second, font, 18);
    ASSERT_TRUE(second.build(1).has_value());
    // Path, size and code points are the same as for the earlier key; only the modification time
    // can make the two differ.
    const auto after = font_cache_key(key, with_question_mark(first.charsets().at(key)));
    ASSERT_TRUE(after.has_value());
    // Seven seconds, counted in nanoseconds.
    EXPECT_EQ(after->modified_ns - before->modified_ns, static_cast<u128>(7'000'000'000ull));

    // Rebuilt from a fresh read of the file: nothing shared with the old pack.
    EXPECT_NE(second.pack(key).glyphs.get(), first.pack(key).glyphs.get());
    EXPECT_NE(second.pack(key).font_data.get(), first.pack(key).font_data.get());
    // The bytes on disk did not change, so the rebuilt pack hashes the same: the content hash does
    // not depend on the file's time.
    EXPECT_EQ(second.pack(key).content_hash, first.pack(key).content_hash);
    // The old entry is not evicted when its file changes; it stays beside the new one under its
    // own key.
    EXPECT_EQ(font_pack_cache_size(), 2u);
    EXPECT_TRUE(font_pack_cache_contains(*before));
    EXPECT_TRUE(font_pack_cache_contains(*after));
}

TEST_F(FontManagerBuild, CacheKeyFromFileMetadata) {
    TempDir dir;
    // These bytes are no font at all, yet the key can be formed, since it needs only the file's
    // length and time.
    const auto font = dir.write("f.ttf", std::vector<std::uint8_t>(1234, 7));
    struct Row {
        std::int64_t sec;
        long nsec;
        // Seconds times 1,000,000,000 plus nanoseconds, so {0, 1} gives 1.
        u128 expected;
    };
    const Row rows[] = {
        {1'700'000'000, 123'456'789, static_cast<u128>(1'700'000'000'123'456'789ull)},
        {0, 0, 0},
        {0, 1, 1},
        // Past 2^64 ns the value still fits: the field is 128 bits wide.
        {20'000'000'000, 999'999'999, static_cast<u128>(20'000'000'000ull) * 1'000'000'000u + 999'999'999u},
        // Before the epoch counts as unknown.
        {-5, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sec);
        // The first element sets the access time and the second the modification time; only the
        // second enters the key.
        const timespec times[2] = {{static_cast<time_t>(row.sec), row.nsec}, {static_cast<time_t>(row.sec), row.nsec}};
        struct stat st {};
        // Some file systems clamp or refuse times far from now; such rows cannot be set up.
        if (::utimensat(AT_FDCWD, font.c_str(), times, 0) != 0 || ::stat(font.c_str(), &st) != 0 ||
            st.st_mtim.tv_sec != times[1].tv_sec || st.st_mtim.tv_nsec != times[1].tv_nsec) {
            continue;
        }
        const auto key = font_cache_key(FontKey{font, 9}, CodepointSet{0x3F, 0x41});
        ASSERT_TRUE(key.has_value());
        EXPECT_TRUE(key->modified_ns == row.expected);
        EXPECT_EQ(key->file_len, 1234u);
        EXPECT_EQ(key->size_px, 9);
        EXPECT_EQ(key->codepoints, (CodepointSet{0x3F, 0x41}));
    }
    // Without a file there is no metadata to read, so no key is produced.
    EXPECT_FALSE(font_cache_key(FontKey{dir.path() / "missing.ttf", 9}, {}).has_value());
}

TEST_F(FontManagerBuild, EmptiedWhenAnInsertFindsThirtyTwoEntries) {
    FontManager full;
    std::vector<FontKey> keys;
    // Sizes 8 to 39, one pack each, 32 in all.
    for (std::uint16_t size = 8; size < 8 + 32; ++size) keys.push_back(request(full, dejavu_sans(), size, "A"));
    ASSERT_TRUE(full.build(32).has_value());
    // 31 cached packs plus a new one make 32 without emptying.
    EXPECT_EQ(font_pack_cache_size(), 32u);

    // A hit adds nothing and empties nothing.
    FontManager again;
    request(again, dejavu_sans(), 8, "A");
    ASSERT_TRUE(again.build(1).has_value());
    EXPECT_EQ(font_pack_cache_size(), 32u);

    FontManager next;
    // Size 60 is outside the cached range, so this is a miss and needs an insert. The insert finds
    // 32 entries, empties the cache and then adds its own, which leaves one.
    const FontKey fresh = request(next, dejavu_sans(), 60, "A");
    ASSERT_TRUE(next.build(1).has_value());
    EXPECT_EQ(font_pack_cache_size(), 1u);
    const auto fresh_key = font_cache_key(fresh, CodepointSet{0x3F, 0x41});
    ASSERT_TRUE(fresh_key.has_value());
    EXPECT_TRUE(font_pack_cache_contains(*fresh_key));
    // The entry for size 8 had been hit just before, which did not spare it: the cache is emptied
    // outright, not trimmed by recent use.
    const auto old_key = font_cache_key(keys.front(), CodepointSet{0x3F, 0x41});
    ASSERT_TRUE(old_key.has_value());
    EXPECT_FALSE(font_pack_cache_contains(*old_key));
    // The manager's own packs are untouched by the emptying.
    EXPECT_EQ(full.packs().size(), 32u);
}

struct BrokenFontRow {
    const char* name;
    // A function rather than the bytes themselves, so the font is read and cut when the test runs,
    // not while the rows are being registered.
    std::vector<std::uint8_t> (*bytes)();
    FontErrorKind kind;
};

void PrintTo(const BrokenFontRow& row, std::ostream* os) { *os << row.name; }

std::vector<std::uint8_t> garbage() { return std::vector<std::uint8_t>(4096, 0xA5); }
std::vector<std::uint8_t> empty_file() { return {}; }
std::vector<std::uint8_t> truncated(std::size_t n) {
    auto bytes = read_all(dejavu_sans());
    // The minimum keeps resize from growing the buffer, which would pad a short file with zeros
    // instead of truncating it.
    bytes.resize(std::min(bytes.size(), n));
    return bytes;
}
std::vector<std::uint8_t> header_only() { return truncated(12); }
std::vector<std::uint8_t> table_directory_only() { return truncated(400); }
std::vector<std::uint8_t> first_kilobytes() { return truncated(8192); }
std::vector<std::uint8_t> half_file() { return truncated(read_all(dejavu_sans()).size() / 2); }

// Takes the parameter through WithParamInterface because FontManagerBuild already derives from
// Test; TestWithParam would bring in a second Test base.
class ManagerBrokenFonts : public FontManagerBuild, public ::testing::WithParamInterface<BrokenFontRow> {};

TEST_P(ManagerBrokenFonts, FailWithAFontErrorAndAreNotCached) {
    const BrokenFontRow& row = GetParam();
    TempDir dir;
    const auto bad = dir.write("bad.ttf", row.bytes());
    // "a" sorts before "bad", so the good pack is built first and stays.
    const auto good = dir.write("a.ttf", read_all(dejavu_sans()));
    FontManager m;
    const FontKey good_key = request(m, good, 16);
    const FontKey bad_key = request(m, bad, 16);
    // Stops at the first failing key but keeps the packs finished before it, as the find_pack
    // checks below confirm.
    auto built = m.build(2);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind, row.kind) << built.error().message;
    EXPECT_EQ(built.error().path, bad);
    if (row.kind == FontErrorKind::Parse) {
        EXPECT_EQ(built.error().message, "cannot parse font " + bad.string());
    }
    EXPECT_NE(m.find_pack(good_key), nullptr);
    EXPECT_EQ(m.find_pack(bad_key), nullptr);
    // The one entry is the good font's pack.
    EXPECT_EQ(font_pack_cache_size(), 1u);
    const auto bad_cache_key = font_cache_key(bad_key, with_question_mark(m.charsets().at(bad_key)));
    // The damaged file still exists, so its key can be computed; that makes the next check a real
    // lookup and not a failed key.
    ASSERT_TRUE(bad_cache_key.has_value());
    EXPECT_FALSE(font_pack_cache_contains(*bad_cache_key));

    // The failure is not remembered: a second build tries again, and fails again.
    FontManager again;
    request(again, bad, 16);
    auto retried = again.build(1);
    ASSERT_FALSE(retried.has_value());
    EXPECT_EQ(retried.error().kind, row.kind);
    // Still only the good pack from the first manager.
    EXPECT_EQ(font_pack_cache_size(), 1u);
}

// The empty file also counts as a parse error and not as Io, because reading it succeeds and
// merely yields no bytes.
INSTANTIATE_TEST_SUITE_P(Rows, ManagerBrokenFonts,
                         ::testing::Values(BrokenFontRow{"Garbage", garbage, FontErrorKind::Parse},
                                           BrokenFontRow{"Empty", empty_file, FontErrorKind::Parse},
                                           BrokenFontRow{"HeaderOnly", header_only, FontErrorKind::Parse},
                                           BrokenFontRow{"TableDirectoryOnly", table_directory_only,
                                                         FontErrorKind::Parse},
                                           BrokenFontRow{"FirstKilobytes", first_kilobytes, FontErrorKind::Parse},
                                           BrokenFontRow{"HalfFile", half_file, FontErrorKind::Parse}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontManagerBuild, MissingFileIsAnIoErrorAndBypassesTheCache) {
    FontManager m;
    const FontKey key = request(m, "/nonexistent/font.ttf", 16);
    auto built = m.build(1);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind, FontErrorKind::Io);
    EXPECT_EQ(built.error().path, key.path);
    // A search limited to position 0 is a prefix test; the rest of the message is the reason for
    // the failure and is left open.
    EXPECT_EQ(built.error().message.rfind("cannot read font /nonexistent/font.ttf: ", 0), 0u) << built.error().message;
    EXPECT_EQ(font_pack_cache_size(), 0u);
}

TEST_F(FontManagerBuild, BuildingAgainReplacesThePacks) {
    FontManager m;
    const FontKey key = request(m, dejavu_sans(), 14, "a");
    ASSERT_TRUE(m.build(1).has_value());
    // Held by value, since the second build replaces the recorded ids.
    const std::uint32_t first = m.content_ids().at(key);
    // Adds to the same key instead of starting over, so the second build covers both 'a' and 'b'.
    request(m, dejavu_sans(), 14, "b");
    ASSERT_TRUE(m.build(1).has_value());
    EXPECT_NE(m.content_ids().at(key), first);
    EXPECT_TRUE(m.pack(key).cmap->contains('b'));
    // One key means one pack: the rebuilt pack takes the old one's place.
    EXPECT_EQ(m.packs().size(), 1u);
}

TEST(FontManagerDeathTest, PackOfAnUnbuiltKeyIsAProgrammingError) {
    FontManager m;
    // The statement runs in a child process, which must die with this text in its error output;
    // the test process itself carries on. The cast discards the returned reference.
    EXPECT_DEATH((void)m.pack(FontKey{"never.ttf", 10}), "no entry found for key");
}

}  // namespace
}  // namespace qenc::font
