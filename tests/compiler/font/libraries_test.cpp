#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "font/libraries.hpp"

namespace qenc::font {
namespace {

TEST(TextLibraries, TheInstalledLibrariesLoad) {
    const auto libraries = load_text_libraries(kFreeTypeLibrary, kHarfBuzzLibrary);
    ASSERT_TRUE(libraries.has_value()) << libraries.error().message;
    EXPECT_NE(libraries->get(), nullptr);
    const auto shared = text_libraries();
    ASSERT_TRUE(shared.has_value()) << shared.error().message;
    EXPECT_EQ(text_libraries().value(), *shared);  // loaded once
}

// A library that is missing, or is not the one asked for, is a font error
// naming it and giving the loader's reason (never an abort).
TEST(TextLibraries, ALibraryThatCannotServeIsAFontErrorNamingIt) {
    struct Case {
        std::string freetype;
        std::string harfbuzz;
        std::string soname;  // the library the error names
        std::string reason;
    };
    const std::string kFreeType(kFreeTypeLibrary);
    const std::string kHarfBuzz(kHarfBuzzLibrary);
    const std::vector<Case> cases = {
        {"libqenc-no-such-font-library.so.6", kHarfBuzz, "libqenc-no-such-font-library.so.6",
         "libqenc-no-such-font-library.so.6: cannot open shared object file: No such file or directory"},
        {kFreeType, "libqenc-no-such-shaping-library.so.0", "libqenc-no-such-shaping-library.so.0",
         "libqenc-no-such-shaping-library.so.0: cannot open shared object file: No such file or directory"},
        {"libm.so.6", kHarfBuzz, "libm.so.6", "it has no function FT_Init_FreeType"},
        {kFreeType, "libm.so.6", "libm.so.6", "it has no function hb_blob_create"},
        // FreeType in HarfBuzz's place: the first shaping function is missing.
        {kFreeType, kFreeType, kFreeType, "it has no function hb_blob_create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freetype + " / " + c.harfbuzz);
        const auto libraries = load_text_libraries(c.freetype, c.harfbuzz);
        ASSERT_FALSE(libraries.has_value());
        const FontError& e = libraries.error();
        EXPECT_EQ(e.kind, FontErrorKind::Library);
        EXPECT_EQ(font_error_kind_name(e.kind), "Library");
        EXPECT_EQ(e.soname, c.soname);
        EXPECT_EQ(e.message, "cannot load the font library " + c.soname + ": " + c.reason);
        EXPECT_EQ(cause_chain(e.cause), std::vector<std::string>{c.reason});
    }
}

}  // namespace
}  // namespace qenc::font
