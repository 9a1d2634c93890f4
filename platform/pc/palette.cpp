#include "platform/pc/palette.h"

namespace platform::pc::palette {

const Colour VGA[COLOURS] = {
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

}  // namespace platform::pc::palette
