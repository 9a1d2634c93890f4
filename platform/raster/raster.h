// The VGA text screen as pixels: text memory and the latched CRT controller
// registers in, one palette index (0-15) a pixel out. Shared by every pixel
// front end (the window, PNG export, terminal images); it knows nothing of
// how the pixels are shown or stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/display.h"

namespace platform::raster {

constexpr int SCAN_LINES = 400;  // both text layouts: 25 rows of 16, 50 rows of 8

struct Style {
    // 9 dots (720 pixels a line) or 8 (640); 0 as the frame says (the
    // sequencer's clocking mode), 9 where there is no frame.
    int char_width = 9;
};

int screen_width(const Style& style);
// The dots a character of `frame` takes under `style`, and the screen's width.
int char_width(const pc::display::Frame& frame, const Style& style);
int screen_width(const pc::display::Frame& frame, const Style& style);

// One byte a pixel, a colour number 0-15 (the frame's colours, or the
// picture's, say what each shows);
// `stride` bytes a row. Drawing stops at `width` and `height`.
struct Image {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// The screen as the monitor shows `frame`: SCAN_LINES rows of
// screen_width(frame, style) pixels. Text memory is scanned from the start
// address, row_pitch cells a row, moved left by the panning dots (the 81st
// cell of a row coming in at the right) and up by the preset row scan, which the display holds at the character
// height minus one when it is set higher; cells past the end of text memory
// are black. Characters are char_height lines high, drawn with the frame's
// font: attribute bit 3 chooses between its two glyph tables (the same but
// for a 512-glyph font); a frame with no font is drawn with the ROM's for
// its height (16: the 8x16 font, 8 or less: the 8x8). The ninth dot is
// blank except for C0h-DFh, which repeat
// their eighth. Attribute bit 7 blinks (frame.blink_visible tells the phase)
// or, with blink off, selects the bright backgrounds. The cursor is drawn
// on its shape's scan lines in the cell's foreground, shown 8 frames and
// hidden 8 by frame.number.
void draw_frame(const pc::display::Frame& frame, const Style& style, Image out);

// Rows of text memory (first_row 0-based, 160 bytes each), top to bottom:
// row_count * char_height pixel rows, no scrolling, no cursor.
// `blink_enabled` false is iCE: bit 7 selects the bright backgrounds. With
// blink on, blinking cells are drawn in their shown phase, or in the hidden
// one when `blink_visible` is false. `font` as a frame's
// (display::GLYPH_BYTES a code), or nullptr for the ROM's.
void draw_rows(const std::uint8_t* text_memory, int first_row, int row_count, int char_height, bool blink_enabled,
               const Style& style, Image out, const std::uint8_t* const font[2] = nullptr, bool blink_visible = true);

// The same for rows of `columns` cells (up to MAX_COLUMNS) of `cells`,
// which holds `cell_count` cells: a picture's rows at its own width,
// columns * char width pixels a line.
constexpr int MAX_COLUMNS = 510;
void draw_cells(const std::uint8_t* cells, int columns, std::size_t cell_count, int first_row, int row_count,
                int char_height, bool blink_enabled, const Style& style, Image out,
                const std::uint8_t* const font[2] = nullptr, bool blink_visible = true);

}  // namespace platform::raster
