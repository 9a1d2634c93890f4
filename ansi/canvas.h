// The text canvas: the colour text memory seen as one tall page of 80-cell
// rows, the drawing cursor, the furthest row reached, and the writer that
// performs or stores every plain picture byte.
#pragma once

#include <cstdint>

#include "platform/pc/video.h"

namespace ansi::canvas {

// The canvas is the whole text memory: rows 1-204 and 64 cells of row 205.
constexpr int CANVAS_COLUMNS = platform::pc::video::COLUMNS;
constexpr int CANVAS_ROW_BYTES = platform::pc::video::ROW_BYTES;
constexpr std::uint32_t CANVAS_BYTES = platform::pc::video::TEXT_MEMORY_BYTES;
constexpr int CANVAS_WHOLE_ROWS = static_cast<int>(CANVAS_BYTES / CANVAS_ROW_BYTES);
static_assert(CANVAS_WHOLE_ROWS == 204);

// The bell of BEL.
constexpr std::uint16_t BELL_HZ = 2000;
constexpr std::uint16_t BELL_MS = 75;

struct CanvasState {
    std::uint8_t* base = nullptr;  // B800:0000, set by canvas_init
    std::uint16_t cursor_x = 0;    // 1-based column
    std::uint16_t cursor_y = 0;    // 1-based row, not limited to the screen
    std::uint16_t highest_row = 0;
};
extern CanvasState state;

void reset();
void canvas_init();

// Both 8 bits wide, widened when stored; highest_row is not touched.
void set_cursor(std::uint8_t column, std::uint8_t row);
// A move whose row is carried over from the cursor (TAB, the relative
// moves): the row is kept whole, also when it is above 255, where
// set_cursor's 8 bits would send it back near the top of the canvas.
void move_cursor(std::uint16_t column, std::uint16_t row);

// Stores a character with text_attribute at a 1-based column and row; a
// cell outside the canvas (row 0, column 0, past the window) is skipped.
void store_cell(std::uint16_t column, std::uint16_t row, std::uint8_t character);

// Performs one picture byte: BEL, BS, LF, VT, CR, or a glyph at the cursor.
void write_byte(std::uint8_t b);

}  // namespace ansi::canvas
