#include "ansi/commands.h"

#include "ansi/canvas.h"
#include "ansi/colours.h"
#include "ansi/parser.h"
#include "platform/pc/console.h"
#include "services/picture.h"

namespace ansi::commands {

CommandsState state;

void reset() { state = CommandsState{}; }

namespace {

// A count or position of 0, absent or empty, counts as 1.
int count_parameter() {
    int n = parser::next_parameter();
    return n == 0 ? 1 : n;
}

std::int64_t at_most(std::int64_t value, std::int64_t bound) { return value > bound ? bound : value; }
std::int64_t at_least(std::int64_t value, std::int64_t bound) { return value < bound ? bound : value; }

// The picture's width bounds the columns; the rows are bounded by the screen.
std::int64_t columns() { return canvas::columns(); }

// ANSI colour number (0 black, 1 red, ... 7 white) to PC colour number.
constexpr std::uint8_t PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void set_foreground_bits(std::uint8_t colour) {
    auto& attribute = platform::pc::console::state.text_attribute;
    attribute = static_cast<std::uint8_t>((attribute & 0xF8) | colour);
}

void set_blink() { platform::pc::console::state.text_attribute |= 0x80; }

// Code 7: intensity off, foreground and background swapped, blink kept.
void reverse_colours() {
    platform::pc::console::intensity_off();
    auto& attribute = platform::pc::console::state.text_attribute;
    int foreground = attribute & 0x07;
    int background = (attribute >> 4) & 0x07;
    attribute = static_cast<std::uint8_t>((foreground << 4) | background | (attribute & 0x80));
}

void apply_rendition(int code) {
    if (code >= 30 && code <= 37) {
        set_foreground_bits(PC_COLOUR[code - 30]);
        return;
    }
    if (code >= 40 && code <= 47) {
        platform::pc::console::set_background(PC_COLOUR[code - 40]);
        return;
    }
    switch (code) {
    case 0:  // light grey on black, intensity and blink off
        platform::pc::console::intensity_off();
        platform::pc::console::set_foreground(7);
        platform::pc::console::set_background(0);
        break;
    case 1: platform::pc::console::intensity_on(); break;
    case 5: set_blink(); break;
    case 7: reverse_colours(); break;
    default:  // unknown codes are skipped one by one
        break;
    }
}

}  // namespace

void cursor_position() {
    auto row = at_most(count_parameter(), state.screen_rows);
    auto column = at_most(count_parameter(), columns());
    // Whole: a wide picture has columns past 255.
    canvas::move_cursor(static_cast<std::uint16_t>(column), static_cast<std::uint32_t>(row));
    parser::reset_parser();
}

void cursor_up() {
    auto row = at_least(std::int64_t{canvas::state.cursor_y} - count_parameter(), 1);
    canvas::move_cursor(canvas::state.cursor_x, static_cast<std::uint32_t>(row));
    parser::reset_parser();
}

// Bounded by the first screen, also for a cursor that stands below it.
void cursor_down() {
    auto row = at_most(std::int64_t{canvas::state.cursor_y} + count_parameter(), state.screen_rows);
    canvas::move_cursor(canvas::state.cursor_x, static_cast<std::uint32_t>(row));
    parser::reset_parser();
}

void cursor_forward() {
    auto column = at_most(std::int64_t{canvas::state.cursor_x} + count_parameter(), columns());
    canvas::move_cursor(static_cast<std::uint16_t>(column), canvas::state.cursor_y);
    parser::reset_parser();
}

void cursor_back() {
    auto column = at_least(std::int64_t{canvas::state.cursor_x} - count_parameter(), 1);
    canvas::move_cursor(static_cast<std::uint16_t>(column), canvas::state.cursor_y);
    parser::reset_parser();
}

// Blanks the console screen only: rows below it and highest_row stay, so a
// picture that erased with its cursor further down still scrolls there. On
// the seed's canvas that is the console's own clear of text memory; in the
// picture's store the same rows, at the picture's width.
void erase_display() {
    if (services::picture::state.seed_canvas) {
        platform::pc::console::clear_screen();
    } else {
        for (std::uint32_t row = 1; row <= platform::pc::console::state.rows; ++row)
            for (std::uint16_t column = 1; column <= canvas::columns(); ++column) canvas::store_cell(column, row, 0x20);
        platform::pc::console::position_cursor(1, 1);
    }
    canvas::set_cursor(1, 1);
    parser::reset_parser();
}

void erase_line() {
    for (std::uint16_t column = canvas::state.cursor_x; column <= canvas::columns(); ++column)
        canvas::store_cell(column, canvas::state.cursor_y, 0x20);
    parser::reset_parser();
}

void select_rendition() {
    if (parser::state.parameter_text.empty()) parser::state.parameter_text.assign("0");
    while (!parser::state.parameter_text.empty()) {
        int code = parser::next_parameter();
        if (!colours::rendition(code)) apply_rendition(code);
    }
    parser::reset_parser();
}

void save_cursor() {
    state.saved_x = canvas::state.cursor_x;
    state.saved_y = static_cast<std::uint8_t>(canvas::state.cursor_y & 0xFF);
    parser::reset_parser();
}

// Only a playback paces its bytes by it; a rate number past the table is ignored.
void select_speed() {
    (void)parser::next_parameter();
    int rate = parser::next_parameter();
    if (rate >= 0 && rate < static_cast<int>(sizeof SPEED_BPS / sizeof SPEED_BPS[0])) {
        state.line_bps = SPEED_BPS[rate];
        state.line_speed_changed = true;
    }
    parser::reset_parser();
}

void restore_cursor() {
    canvas::move_cursor(state.saved_x, state.saved_y);
    parser::reset_parser();
}

}  // namespace ansi::commands
