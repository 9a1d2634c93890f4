#include "platform/pc/palette.h"

namespace platform::pc::palette {

namespace {

// The 256-colour palette's own value of entry `index` (16-255).
void xterm256_rgb(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    if (index >= 232) {
        red = green = blue = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return;
    }
    static constexpr std::uint8_t LEVELS[6] = {0, 95, 135, 175, 215, 255};
    int cube = index < 16 ? 0 : index - 16;
    red = LEVELS[cube / 36];
    green = LEVELS[cube / 6 % 6];
    blue = LEVELS[cube % 6];
}

// Squared distance in RGB, the measure the VGA table's xterm256 entries
// were chosen by.
int distance(Rgb a, Rgb b) {
    int red = a.red - b.red;
    int green = a.green - b.green;
    int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

}  // namespace

std::uint8_t nearest_xterm256(Rgb colour) {
    for (const Colour& c : VGA)
        if (colour == Rgb{c.red, c.green, c.blue}) return c.xterm256;
    int best = 16;
    int best_distance = INT32_MAX;
    for (int index = 16; index < 256; ++index) {
        Rgb entry;
        xterm256_rgb(static_cast<std::uint8_t>(index), entry.red, entry.green, entry.blue);
        int d = distance(colour, entry);
        if (d < best_distance) {
            best = index;
            best_distance = d;
        }
    }
    return static_cast<std::uint8_t>(best);
}

std::uint8_t nearest_default(Rgb colour) {
    int best = 0;
    int best_distance = INT32_MAX;
    for (int index = 0; index < COLOURS; ++index) {
        int d = distance(colour, DEFAULT_COLOURS[index]);
        if (d < best_distance) {
            best = index;
            best_distance = d;
        }
    }
    return static_cast<std::uint8_t>(best);
}

}  // namespace platform::pc::palette
