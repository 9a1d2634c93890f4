#include "platform/raster/raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/pc/rom_fonts.h"

namespace platform::raster {

namespace {

constexpr int COLUMNS = pc::display::COLUMNS;
constexpr auto TEXT_CELLS = static_cast<std::uint32_t>(pc::display::TEXT_MEMORY_CELLS);
constexpr int MAX_CHAR_HEIGHT = 32;  // the CRTC's maximum scan line is 5 bits
// A row of cells drawn at once: a picture's whole width, or the screen's 80
// and the one the panning brings in.
constexpr int MAX_ROW_CELLS = MAX_COLUMNS + 1;
constexpr int MAX_LINE_PIXELS = MAX_ROW_CELLS * 9;

// The eight dots of a glyph byte as eight bytes of FFh (set) or 00h, in
// screen order, so that a cell line is drawn with a few word operations.
constexpr std::array<std::uint64_t, 256> make_dot_masks() {
    std::array<std::uint64_t, 256> masks{};
    for (int bits = 0; bits < 256; ++bits) {
        std::uint64_t mask = 0;
        for (int dot = 0; dot < 8; ++dot) {
            std::uint64_t byte = 0;
            if ((bits & (0x80 >> dot)) != 0) byte = 0xFF;
            // Pixel `dot` is byte `dot` in memory on either byte order.
            if constexpr (std::endian::native == std::endian::little) {
                mask |= byte << (8 * dot);
            } else {
                mask |= byte << (8 * (7 - dot));
            }
        }
        masks[static_cast<std::size_t>(bits)] = mask;
    }
    return masks;
}
constexpr std::array<std::uint64_t, 256> DOT_MASKS = make_dot_masks();
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ull;

namespace rom_fonts = pc::rom_fonts;

// The glyphs a frame's cells are drawn with: a table for the cells whose
// attribute bit 3 is clear and one for those where it is set, `stride` bytes
// a code, `lines` of them drawn (the rest of a taller cell is blank).
struct Glyphs {
    const std::uint8_t* table[2] = {nullptr, nullptr};
    int stride = rom_fonts::TALL_HEIGHT;
    int lines = rom_fonts::TALL_HEIGHT;
};

// The frame's font, or the ROM's for its height when it carries none.
Glyphs glyphs_of(const std::uint8_t* const font[2], int char_height) {
    Glyphs glyphs;
    if (font != nullptr && font[0] != nullptr && font[1] != nullptr) {
        glyphs.table[0] = font[0];
        glyphs.table[1] = font[1];
        glyphs.stride = glyphs.lines = pc::display::GLYPH_BYTES;
    } else if (char_height <= rom_fonts::SHORT_HEIGHT) {
        glyphs.table[0] = glyphs.table[1] = &rom_fonts::FONT_8X8[0][0];
        glyphs.stride = glyphs.lines = rom_fonts::SHORT_HEIGHT;
    } else {
        glyphs.table[0] = glyphs.table[1] = &rom_fonts::FONT_8X16[0][0];
    }
    return glyphs;
}

// How one frame's cells are turned into dots.
struct Scan {
    const std::uint8_t* memory = nullptr;
    std::size_t cells = TEXT_CELLS;  // cells in memory; past them black
    int columns = COLUMNS;           // cells drawn a row
    Glyphs glyphs;
    int char_width = 9;
    int char_height = pc::display::DEFAULT_CHAR_HEIGHT;
    bool blink_enabled = true;
    bool blink_visible = true;
    std::uint32_t cursor_cell = UINT32_MAX;  // no cursor
    int cursor_first = 0;
    int cursor_last = -1;
};

int settled_height(int char_height) {
    return char_height <= 0 ? pc::display::DEFAULT_CHAR_HEIGHT : std::min(char_height, MAX_CHAR_HEIGHT);
}

constexpr std::uint8_t BLANK_GLYPH[pc::display::GLYPH_BYTES] = {};

// One character row's cells, worked out once for all of its scan lines.
struct RowCells {
    const std::uint8_t* glyph[MAX_ROW_CELLS] = {};  // the cell's font rows, or BLANK_GLYPH
    std::uint64_t fore[MAX_ROW_CELLS] = {};         // the colours repeated in every byte
    std::uint64_t back[MAX_ROW_CELLS] = {};
    // 01h for C0h-DFh, whose ninth dot repeats the eighth (bit 0 of the glyph line), else 00h.
    std::uint8_t ninth_dot[MAX_ROW_CELLS] = {};
    int cursor_column = -1;
};

void resolve_row(const Scan& scan, std::size_t row_cell, RowCells& row) {
    row.cursor_column = -1;
    if (scan.cursor_cell >= row_cell && scan.cursor_cell < row_cell + COLUMNS)
        row.cursor_column = static_cast<int>(scan.cursor_cell - row_cell);
    for (int column = 0; column < scan.columns; ++column) {
        std::size_t cell = row_cell + static_cast<std::size_t>(column);
        if (cell >= scan.cells) {
            row.glyph[column] = BLANK_GLYPH;
            row.fore[column] = row.back[column] = 0;
            row.ninth_dot[column] = 0;
            continue;
        }
        std::uint8_t code = scan.memory[cell * 2];
        std::uint8_t attribute = scan.memory[cell * 2 + 1];
        std::uint8_t background = static_cast<std::uint8_t>(attribute >> 4);
        // Attribute bit 3 chooses the glyph table (one and the same unless 512 glyphs are loaded).
        const std::uint8_t* glyph = scan.glyphs.table[(attribute >> 3) & 1] + code * scan.glyphs.stride;
        if (scan.blink_enabled) {
            background &= 0x07;
            if ((attribute & pc::display::BLINK_BIT) != 0 && !scan.blink_visible) glyph = BLANK_GLYPH;
        }
        row.glyph[column] = glyph;
        row.fore[column] = (attribute & 0x0F) * EVERY_BYTE;
        row.back[column] = background * EVERY_BYTE;
        row.ninth_dot[column] = code >= 0xC0 && code <= 0xDF ? 0x01 : 0x00;
    }
}

// The cells of one scan line, `WIDTH` dots each.
template <int WIDTH>
void draw_line_cells(const RowCells& row, int columns, int line, bool in_glyph, std::uint8_t* out) {
    for (int column = 0; column < columns; ++column, out += WIDTH) {
        std::uint8_t bits = in_glyph ? row.glyph[column][line] : 0;
        std::uint64_t fore = row.fore[column];
        std::uint64_t back = row.back[column];
        std::uint64_t eight = back ^ ((fore ^ back) & DOT_MASKS[bits]);
        std::memcpy(out, &eight, 8);
        if constexpr (WIDTH == 9) out[8] = static_cast<std::uint8_t>((bits & row.ninth_dot[column]) != 0 ? fore : back);
    }
}

// Scan line `line` of a resolved row into `dots` (scan.columns cells).
void draw_line(const Scan& scan, const RowCells& row, int line, std::uint8_t* dots) {
    const bool in_glyph = line < scan.glyphs.lines;
    if (scan.char_width == 9) {
        draw_line_cells<9>(row, scan.columns, line, in_glyph, dots);
    } else {
        draw_line_cells<8>(row, scan.columns, line, in_glyph, dots);
    }
    if (row.cursor_column >= 0 && line >= scan.cursor_first && line <= scan.cursor_last)
        std::memset(dots + row.cursor_column * scan.char_width, static_cast<std::uint8_t>(row.fore[row.cursor_column]),
                    static_cast<std::size_t>(scan.char_width));
}

// Where line `y` of `out` is drawn: straight into the image when a whole
// line fits, else into `spare` and copied, cut at the image's width.
std::uint8_t* line_target(const Image& out, int y, int line_width, std::uint8_t* spare) {
    if (out.width >= line_width) return out.pixels + static_cast<std::ptrdiff_t>(y) * out.stride;
    return spare;
}

void finish_line(const Image& out, int y, const std::uint8_t* drawn, const std::uint8_t* spare) {
    if (drawn == spare)
        std::memcpy(out.pixels + static_cast<std::ptrdiff_t>(y) * out.stride, spare,
                    static_cast<std::size_t>(out.width));
}

}  // namespace

int screen_width(const Style& style) { return COLUMNS * (style.char_width == 8 ? 8 : 9); }

int char_width(const pc::display::Frame& frame, const Style& style) {
    int dots = style.char_width != 0 ? style.char_width : frame.char_width;
    return dots == 8 ? 8 : 9;
}

int screen_width(const pc::display::Frame& frame, const Style& style) { return COLUMNS * char_width(frame, style); }

void draw_frame(const pc::display::Frame& frame, const Style& style, Image out) {
    if (out.pixels == nullptr || frame.text_memory == nullptr) return;
    Scan scan;
    scan.memory = frame.text_memory;
    scan.char_width = char_width(frame, style);
    scan.char_height = settled_height(frame.char_height);
    scan.glyphs = glyphs_of(frame.font, scan.char_height);
    scan.blink_enabled = frame.blink_enabled;
    scan.blink_visible = frame.blink_visible;
    // A panned screen shows part of the cell after the 80th.
    int pan = std::min<int>(frame.panning, scan.char_width - 1);
    scan.columns = pan > 0 ? COLUMNS + 1 : COLUMNS;
    std::size_t pitch = frame.row_pitch == 0 ? COLUMNS : frame.row_pitch;
    // The cursor location is a cell of text memory (the BIOS's page 0), so
    // it moves with the text when the start address does. Bit 5 of the
    // cursor start register turns it off.
    bool cursor_on = frame.cursor_visible && (frame.cursor_start & 0x20) == 0;
    if (cursor_on && (frame.number / 8) % 2 == 0) {
        scan.cursor_cell = static_cast<std::uint32_t>(frame.cursor_row * COLUMNS + frame.cursor_column);
        scan.cursor_first = frame.cursor_start & 0x1F;
        scan.cursor_last = frame.cursor_end & 0x1F;  // a start below the end shows none
    }
    // A preset row scan at or past the character height would show lines
    // the row does not have: the shift stops at its last line.
    int shift = std::min(static_cast<int>(frame.preset_row_scan), scan.char_height - 1);
    int lines = std::min(SCAN_LINES, out.height);
    int line_width = COLUMNS * scan.char_width;
    std::uint8_t spare[MAX_LINE_PIXELS];
    RowCells row;
    int resolved = -1;
    for (int y = 0; y < lines; ++y) {
        int scanned = y + shift;
        int text_row = scanned / scan.char_height;
        if (text_row != resolved) {
            resolve_row(scan, frame.start_address + static_cast<std::size_t>(text_row) * pitch, row);
            resolved = text_row;
        }
        std::uint8_t* dots = pan == 0 ? line_target(out, y, line_width, spare) : spare;
        draw_line(scan, row, scanned % scan.char_height, dots);
        if (pan == 0) {
            finish_line(out, y, dots, spare);
        } else {
            std::memcpy(out.pixels + static_cast<std::ptrdiff_t>(y) * out.stride, spare + pan,
                        static_cast<std::size_t>(std::min(out.width, line_width)));
        }
    }
}

void draw_rows(const std::uint8_t* text_memory, int first_row, int row_count, int char_height, bool blink_enabled,
               const Style& style, Image out, const std::uint8_t* const font[2], bool blink_visible) {
    draw_cells(text_memory, COLUMNS, TEXT_CELLS, first_row, row_count, char_height, blink_enabled, style, out, font,
               blink_visible);
}

void draw_cells(const std::uint8_t* cells, int columns, std::size_t cell_count, int first_row, int row_count,
                int char_height, bool blink_enabled, const Style& style, Image out, const std::uint8_t* const font[2],
                bool blink_visible) {
    if (out.pixels == nullptr || cells == nullptr || first_row < 0 || row_count <= 0) return;
    Scan scan;
    scan.memory = cells;
    scan.cells = cell_count;
    scan.columns = std::clamp(columns, 1, MAX_COLUMNS);
    scan.char_width = style.char_width == 8 ? 8 : 9;
    scan.char_height = settled_height(char_height);
    scan.glyphs = glyphs_of(font, scan.char_height);
    scan.blink_enabled = blink_enabled;
    scan.blink_visible = blink_visible;
    int lines = std::min(row_count * scan.char_height, out.height);
    int line_width = scan.columns * scan.char_width;
    std::uint8_t spare[MAX_LINE_PIXELS];
    RowCells row;
    for (int y = 0; y < lines; ++y) {
        if (y % scan.char_height == 0)
            resolve_row(
                scan,
                static_cast<std::size_t>(first_row + y / scan.char_height) * static_cast<std::size_t>(scan.columns),
                row);
        std::uint8_t* dots = line_target(out, y, line_width, spare);
        draw_line(scan, row, y % scan.char_height, dots);
        finish_line(out, y, dots, spare);
    }
}

}  // namespace platform::raster
