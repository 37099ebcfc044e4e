// Pixel-format names as the command line and editor requests give them.

#include <gtest/gtest.h>

#include <string>

#include "scene/mod/pixel_format.hpp"

namespace qenc::scene {
namespace {

TEST(PixelFormatParseTest, TheThreeNamesParse) {
    EXPECT_EQ(parse_pixel_format("rgb565"), PixelFormat::Rgb565);
    EXPECT_EQ(parse_pixel_format("rgb888"), PixelFormat::Rgb888);
    EXPECT_EQ(parse_pixel_format("argb8888"), PixelFormat::Argb8888);
}

TEST(PixelFormatParseTest, OtherNamesAreRefusedAndShownQuoted) {
    struct Row {
        std::string name;
        std::string shown;
    };
    const Row rows[] = {
        {"RGB565", "\"RGB565\""},          // names are case-sensitive
        {"", "\"\""},                      // nothing given
        {"rgb565 ", "\"rgb565 \""},        // no trimming
        {"a\"b\\c", "\"a\\\"b\\\\c\""},    // quotes and backslashes escaped
        {"x\ny", "\"x\\ny\""},             // controls escaped
        {"xrgb8888", "\"xrgb8888\""},      // a table format the scene writer does not target
    };
    for (const Row& row : rows) {
        const auto parsed = parse_pixel_format(row.name);
        ASSERT_FALSE(parsed.has_value()) << row.name;
        const diagnostics::Diagnostic& d = parsed.error();
        EXPECT_EQ(d.code, "QENC-RS-PIXEL-FORMAT");
        EXPECT_EQ(d.message, "unsupported pixel format: " + row.shown + "; expected rgb565, rgb888 or argb8888");
        EXPECT_EQ(d.severity, diagnostics::Severity::Error);
        EXPECT_FALSE(d.file.has_value());
        EXPECT_FALSE(d.path.has_value());
        EXPECT_FALSE(d.range.has_value());
    }
}

}  // namespace
}  // namespace qenc::scene
