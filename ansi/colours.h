// Colours that a picture names in 24 bits: ESC[0;R;G;Bt (background) and
// ESC[1;R;G;Bt (foreground), and SGR 38;2;R;G;B and 48;2;R;G;B. The VGA
// draws 16 palette registers, so such a picture is drawn twice: the first
// drawing counts the colours of its cells (the 24-bit ones and the plain
// attributes' default colours alike), then 16 are chosen for the palette
// (formats::slots: exact when they fit) and the second drawing stores each
// cell with the registers of its colours. A picture without them is drawn
// once, the count a table increment a cell.
#pragma once

#include <cstdint>

#include "formats/sink.h"

namespace ansi::colours {

enum Mode : std::uint8_t {
    OFF,       // cells keep text_attribute as it is
    COUNTING,  // the first drawing: the cells' colours are counted
    MAPPING,   // the second: cells take the registers chosen
};

struct ColoursState {
    Mode mode = OFF;
    bool seen = false;  // a 24-bit colour was named in the first drawing
    bool ice = false;   // attribute bit 7 is a background bit
    // The colours named for the text that follows, over the attribute's.
    bool has_foreground = false;
    bool has_background = false;
    formats::sink::Dac foreground{};
    formats::sink::Dac background{};
    // Cells of each plain attribute, by whether their foreground and background show.
    std::uint32_t attribute_cells[256][2][2] = {};
    std::uint8_t foreground_slot[16] = {};  // the register of each default colour
    std::uint8_t background_slot[16] = {};
};
extern ColoursState state;

void reset();

// A picture's first drawing begins: count (ice: it is shown with blink
// off, so attribute bit 7 is a background bit).
void begin_counting(bool ice);
// After the first drawing: true when it named a 24-bit colour, and the
// palette is then chosen for the second.
bool choose();
// The second drawing begins: its colours start again as the first's did.
void begin_mapping();
// The 16 colours chosen.
const formats::sink::Palette& palette();
void end();

// True in the second drawing, whose bells were rung in the first.
inline bool silent() { return state.mode == MAPPING; }

// The attribute a cell of `character` is stored with, from text_attribute.
// Counted are the colours the cell shows: not the foreground of a blank
// (00h, 20h, FFh), not the background of a full block (DBh).
std::uint8_t cell_attribute(std::uint8_t attribute, std::uint8_t character);

// An SGR code, before the plain table applies it: true when it was a 24-bit
// colour (38;2 or 48;2, whose fields it takes from the parameter text);
// else it notes what the code undoes (0, 30-37, 40-47, 7) and returns false.
bool rendition(int code);

// ESC[...t: its parameters; ends the sequence.
void select_true_colour();

}  // namespace ansi::colours
