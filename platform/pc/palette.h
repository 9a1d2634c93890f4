// The 16 colours of the VGA's default text palette, and what each becomes on
// a terminal: its own 24-bit value, the nearest entry of the 256-colour
// palette, or one of the 16 ANSI colours. One table, shared by the front ends.
#pragma once

#include <cstdint>

namespace platform::pc::palette {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    // Nearest entry of the 6x6x6 cube and grey ramp (16-255) of the
    // 256-colour palette; entries 0-15 are left out because terminals let
    // the user redefine them.
    std::uint8_t xterm256 = 0;
    // ANSI colour number 0-7 (SGR 30+n / 40+n); `bright` selects 90+n.
    std::uint8_t ansi = 0;
    bool bright = false;
};

constexpr int COLOURS = 16;

// Indexed by the attribute's colour number: bits 0-3 of a foreground,
// bits 4-6 of a background. Entry 6 is brown (AA5500h), not dark yellow.
extern const Colour VGA[COLOURS];

}  // namespace platform::pc::palette
