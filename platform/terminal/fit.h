// Where the PC's picture goes in a terminal window measured in pixels: the
// largest whole-number scale of it that fits, centred, and never smaller
// than the picture itself (a picture shrunk by dropping pixels breaks its
// text up). And the nearest-neighbour scaling of palette-index pixels to
// that size.
#pragma once

#include <cstdint>

namespace platform::terminal::fit {

// The largest sizes taken from a terminal (its answers, its window): a side
// of a window or a cell in pixels as X11 bounds it, cells of a window as a
// window size in cells can be, and the largest scale drawn, as --render's.
constexpr int MAX_PIXELS = 32767;
constexpr int MAX_CELLS = 65535;
constexpr int MAX_SCALE = 8;

// A terminal window: its size in cells, and a cell's in pixels, each
// within the bounds above.
struct Window {
    int columns = 0;
    int rows = 0;
    int cell_width = 0;
    int cell_height = 0;
    bool operator==(const Window&) const = default;
    // The window in pixels, at most MAX_PIXELS a side.
    int width() const;
    int height() const;
};

// A window of any sizes, brought within the bounds (negative ones are 0).
Window bounded(std::int64_t columns, std::int64_t rows, std::int64_t cell_width, std::int64_t cell_height);

struct Fit {
    int width = 0;   // the picture on the terminal, pixels
    int height = 0;  // 0 when nothing fits
    int left = 0;    // from the window's top left, pixels
    int top = 0;
    int scale = 0;  // the whole-number scale, 1 to MAX_SCALE; 0 when nothing fits
    bool operator==(const Fit&) const = default;
};

// The picture at the largest whole-number scale (at most MAX_SCALE) that
// fits the window, centred; nothing (all 0) when even scale 1 does not fit.
Fit fit(int window_width, int window_height, int picture_width, int picture_height);

// Where a picture placed at `left`, `top` pixels begins: the cell, and the
// pixels into it.
struct CellPosition {
    int column = 0;  // 0-based
    int row = 0;
    int offset_x = 0;
    int offset_y = 0;
};
CellPosition cell_position(const Window& window, int left, int top);

// Pixels of one palette index each, `stride` bytes a row.
struct Pixels {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Fills `out` (out_width x out_height, out_stride bytes a row) from `in`,
// each pixel taken from the source pixel it falls on.
void scale_nearest(const Pixels& in, std::uint8_t* out, int out_width, int out_height, int out_stride);

// Part of a tall picture scaled by out_height / in_height (the ratio of the
// screen's scaled height to its 400 scan lines): the scaled rows
// [out_first, out_first + out_rows), into `out` from its first row, from
// `in`, which holds the source rows from `in_first` on. Source rows and
// columns are picked as scale_nearest picks them for the whole picture.
void scale_rows(const Pixels& in, int in_first, int in_height, int out_height, std::uint8_t* out, int out_width,
                int out_stride, int out_first, int out_rows);

// The row of a picture `picture_height` high that shows at row `row` of the
// same picture drawn `out_height` high; and the other way round, the first
// row of the scaled picture that shows source row `row`.
inline int source_row(int row, int out_height, int picture_height) {
    return static_cast<int>(static_cast<std::int64_t>(row) * picture_height / out_height);
}
inline int scaled_row(int row, int out_height, int picture_height) {
    return static_cast<int>((static_cast<std::int64_t>(row) * out_height + picture_height - 1) / picture_height);
}

}  // namespace platform::terminal::fit
