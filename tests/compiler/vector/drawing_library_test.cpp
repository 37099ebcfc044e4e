#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vector/drawing_library.hpp"

namespace qenc::vector {
namespace {

TEST(DrawingLibrary, TheInstalledLibraryLoads) {
    const auto library = load_drawing_library(kDrawingLibrary);
    ASSERT_TRUE(library.has_value()) << library.error().message;
    EXPECT_NE(library->get(), nullptr);
    const auto shared = drawing_library();
    ASSERT_TRUE(shared.has_value()) << shared.error().message;
    EXPECT_EQ(drawing_library().value(), *shared);  // loaded once
}

// A library that is missing, or is not the drawing library, is an error
// value naming it (never an abort).
TEST(DrawingLibrary, ALibraryThatCannotServeIsAnErrorNamingIt) {
    struct Case {
        std::string soname;
        std::string reason;  // the end of the message
    };
    const std::vector<Case> cases = {
        {"libqenc-no-such-drawing-library.so.2",
         "libqenc-no-such-drawing-library.so.2: cannot open shared object file: No such file or directory"},
        {"libm.so.6", "it has no function cairo_create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        const auto library = load_drawing_library(c.soname);
        ASSERT_FALSE(library.has_value());
        EXPECT_EQ(library.error().kind, image::ImageErrorKind::Vector);
        EXPECT_EQ(library.error().message, "vector image: SVG rendering failed: the drawing library " + c.soname +
                                               " cannot be loaded: " + c.reason);
    }
}

}  // namespace
}  // namespace qenc::vector
