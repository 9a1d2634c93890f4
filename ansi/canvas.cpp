#include "ansi/canvas.h"

#include "ansi/colours.h"
#include "platform/pc/console.h"
#include "platform/pc/speaker.h"
#include "services/picture.h"

namespace ansi::canvas {

CanvasState state;

void reset() { state = CanvasState{}; }

// The store is fixed at build time; there is no base to set any more.
void canvas_init() {}

std::uint16_t columns() { return services::picture::state.line_width; }

void set_cursor(std::uint8_t column, std::uint8_t row) {
    state.cursor_x = column;
    state.cursor_y = row;
}

void move_cursor(std::uint16_t column, std::uint32_t row) {
    state.cursor_x = column;
    state.cursor_y = row;
}

void store_cell(std::uint16_t column, std::uint32_t row, std::uint8_t character) {
    services::picture::put_cell(column, row, character,
                                colours::cell_attribute(platform::pc::console::state.text_attribute, character));
}

void write_byte(std::uint8_t b) {
    switch (b) {
    case 0x07:                         // BEL: a busy-waited beep; nothing moves
        if (colours::silent()) break;  // a picture drawn again rang it the first time
        platform::pc::speaker::tone(BELL_HZ);
        platform::pc::speaker::delay_ms(BELL_MS);
        platform::pc::speaker::silence();
        break;
    case 0x08:  // BS: step back one cell, over a row start too, and blank it
        if (state.cursor_x > 1) {
            --state.cursor_x;
        } else if (state.cursor_y > 1) {
            state.cursor_x = columns();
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
        if (++state.cursor_x == columns() + 1) {
            state.cursor_x = 1;
            ++state.cursor_y;
        }
        break;
    }
    // Counted after the wrap, so a full row already counts the next one.
    if (state.cursor_y > state.highest_row) state.highest_row = state.cursor_y;
}

}  // namespace ansi::canvas
