#include "platform/terminal/fit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::terminal::fit {

namespace {

int clamp_to(std::int64_t value, int most) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, most)); }

}  // namespace

int Window::width() const { return clamp_to(std::int64_t{columns} * cell_width, MAX_PIXELS); }
int Window::height() const { return clamp_to(std::int64_t{rows} * cell_height, MAX_PIXELS); }

Window bounded(std::int64_t columns, std::int64_t rows, std::int64_t cell_width, std::int64_t cell_height) {
    return {clamp_to(columns, MAX_CELLS), clamp_to(rows, MAX_CELLS), clamp_to(cell_width, MAX_PIXELS),
            clamp_to(cell_height, MAX_PIXELS)};
}

Fit fit(int window_width, int window_height, int picture_width, int picture_height) {
    Fit result;
    if (window_width <= 0 || window_height <= 0 || picture_width <= 0 || picture_height <= 0) return result;
    int scale = std::min({window_width / picture_width, window_height / picture_height, MAX_SCALE});
    if (scale < 1) return result;
    result.scale = scale;
    result.width = picture_width * scale;
    result.height = picture_height * scale;
    result.left = (window_width - result.width) / 2;
    result.top = (window_height - result.height) / 2;
    return result;
}

CellPosition cell_position(const Window& window, int left, int top) {
    CellPosition p;
    if (window.cell_width <= 0 || window.cell_height <= 0) return p;
    p.column = left / window.cell_width;
    p.offset_x = left % window.cell_width;
    p.row = top / window.cell_height;
    p.offset_y = top % window.cell_height;
    return p;
}

void scale_nearest(const Pixels& in, std::uint8_t* out, int out_width, int out_height, int out_stride) {
    scale_rows(in, 0, in.height, out_height, out, out_width, out_stride, 0, out_height);
}

void scale_rows(const Pixels& in, int in_first, int in_height, int out_height, std::uint8_t* out, int out_width,
                int out_stride, int out_first, int out_rows) {
    if (out_width <= 0 || out_rows <= 0 || in.width <= 0 || in.height <= 0 || in_height <= 0 || out_height <= 0) return;
    // Which source column each output column takes, worked out once.
    std::vector<int> columns(static_cast<std::size_t>(out_width));
    for (int x = 0; x < out_width; ++x)
        columns[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * in.width / out_width);
    int previous = -1;
    for (int y = 0; y < out_rows; ++y) {
        int from = source_row(out_first + y, out_height, in_height) - in_first;
        from = std::clamp(from, 0, in.height - 1);
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * out_stride;
        if (from == previous) {
            std::memcpy(row, row - out_stride, static_cast<std::size_t>(out_width));
            continue;
        }
        previous = from;
        const std::uint8_t* source = in.data + static_cast<std::ptrdiff_t>(from) * in.stride;
        for (int x = 0; x < out_width; ++x) row[x] = source[columns[static_cast<std::size_t>(x)]];
    }
}

}  // namespace platform::terminal::fit
