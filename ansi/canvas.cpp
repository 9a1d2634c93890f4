#include "ansi/canvas.h"

#include "ansi/colours.h"
#include "platform/pc/console.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"

namespace ansi::canvas {

CanvasState state;

void reset() { state = CanvasState{}; }

void canvas_init() { state.base = platform::pc::video::text_memory(); }

void set_cursor(std::uint8_t column, std::uint8_t row) {
    state.cursor_x = column;
    state.cursor_y = row;
}

void move_cursor(std::uint16_t column, std::uint16_t row) {
    state.cursor_x = column;
    state.cursor_y = row;
}

void store_cell(std::uint16_t column, std::uint16_t row, std::uint8_t character) {
    if (column == 0 || row == 0 || state.base == nullptr) return;
    std::uint32_t offset = (std::uint32_t{row} - 1) * CANVAS_ROW_BYTES + (std::uint32_t{column} - 1) * 2;
    if (offset >= CANVAS_BYTES) return;
    state.base[offset] = character;
    state.base[offset + 1] = colours::cell_attribute(platform::pc::console::state.text_attribute);
}

void write_byte(std::uint8_t b) {
    switch (b) {
    case 0x07:  // BEL: a busy-waited beep; nothing moves
        platform::pc::speaker::tone(BELL_HZ);
        platform::pc::speaker::delay_ms(BELL_MS);
        platform::pc::speaker::silence();
        break;
    case 0x08:  // BS: step back one cell, over a row start too, and blank it
        if (state.cursor_x > 1) {
            --state.cursor_x;
        } else if (state.cursor_y > 1) {
            state.cursor_x = CANVAS_COLUMNS;
            --state.cursor_y;
        } else {
            break;
        }
        store_cell(state.cursor_x, state.cursor_y, 0x20);
        break;
    case 0x0A:  // LF: black background, next row, same column
        platform::pc::console::set_background(0);
        ++state.cursor_y;
        break;
    case 0x0B:  // VT: top left of the canvas, not of the part on screen
        set_cursor(1, 1);
        break;
    case 0x0D:  // CR: black background, column 1
        platform::pc::console::set_background(0);
        state.cursor_x = 1;
        break;
    default:  // every other byte is a glyph, control codes included
        store_cell(state.cursor_x, state.cursor_y, b);
        if (++state.cursor_x == CANVAS_COLUMNS + 1) {
            state.cursor_x = 1;
            ++state.cursor_y;
        }
        break;
    }
    // Counted after the wrap, so a full row already counts the next one.
    if (state.cursor_y > state.highest_row) state.highest_row = state.cursor_y;
}

}  // namespace ansi::canvas
