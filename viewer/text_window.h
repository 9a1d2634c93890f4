// Text memory as a window onto the picture: the rows and columns around the
// view are copied there from the picture's store, laid out at the CRT
// controller's row pitch (its offset register), and the display's start
// address, preset row scan and horizontal panning show the view inside
// them. Before the view would leave the window, the window moves: the rows
// are copied again around the view and the start address goes with them,
// both within one vertical retrace, so every frame shows the picture exactly
// at the scroll position, whatever its height and width.
#pragma once

#include <cstdint>

namespace viewer::text_window {

// Rows kept above the view when the window moves down (below it moving up),
// so that a small move back needs no move of the window. Few: the rest of
// text memory goes ahead of the view, and every move sends a terminal that
// keeps text memory as an image (kitty) all of it again.
constexpr std::uint32_t MARGIN_ROWS = 4;

struct TextWindowState {
    std::uint32_t pitch = 80;         // cells a row of text memory: twice the CRTC offset register
    std::uint32_t rows_held = 204;    // whole rows text memory holds at that pitch
    std::uint32_t columns_held = 80;  // columns of the picture a row of text memory holds
    std::uint32_t first_row = 0;      // the picture's 0-based row in text memory's first row
    std::uint32_t first_column = 0;   // the picture's 0-based column in its first column
    std::uint32_t moves = 0;          // moves of the window since begin, for tests and benchmarks
    std::int32_t shown_position = 0;  // what the registers show from the next retrace's end on
    std::int32_t shown_x = 0;
    bool blink_before = true;  // the display before the picture, given back by finish
    std::uint8_t char_width_before = 9;
    // Scan lines a row of the position: 16 (also on the 50-line display),
    // or the height of the font a picture brought, as the scroller sets it.
    std::uint32_t row_lines = 16;
    bool ice_looked = false;  // the picture's look the display was last set for
    std::uint8_t char_width_looked = 0;
};
extern TextWindowState state;

void reset();

// Lays out text memory for the picture about to be drawn into the store at
// its width: the offset register set to the pitch, the window at the top
// left, the first rows drawn through to text memory as they are drawn; blink
// and the character width as the picture asks, unless the run fixes them.
// The seed's canvas is text memory itself: 80 cells a row, nothing to copy.
void begin();

// Blink and the character width as the picture asks, when its reader said
// so after it began the picture (a format's header): show does this at each
// frame; a picture shown still calls it once.
void look_again();

// Shows the picture from scan line `position` (row_lines a row) and dot `x` (the
// character width a column): the start address while a frame is displayed,
// the preset row scan and the panning in the retrace after it; a move of
// the window, when the view needs one, in that retrace too. Returns just
// after the retrace, so each call is one frame.
void show(std::int32_t position, std::int32_t x);

// The start address, preset row scan and panning back to 0 (one frame),
// then 80 cells a row, blink and the character width as before the picture.
void finish();

}  // namespace viewer::text_window
