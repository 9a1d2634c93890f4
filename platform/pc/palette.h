// The 16 colours of the VGA's default text palette, and what each becomes on
// a terminal: its own 24-bit value, the nearest entry of the 256-colour
// palette, or one of the 16 ANSI colours. One table, shared by the front ends;
// with the nearest-colour rules for the colours a picture sets itself.
#pragma once

#include <array>
#include <cstdint>

namespace platform::pc::palette {

// A colour on the monitor, 8 bits a channel.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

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
inline constexpr Colour VGA[COLOURS] = {
    // red   green blue  256  ansi bright
    {0x00, 0x00, 0x00, 16, 0, false},   // 0 black
    {0x00, 0x00, 0xAA, 19, 4, false},   // 1 blue
    {0x00, 0xAA, 0x00, 34, 2, false},   // 2 green
    {0x00, 0xAA, 0xAA, 37, 6, false},   // 3 cyan
    {0xAA, 0x00, 0x00, 124, 1, false},  // 4 red
    {0xAA, 0x00, 0xAA, 127, 5, false},  // 5 magenta
    {0xAA, 0x55, 0x00, 130, 3, false},  // 6 brown
    {0xAA, 0xAA, 0xAA, 248, 7, false},  // 7 light grey
    {0x55, 0x55, 0x55, 240, 0, true},   // 8 dark grey
    {0x55, 0x55, 0xFF, 63, 4, true},    // 9 light blue
    {0x55, 0xFF, 0x55, 83, 2, true},    // 10 light green
    {0x55, 0xFF, 0xFF, 87, 6, true},    // 11 light cyan
    {0xFF, 0x55, 0x55, 203, 1, true},   // 12 light red
    {0xFF, 0x55, 0xFF, 207, 5, true},   // 13 light magenta
    {0xFF, 0xFF, 0x55, 227, 3, true},   // 14 yellow
    {0xFF, 0xFF, 0xFF, 231, 7, true},   // 15 white
};

// The colours of the text modes' palette: colour number n shows VGA[n].
using Colours = std::array<Rgb, COLOURS>;
inline constexpr Colours DEFAULT_COLOURS = [] {
    Colours colours{};
    for (int i = 0; i < COLOURS; ++i) colours[i] = {VGA[i].red, VGA[i].green, VGA[i].blue};
    return colours;
}();

// A 6-bit DAC level (0-63) as the monitor shows it, 0-255.
constexpr std::uint8_t from_dac_level(std::uint8_t level) {
    level &= 0x3F;
    return static_cast<std::uint8_t>(level << 2 | level >> 4);
}

// The entry of the 256-colour palette's cube and grey ramp (16-255) nearest
// to `colour`; for the 16 default colours, their VGA[n].xterm256.
std::uint8_t nearest_xterm256(Rgb colour);

// The default colour (0-15) nearest to `colour`, whose ANSI colour stands
// for it on a terminal of 16 or 8 colours.
std::uint8_t nearest_default(Rgb colour);

}  // namespace platform::pc::palette
