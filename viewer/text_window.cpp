#include "viewer/text_window.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/video.h"
#include "services/picture.h"
#include "services/session.h"

namespace viewer::text_window {

TextWindowState state;

void reset() { state = TextWindowState{}; }

namespace {

namespace video = platform::pc::video;
namespace picture = services::picture;

constexpr std::uint32_t SCREEN_COLUMNS = video::COLUMNS;
constexpr std::uint32_t TEXT_CELLS = video::TEXT_MEMORY_BYTES / 2;

// Rows the screen takes from text memory: its rows, and one more while the
// preset row scan shows part of the row below.
std::uint32_t rows_shown() { return std::uint32_t{video::state.rows} + 1; }

// The window's first row or column when the view [from, to) has left it:
// a margin before the view when it went forward, after it when it went
// back, and never past the picture's end.
std::uint32_t placed(std::uint32_t first, std::uint32_t from, std::uint32_t to, std::uint32_t held,
                     std::uint32_t length, std::uint32_t margin) {
    std::int64_t at = from < first ? std::int64_t{to} + margin - held : std::int64_t{from} - margin;
    std::int64_t last = length > held ? std::int64_t{length} - held : 0;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(at, 0, last));
}

// Cells drawn from now on that fall in the window go to text memory too.
void follow() {
    picture::set_mirror(video::text_memory(), state.pitch, state.first_row, state.rows_held, state.first_column,
                        state.columns_held);
}

// Text memory from the store: the window's rows at the pitch, zero where
// the picture has no cell.
void copy_window() {
    std::uint8_t* memory = video::text_memory();
    std::memset(memory, 0, video::TEXT_MEMORY_BYTES);
    std::uint32_t width = picture::state.width;
    std::uint32_t columns = width > state.first_column ? std::min(width - state.first_column, state.pitch) : 0;
    for (std::uint32_t i = 0; i < state.rows_held; ++i) {
        // Rows below the picture hold no cell: they copy as zero, also
        // while it is being drawn.
        std::uint32_t row = state.first_row + i;
        const std::uint8_t* cells = picture::row_cells(row + 1);
        if (cells == nullptr) break;
        std::memcpy(memory + std::size_t{i} * state.pitch * 2, cells + std::size_t{state.first_column} * 2,
                    std::size_t{columns} * 2);
    }
}

// The attribute controller's panning register for a shift of `dots`: in
// 9-dot characters 8 is no shift and 0-7 are one to eight dots.
std::uint8_t panning_value(std::uint32_t dots, int char_width) {
    if (char_width == 9) return static_cast<std::uint8_t>(dots == 0 ? 8 : dots - 1);
    return static_cast<std::uint8_t>(dots);
}

void write_start(std::uint32_t cell) {
    video::crtc_write(video::CRTC_START_HIGH, static_cast<std::uint8_t>(cell >> 8));
    video::crtc_write(video::CRTC_START_LOW, static_cast<std::uint8_t>(cell & 0xFF));
}

// Blink and the character width as the picture was made to be seen, unless
// the run fixes them (--ice, --blink, --char-width).
// A reader may say so only after it began the picture (a format's header):
// looked at again at each frame until the picture is shown.
void look() {
    state.ice_looked = picture::state.ice;
    state.char_width_looked = picture::state.char_width;
    auto& session = services::session::state;
    bool blink = session.blink_choice == services::session::BLINK_FOLLOWS_PICTURE
                     ? !picture::state.ice
                     : session.blink_choice == services::session::BLINK_ON;
    video::set_blink_enabled(blink);
    if (session.char_width_choice == 0 && picture::state.char_width != 0)
        video::set_char_width(picture::state.char_width);
}

}  // namespace

