// Where a format reader puts the picture it reads: its width, its cells,
// its height, and the palette, font and blink mode it asks for. A reader
// knows nothing of text memory or the VGA; the loader fills this table of
// procedures with its own (the tests with a recorder), as a DOS viewer
// handed what it read to its screen code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats::sink {

// The whole-picture bounds: the CRTC offset register reaches 510 columns,
// and a picture is shown up to 100,000 rows; what lies beyond is cut.
constexpr std::uint16_t MAX_COLUMNS = 510;
constexpr std::uint32_t MAX_ROWS = 100000;

// The attribute controller's 16 palette registers, each a DAC colour of 6
// bits a channel (0 to 63).
constexpr int PALETTE_COLOURS = 16;
struct Dac {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Dac&) const = default;
};
struct Palette {
    Dac colours[PALETTE_COLOURS] = {};
};

// The character generator: 256 glyphs, or 512 with attribute bit 3 choosing
// the second bank; each glyph `height` bytes, one a scan line, 1 to 32.
constexpr int MAX_GLYPHS = 512;
constexpr int MAX_FONT_HEIGHT = 32;
constexpr std::size_t MAX_FONT_BYTES = std::size_t{MAX_GLYPHS} * MAX_FONT_HEIGHT;

struct Sink {
    // The picture's width in cells, 1 to MAX_COLUMNS: first, once.
    void (*begin)(std::uint16_t columns);
    // One cell at a 0-based column and row, within the width and MAX_ROWS.
    // Cells never given stay as the loader cleared them (black).
    void (*cell)(std::uint16_t column, std::uint32_t row, std::uint8_t character, std::uint8_t attribute);
    // The picture's own colours, when it has them.
    void (*palette)(const Palette& palette);
    // The picture's own font, when it has one: count is 256 or 512.
    void (*font)(const std::uint8_t* glyphs, std::uint8_t height, std::uint16_t count);
    // Blink off (attribute bit 7 selects the bright backgrounds), when the
    // format says so.
    void (*ice)(bool on);
    // The picture's height in rows, 0 to MAX_ROWS: last, once.
    void (*end)(std::uint32_t rows);
};

}  // namespace formats::sink
