#include <gtest/gtest.h>

#include "lowering/helpers/stem.hpp"

namespace qenc::helpers {
namespace {

TEST(ScreenStemTest, MapsCharactersToAnIdentifierStem) {
    const struct {
        const char* name;
        const char* stem;
    } rows[] = {
        {"Main Menu", "main_menu"},
        {"main__menu", "main__menu"},
        {"  Hello,  World!  ", "hello_world"},
        {"!!!", "scene"},
        {"", "scene"},
        {"_x_", "x"},
        {"Über-Größe 2", "ber_gr_e_2"},
        {"日本", "scene"},
        {"a\xC3" "B", "a_b"},  // a broken sequence is one character, the letter after it kept
        {"Screen_01", "screen_01"},
    };
    for (const auto& row : rows) EXPECT_EQ(map_chars(row.name), row.stem) << row.name;
}

}  // namespace
}  // namespace qenc::helpers
