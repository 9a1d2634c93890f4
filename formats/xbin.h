// XBin (.XB): an 11-byte header ("XBIN", 1Ah, width, height, font height,
// flags), then a palette of 16 DAC colours, a font of 256 or 512 glyphs and
// the cells, each part there when its flag says so; the cells as
// (character, attribute) pairs or in runs of up to 64.
#pragma once

#include <cstdint>

#include "formats/input.h"
#include "formats/sink.h"

namespace formats::xbin {

constexpr std::uint32_t HEADER_BYTES = 11;
constexpr std::uint32_t PALETTE_BYTES = 48;

// Header flags.
constexpr std::uint8_t FLAG_PALETTE = 0x01;
constexpr std::uint8_t FLAG_FONT = 0x02;
constexpr std::uint8_t FLAG_COMPRESSED = 0x04;
constexpr std::uint8_t FLAG_NON_BLINK = 0x08;  // attribute bit 7: bright backgrounds
constexpr std::uint8_t FLAG_512_CHARACTERS = 0x10;

// The run byte of the compressed cells: bits 7-6 the kind, bits 5-0 the
// count less one.
enum RunKind : std::uint8_t {
    RUN_PLAIN = 0x00,      // count (character, attribute) pairs
    RUN_CHARACTER = 0x40,  // one character, then count attributes
    RUN_ATTRIBUTE = 0x80,  // one attribute, then count characters
    RUN_BOTH = 0xC0,       // one pair, count times
};

struct Header {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t font_height = 0;
    std::uint8_t flags = 0;
};

struct XbinState {
    Header header{};
    std::uint8_t font[sink::MAX_FONT_BYTES] = {};
};
extern XbinState state;

void reset();

// True when the data begins with an XBin header.
bool recognise(const std::uint8_t* first, std::uint32_t n);

// Reads the picture into the sink; false (the sink untouched) when the data
// is not an XBin. Its height is the header's, or the rows its cells reached
// when the file ends first.
bool read(const input::Source& source, const sink::Sink& sink);

}  // namespace formats::xbin
