// Pixels in the terminal: which presenter draws the PC's screen (kitty
// graphics, sixel, or none and text cells), chosen once at start from what
// the terminal answers, and the one place the terminal display asks to
// draw a frame in pixels, to follow the window, and to take the answers
// out of its input.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pc/display.h"
#include "platform/terminal/fit.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/query.h"

namespace platform::terminal::pixels {

using query::Pixels;

// How long the start waits for the terminal's answers.
constexpr int QUERY_WAIT_MS = 250;
// Answers later than that are still taken out of the input this long.
constexpr int LATE_ANSWERS_MS = 3000;

// --pixels: AUTO (the default) asks the terminal.
void request(Pixels pixels);

// With the terminal just taken (raw mode): asks it what it can show, waits
// at most QUERY_WAIT_MS, and chooses. `term` is TERM (may be null).
void start(int input_fd, int output_fd, const char* term);

// The presenter chosen; OFF draws text cells.
Pixels chosen();
bool active();
// Gives up pixels for text cells (before the first frame).
void use_text_cells();

// Bytes to write before the terminal is given back, at any time, even in
// the middle of an image: they end it and delete the images.
std::string leave_sequence();

// Keys typed while start waited, for the key decoder.
std::string take_typeahead();

// Every read of the terminal's input passes here: late answers come out.
void filter_input(const char* bytes, std::size_t length, std::string& passed);

// The window measured: its size in cells and, where the terminal tells it,
// in pixels (0: not told), else a cell's size from the `answers` (the text
// area's over `start_columns` x `start_rows`, the cells it held when asked);
// every size within fit's bounds, whatever the terminal said.
fit::Window measure(const query::Answers& answers, int columns, int rows, int width_pixels, int height_pixels,
                    int start_columns, int start_rows);

// The window's size in cells and, where the terminal tells it, in pixels (0: not told).
void set_window(int columns, int rows, int width_pixels, int height_pixels);

// The presenter chosen (kitty or sixel), or null for text cells.
presenter::Presenter* presenter();

// The note the text cells show while the window (or the terminal's image
// limit) is too small for the chosen presenter's pixels, within 80 columns.
std::string too_small_note();

// Back to the power-on choice (tests).
void reset();

}  // namespace platform::terminal::pixels
