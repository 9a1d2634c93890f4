// The VGA's two text fonts for all 256 codes, in CP437 order: one byte a scan
// line, bit 7 the leftmost of the 8 dots. Built into the program from the
// TrueType copies of the PC ROM fonts (data/fontgen.cpp); nothing is loaded
// at run time.
#pragma once

#include <cstdint>

namespace platform::raster::font {

constexpr int TALL_HEIGHT = 16;  // the 8x16 font of the 25-row layout
constexpr int SHORT_HEIGHT = 8;  // the 8x8 font the BIOS loads for 50 rows

extern const std::uint8_t FONT_8X16[256][TALL_HEIGHT];
extern const std::uint8_t FONT_8X8[256][SHORT_HEIGHT];

// Scan line `line` of `code` in the font a cell `char_height` lines high
// uses (8 or less: the 8x8 font); lines below the glyph are blank.
inline std::uint8_t glyph_line(std::uint8_t code, int line, int char_height) {
    if (char_height <= SHORT_HEIGHT) return line < SHORT_HEIGHT ? FONT_8X8[code][line] : 0;
    return line < TALL_HEIGHT ? FONT_8X16[code][line] : 0;
}

}  // namespace platform::raster::font
