// The VGA BIOS's three text fonts for all 256 codes, in CP437 order: one
// byte a scan line, bit 7 the leftmost of the 8 dots. Built into the program
// from the TrueType copies of the PC ROM fonts (data/fontgen.cpp); nothing is
// loaded at run time.
#pragma once

#include <cstdint>

namespace platform::pc::rom_fonts {

constexpr int TALL_HEIGHT = 16;  // the 8x16 font of the 25-row layout
constexpr int EGA_HEIGHT = 14;   // the 8x14 font of the EGA's 25 rows
constexpr int SHORT_HEIGHT = 8;  // the 8x8 font the BIOS loads for 50 rows

extern const std::uint8_t FONT_8X16[256][TALL_HEIGHT];
extern const std::uint8_t FONT_8X14[256][EGA_HEIGHT];
extern const std::uint8_t FONT_8X8[256][SHORT_HEIGHT];

}  // namespace platform::pc::rom_fonts