void begin() {
    reset();
    state.blink_before = video::blink_enabled();
    state.char_width_before = static_cast<std::uint8_t>(video::char_width());
    look();
    if (picture::state.seed_canvas) {
        video::crtc_write(video::CRTC_OFFSET, static_cast<std::uint8_t>(SCREEN_COLUMNS / 2));
        return;
    }
    // The pitch is the picture's width, at least the screen's and even (the
    // offset register counts pairs of cells), narrower only where text
    // memory would not hold the screen and a row more at that width (the
    // 50-line display of a picture over 314 columns).
    std::uint32_t width = picture::state.width;
    std::uint32_t pitch = std::max(SCREEN_COLUMNS, (width + 1) & ~1u);
    std::uint32_t fewest_rows = rows_shown() + 1;
    if (TEXT_CELLS / pitch < fewest_rows) pitch = (TEXT_CELLS / fewest_rows) & ~1u;
    state.pitch = pitch;
    state.rows_held = TEXT_CELLS / pitch;
    state.columns_held = std::min(width, pitch);
    video::crtc_write(video::CRTC_OFFSET, static_cast<std::uint8_t>(pitch / 2));
    follow();
}

void look_again() {
    if (picture::state.ice != state.ice_looked || picture::state.char_width != state.char_width_looked) look();
}

void show(std::int32_t position, std::int32_t x) {
    if (position < 0) position = 0;
    if (x < 0) x = 0;
    look_again();
    int char_width = video::char_width();
    auto top = static_cast<std::uint32_t>(position) / state.row_lines;
    auto preset = static_cast<std::uint8_t>(static_cast<std::uint32_t>(position) % state.row_lines);
    auto column = static_cast<std::uint32_t>(x) / static_cast<std::uint32_t>(char_width);
    auto dots = static_cast<std::uint32_t>(x) % static_cast<std::uint32_t>(char_width);

    // What the screen takes of the picture: its rows and columns, and the
    // ones the preset row scan and the panning bring in part way.
    bool moved = false;
    if (!picture::state.seed_canvas) {
        std::uint32_t rows = picture::state.rows;
        std::uint32_t width = picture::state.width;
        std::uint32_t row_end = std::min(top + rows_shown(), rows);
        std::uint32_t column_end = std::min(column + SCREEN_COLUMNS + (dots > 0 ? 1 : 0), width);
        bool rows_in = top >= row_end || (top >= state.first_row && row_end <= state.first_row + state.rows_held);
        bool columns_in = column >= column_end ||
                          (column >= state.first_column && column_end <= state.first_column + state.columns_held);
        if (!rows_in) {
            std::uint32_t margin = std::min(MARGIN_ROWS, (state.rows_held - rows_shown()) / 2);
            state.first_row = placed(state.first_row, top, row_end, state.rows_held, rows, margin);
        }
        if (!columns_in) {
            std::uint32_t margin = (state.columns_held - SCREEN_COLUMNS - 1) / 2;
            state.first_column = placed(state.first_column, column, column_end, state.columns_held, width, margin);
        }
        moved = !rows_in || !columns_in;
    }
    std::uint32_t start = (top - state.first_row) * state.pitch + (column - state.first_column);
    if (moved) {
        // The rows, the start address and the rest in one retrace: the frame
        // it ends shows the new window, no frame the old one moved.
        while (!video::in_vertical_retrace()) {}
        copy_window();
        follow();
        ++state.moves;
        write_start(start);
    } else {
        write_start(start);
        while (!video::in_vertical_retrace()) {}
    }
    video::crtc_write(video::CRTC_PRESET_ROW_SCAN, preset);
    video::set_horizontal_panning(panning_value(dots, char_width));
    state.shown_position = position;
    state.shown_x = x;
    while (video::in_vertical_retrace()) {}
}

void finish() {
    write_start(0);
    while (!video::in_vertical_retrace()) {}
    video::crtc_write(video::CRTC_PRESET_ROW_SCAN, 0);
    video::set_horizontal_panning(panning_value(0, video::char_width()));
    while (video::in_vertical_retrace()) {}
    // The browser writes 80 cells a row.
    video::crtc_write(video::CRTC_OFFSET, static_cast<std::uint8_t>(SCREEN_COLUMNS / 2));
    // Blink and the character width as they were before the picture.
    video::set_blink_enabled(state.blink_before);
    video::set_char_width(state.char_width_before);
    // No panning at that width: at 9 dots the register's 0 shifts a dot.
    video::set_horizontal_panning(panning_value(0, video::char_width()));
}

}  // namespace viewer::text_window
