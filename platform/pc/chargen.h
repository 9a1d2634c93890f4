// The VGA's character generator: the font RAM of plane 2, eight maps of 256
// glyphs (32 bytes a glyph, one byte a scan line, bit 7 the leftmost dot),
// and the sequencer's character map select register (03h), which names the
// map of the cells whose attribute bit 3 is clear and the map of those where
// it is set. One map named twice gives 256 glyphs; two maps give 512,
// attribute bit 3 choosing between them. The CRTC's maximum scan line says
// how many lines of each glyph are shown.
#pragma once

#include <cstdint>

namespace platform::pc::chargen {

constexpr int MAPS = 8;
constexpr int GLYPHS = 256;
constexpr int GLYPH_BYTES = 32;  // the tallest glyph: the maximum scan line is 5 bits
constexpr int MAP_BYTES = GLYPHS * GLYPH_BYTES;
constexpr int MAX_HEIGHT = GLYPH_BYTES;

struct ChargenState {
    std::uint8_t plane2[MAPS * MAP_BYTES] = {};
    // Sequencer 03h: bits 0-1 and 4 the map for attribute bit 3 clear (map
    // B), bits 2-3 and 5 the map for bit 3 set (map A).
    std::uint8_t map_select = 0x00;
    // Counts every change of the font RAM or the map select, so that a front
    // end that keeps drawn glyphs knows when to draw them again.
    std::uint32_t generation = 0;
};
extern ChargenState state;

void reset();  // power-on: every map blank, map 0 selected for both halves; a new generation

// Glyphs `first` to `first + count - 1` of `map`, `height` bytes each in
// `lines` (one a scan line), written to their slots as the BIOS's font
// loader writes them: the slot's lines below `height` keep what they held.
// Glyphs past 255 and lines past 32 are not written.
void write_glyphs(int map, int first, int count, int height, const std::uint8_t* lines);

// Sequencer 03h, the character map select register.
void write_map_select(std::uint8_t value);
int map_for_bit3_clear();  // 0-7
int map_for_bit3_set();

// The 256 glyphs of `map` (MAP_BYTES, GLYPH_BYTES a glyph).
const std::uint8_t* map_glyphs(int map);

}  // namespace platform::pc::chargen
