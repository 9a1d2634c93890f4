// The fonts a SAUCE record names: which of the fonts carried each name gets,
// and that the tables are the fonts' own bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/fonts.h"

namespace {

namespace fonts = services::fonts;

TEST(SauceFonts, EachNameGetsTheFontOfItsSizeOrNoneForTheModesOwn) {
    struct Case {
        const char* name;
        int height;  // 0: none to load, the mode's own 8x16
    };
    const Case cases[] = {
        {"IBM VGA", 0},           {"IBM VGA50", 8},
        {"IBM EGA", 14},          {"IBM EGA43", 8},
        {"IBM VGA25G", 0},        {"ibm ega", 14},  // any case
        {"IBM EGA 850", 14},                        // a code page: CP437 at that size
        {"IBM VGA50 866", 8},     {"IBM EGA43 437", 8},
        {"IBM VGA 437", 0},       {"IBM EGA850", 0},  // no blank before the code page: not a name
        {"IBM EGAX", 0},          {"Amiga Topaz 1", 16},
        {"Amiga Topaz 2+", 16},   {"Amiga MicroKnight+", 16},
        {"Amiga P0T-NOoDLE", 16}, {"Amiga mOsOul", 16},
        {"Amiga Topaz 3", 0},     {"C64 PETSCII unshifted", 0},
        {"Atari ATASCII", 0},     {"", 0},
        {"IBM EGA  ", 14},  // blanks after the name
    };
    for (const Case& c : cases) {
        const fonts::Font* font = fonts::for_sauce_name(c.name);
        EXPECT_EQ(font == nullptr ? 0 : font->height, c.height) << "'" << c.name << "'";
    }
}

std::vector<std::uint8_t> glyph(const fonts::Font* font, int code) {
    return {font->glyphs + code * font->height, font->glyphs + (code + 1) * font->height};
}

TEST(SauceFonts, TheTablesAreTheRomsAndTheAmigasBitmaps) {
    // The EGA's 8x14 'A'.
    EXPECT_EQ(glyph(fonts::for_sauce_name("IBM EGA"), 'A'),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, 0x00,
                                         0x00}));
    // The Amiga's 'A', each of its eight rows shown twice; its control codes are blank.
    const fonts::Font* amiga = fonts::for_sauce_name("Amiga Topaz 1");
    EXPECT_EQ(glyph(amiga, 'A'), (std::vector<std::uint8_t>{0x18, 0x18, 0x3C, 0x3C, 0x3C, 0x3C, 0x66, 0x66, 0x7E, 0x7E,
                                                            0xC3, 0xC3, 0xC3, 0xC3, 0x00, 0x00}));
    EXPECT_EQ(glyph(amiga, 0x85), std::vector<std::uint8_t>(16, 0));
    // Latin-1, not CP437: E9h is an e with an acute accent.
    std::vector<std::uint8_t> e_acute = glyph(amiga, 0xE9);
    EXPECT_NE(e_acute[0], 0);
    EXPECT_EQ(e_acute[14], 0);
}

}  // namespace
