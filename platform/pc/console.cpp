#include "platform/pc/console.h"

#include <cstring>

#include "platform/pc/keyboard.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"

namespace platform::pc::console {

ConsoleState state;

// The output gate is wiring, not state: it outlives a reset.
void reset() {
    bool (*held)() = state.output_held;
    state = ConsoleState{};
    state.output_held = held;
}

void set_output_held(bool (*held)()) { state.output_held = held; }

namespace {

std::uint8_t* cell(int column0, int row0) { return video::text_memory() + (row0 * state.columns + column0) * 2; }

void blank_row(int row0) {
    for (int c = 0; c < state.columns; ++c) {
        cell(c, row0)[0] = 0x20;
        cell(c, row0)[1] = state.text_attribute;
    }
}

void scroll_up() {
    std::memmove(cell(0, 0), cell(0, 1), static_cast<std::size_t>((state.rows - 1) * state.columns * 2));
    blank_row(state.rows - 1);
}

void write(std::string_view text, bool controls) {
    keyboard::check_break();
    if (state.output_held != nullptr && state.output_held()) return;
    int column = video::state.cursor_column;
    int row = video::state.cursor_row;
    for (char ch : text) {
        auto b = static_cast<std::uint8_t>(ch);
        switch (controls ? b : 0x20) {
        case 0x07:  // BEL
            speaker::tone(800);
            speaker::delay_ms(125);
            speaker::silence();
            break;
        case 0x08:  // BS: left, not past column 1
            if (column > 0) --column;
            break;
        case 0x0A:  // LF
            ++row;
            break;
        case 0x0D:  // CR
            column = 0;
            break;
        default:
            cell(column, row)[0] = b;
            cell(column, row)[1] = state.text_attribute;
            if (++column == state.columns) {
                column = 0;
                ++row;
            }
            break;
        }
        if (row == state.rows) {
            scroll_up();
            row = state.rows - 1;
        }
    }
    video::set_cursor_position(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

}  // namespace

void start() {
    std::uint8_t mode = video::get_video_mode();
    if (mode > 3 && mode != 7) video::set_video_mode(3);
    state.columns = video::COLUMNS;
    state.rows = video::state.rows;
    const std::uint8_t* under_cursor =
        video::text_memory() + (video::state.cursor_row * video::COLUMNS + video::state.cursor_column) * 2;
    state.text_attribute = under_cursor[1] & 0x7F;
}

void set_foreground(std::uint8_t colour) {
    if (colour > 0x0F) colour = static_cast<std::uint8_t>((colour & 0x0F) | 0x80);
    state.text_attribute = static_cast<std::uint8_t>((state.text_attribute & 0x70) | colour);
}

void set_background(std::uint8_t colour) {
    state.text_attribute = static_cast<std::uint8_t>((state.text_attribute & 0x8F) | ((colour & 7) << 4));
}

void intensity_on() { state.text_attribute |= 0x08; }
void intensity_off() { state.text_attribute &= 0xF7; }

void position_cursor(int column, int row) {
    if (column < 1 || column > state.columns || row < 1 || row > state.rows) return;
    video::set_cursor_position(static_cast<std::uint8_t>(column - 1), static_cast<std::uint8_t>(row - 1));
}

void clear_screen() {
    for (int r = 0; r < state.rows; ++r) blank_row(r);
    video::set_cursor_position(0, 0);
}

void write_text(std::string_view text) { write(text, true); }

void write_glyphs(std::string_view text) { write(text, false); }

}  // namespace platform::pc::console
