// The text canvas: the picture's store seen as one tall page of rows as
// wide as the picture, the drawing cursor, the furthest row reached, and
// the writer that performs or stores every plain picture byte.
#pragma once

#include <cstdint>

namespace ansi::canvas {

// The bell of BEL.
constexpr std::uint16_t BELL_HZ = 2000;
constexpr std::uint16_t BELL_MS = 75;

struct CanvasState {
    std::uint16_t cursor_x = 0;     // 1-based column
    std::uint32_t cursor_y = 0;     // 1-based row, not limited to the screen
    std::uint32_t highest_row = 0;  // greatest cursor_y after any byte since the loader set it to 0
};
extern CanvasState state;

void reset();
void canvas_init();

// The picture's width: the wrap column and the column limit of the moves
// (the store keeps at most 510 of them).
std::uint16_t columns();

// Both 8 bits wide, widened when stored; highest_row is not touched.
void set_cursor(std::uint8_t column, std::uint8_t row);
// A move whose row is carried over from the cursor (TAB, the relative
// moves): the row is kept whole, also when it is above 255, where
// set_cursor's 8 bits would send it back near the top of the canvas.
void move_cursor(std::uint16_t column, std::uint32_t row);

// Stores a character with text_attribute at a 1-based column and row; a
// cell outside the canvas (row 0, column 0, past the width or the store)
// is skipped.
void store_cell(std::uint16_t column, std::uint32_t row, std::uint8_t character);

// Performs one picture byte: BEL, BS, LF, VT, CR, or a glyph at the cursor.
void write_byte(std::uint8_t b);

}  // namespace ansi::canvas
