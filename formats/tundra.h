// TundraDraw (.TND): a 9-byte header (18h "TUNDRA24"), then a stream of
// characters drawn at a cursor that wraps at the picture's width, and of
// commands: 01h places the cursor (32-bit row, then column), 02h and 04h
// set the foreground or background to a 24-bit colour and draw the
// character before it, 06h sets both. Its width is the SAUCE record's,
// else 80. The colours are given palette slots (formats::slots), and the
// picture is shown with blink off, as any background can be one of them.
#pragma once

#include <cstdint>

#include "formats/input.h"
#include "formats/sink.h"

namespace formats::tundra {

constexpr std::uint32_t HEADER_BYTES = 9;
constexpr std::uint16_t DEFAULT_COLUMNS = 80;

enum Command : std::uint8_t {
    POSITION = 0x01,    // row, column: 32 bits each, most significant byte first
    FOREGROUND = 0x02,  // character, colour (00RRGGBBh, 32 bits)
    BACKGROUND = 0x04,  // character, colour
    BOTH = 0x06,        // character, foreground, background
};

struct TundraState {
    std::uint32_t columns = DEFAULT_COLUMNS;
    std::uint32_t column = 0;  // 0-based cursor
    std::uint32_t row = 0;
    std::uint32_t foreground = 0xAAAAAA;  // light grey on black
    std::uint32_t background = 0x000000;
    std::uint32_t rows = 0;               // rows reached
    const sink::Sink* drawing = nullptr;  // null in the counting pass
};
extern TundraState state;

void reset();

bool recognise(const std::uint8_t* first, std::uint32_t n);

// Reads the picture into the sink, `columns` wide (0: DEFAULT_COLUMNS);
// false (the sink untouched) when the data does not begin with the header.
bool read(const input::Source& source, const sink::Sink& sink, std::uint32_t columns);

}  // namespace formats::tundra
