// The picture being shown, whole: every row at the picture's own width, in
// the program's memory beyond text memory, as DOS viewers kept a picture
// taller or wider than the VGA's text memory. The interpreter and the
// readers of other formats draw into it; the viewer copies the rows around
// the view into text memory. A fixed store, never the heap: its pages are
// touched only as far as a picture reaches, so a small picture costs little.
//
// With the seed's canvas (set_seed_canvas), the store is text memory itself:
// 80 columns, rows 1-204 whole and 64 cells of row 205, as the seed drew.
#pragma once

#include <cstddef>
#include <cstdint>

namespace services::picture {

constexpr std::uint16_t DEFAULT_WIDTH = 80;  // a picture whose record gives no width
// The widest row the CRT controller can step over: its offset register
// counts 255 steps of two cells.
constexpr std::uint16_t MAX_WIDTH = 510;
// 100,000 rows of 160 columns, 200,000 of 80: 32 MB of cells.
constexpr std::size_t CAPACITY_CELLS = 16'000'000;
constexpr std::size_t CELL_BYTES = 2;  // character, then attribute

// The seed's canvas: text memory, 80 cells a row, rows 1-204 whole.
constexpr std::uint32_t SEED_ROWS = 204;

struct PictureState {
    std::uint16_t width = DEFAULT_WIDTH;  // cells a row that the store keeps
    // The picture's own width, where its lines wrap and its cursor stops:
    // past MAX_WIDTH its columns beyond `width` are cut, not wrapped.
    std::uint16_t line_width = DEFAULT_WIDTH;
    std::uint32_t row_limit = static_cast<std::uint32_t>(CAPACITY_CELLS / DEFAULT_WIDTH);  // whole rows held
    // The picture's height in rows: the lowest row with a cell while it is
    // drawn, then as its drawer says (the interpreter's highest row, a
    // format's header); at most row_limit. 0: nothing drawn.
    std::uint32_t rows = 0;
    bool ice = false;             // made for blink off: attribute bit 7 selects bright backgrounds
    std::uint8_t char_width = 0;  // dots a character as the picture asks: 8 or 9; 0 not said
    bool seed_canvas = false;     // the store is text memory, 80 columns (set_seed_canvas)
    std::uint8_t* base = nullptr;
    std::size_t capacity_cells = CAPACITY_CELLS;
    std::size_t used_bytes = 0;  // bytes that may be other than zero, from the start
    // The cells of a rectangle of the picture (0-based rows and columns
    // from mirror_row and mirror_column, mirror_rows by mirror_columns) are
    // also written to `mirror`, mirror_pitch cells a row: the part of the
    // picture in text memory, while it is drawn on screen.
    std::uint8_t* mirror = nullptr;
    std::uint32_t mirror_pitch = 0;
    std::uint32_t mirror_row = 0;
    std::uint32_t mirror_rows = 0;
    std::uint32_t mirror_column = 0;
    std::uint32_t mirror_columns = 0;
};
extern PictureState state;

// Back to the power-on state: the store empty, 80 columns, not the seed's canvas.
void reset();

// The seed's canvas for every picture from now on: text memory, 80 columns.
void set_seed_canvas(bool on);

// A new picture of `width` columns (0 takes the default; wider than
// MAX_WIDTH, its lines still wrap at `width` but the store keeps MAX_WIDTH
// of them; the seed's canvas is always 80): the cells the last one used are
// zero again, the height 0, the flags cleared, no mirror.
void begin(std::uint16_t width);

// Stores one cell at a 1-based column and row, and raises the height to
// its row; a cell outside the picture (column 0 or past the width, row 0 or
// past row_limit, past the end of text memory on the seed's canvas) is
// skipped.
void put_cell(std::uint16_t column, std::uint32_t row, std::uint8_t character, std::uint8_t attribute);

// The cells of 1-based `row`, width * 2 bytes, or null past the store.
const std::uint8_t* row_cells(std::uint32_t row);

// The height: `rows` cut at row_limit.
void set_rows(std::uint32_t rows);

// The cells of the picture's rows [row, row + rows) and columns [column,
// column + columns), 0-based, are written to `base` as well from now on,
// `pitch` cells a row (null: none). For text memory while a picture is drawn.
void set_mirror(std::uint8_t* base, std::uint32_t pitch, std::uint32_t row, std::uint32_t rows, std::uint32_t column,
                std::uint32_t columns);

}  // namespace services::picture
