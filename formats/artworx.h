// Artworx (.ADF): a version byte, a palette of 64 DAC colours of which the
// EGA's 16 are shown, an 8x16 font of 256 glyphs, then the cells as
// (character, attribute) pairs 80 to a row, with no blink.
#pragma once

#include <cstdint>

#include "formats/input.h"
#include "formats/sink.h"

namespace formats::artworx {

constexpr std::uint32_t PALETTE_BYTES = 64 * 3;
constexpr std::uint8_t FONT_HEIGHT = 16;
constexpr std::uint32_t FONT_BYTES = 256 * FONT_HEIGHT;
constexpr std::uint32_t CELLS_AT = 1 + PALETTE_BYTES + FONT_BYTES;
constexpr std::uint16_t COLUMNS = 80;

// The 64-colour entries that the EGA's 16 palette registers hold.
constexpr std::uint8_t EGA_ENTRIES[sink::PALETTE_COLOURS] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

struct ArtworxState {
    std::uint8_t palette[PALETTE_BYTES] = {};
    std::uint8_t font[FONT_BYTES] = {};
};
extern ArtworxState state;

void reset();

// Reads the picture into the sink. A file too short for its palette and
// font shows nothing (0 rows).
void read(const input::Source& source, const sink::Sink& sink);

}  // namespace formats::artworx
