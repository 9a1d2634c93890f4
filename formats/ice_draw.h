// iCE Draw (.IDF): a 12-byte header (04h "1.4", then the window's first and
// last column and row), the cells as (character, attribute) pairs in which
// the pair (01h, 00h) opens a run (a 16-bit count, then the pair to
// repeat), then an 8x16 font of 256 glyphs and 16 DAC colours. No blink.
#pragma once

#include <cstdint>

#include "formats/input.h"
#include "formats/sink.h"

namespace formats::ice_draw {

constexpr std::uint32_t HEADER_BYTES = 12;
constexpr std::uint8_t FONT_HEIGHT = 16;
constexpr std::uint32_t FONT_BYTES = 256 * FONT_HEIGHT;
constexpr std::uint32_t PALETTE_BYTES = 48;
constexpr std::uint32_t TAIL_BYTES = FONT_BYTES + PALETTE_BYTES;

struct IceDrawState {
    std::uint8_t font[FONT_BYTES] = {};
    std::uint8_t palette[PALETTE_BYTES] = {};
};
extern IceDrawState state;

void reset();

bool recognise(const std::uint8_t* first, std::uint32_t n);

// Reads the picture into the sink; false (the sink untouched) when the
// data does not begin with the header. A file too short to hold the font
// and palette after its cells is read as cells to its end.
bool read(const input::Source& source, const sink::Sink& sink);

}  // namespace formats::ice_draw
