// The text canvas: the colour text memory seen as one tall page of 80-cell
// rows, the drawing cursor, the furthest row reached, and the writer that
// performs or stores every plain picture byte.
#pragma once

#include <cstdint>

namespace ansi::canvas {

constexpr int CANVAS_COLUMNS = 80;
constexpr int CANVAS_ROW_BYTES = 160;

struct CanvasState {
    std::uint8_t* base = nullptr;  // B800:0000, set by canvas_init
    std::uint16_t cursor_x = 0;    // 1-based column
    std::uint16_t cursor_y = 0;    // 1-based row, not limited to the screen
    std::uint16_t highest_row = 0;
};
extern CanvasState state;

void reset();
void canvas_init();
void set_cursor(std::uint8_t column, std::uint8_t row);
void write_byte(std::uint8_t b);

}  // namespace ansi::canvas
