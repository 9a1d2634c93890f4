#include "ansi/parser.h"

#include "ansi/canvas.h"
#include "ansi/colours.h"
#include "ansi/commands.h"
#include "ansi/music.h"

namespace ansi::parser {

AnsiParser state;

void reset() { state = AnsiParser{}; }

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t TAB_WIDTH = 8;

// The fixed stops at multiples of 8; from the last column the cursor stays there.
void horizontal_tab() {
    auto column = static_cast<std::uint16_t>((canvas::state.cursor_x / TAB_WIDTH + 1) * TAB_WIDTH);
    if (column > canvas::columns()) column = canvas::columns();
    canvas::move_cursor(column, canvas::state.cursor_y);
}

void sequence_byte(std::uint8_t b) {
    if ((b >= '0' && b <= '9') || b == ';') {
        state.parameter_text.push(static_cast<char>(b));  // a full text drops it
        return;
    }
    switch (b) {
    case 'H':  // CUP, ECMA-48 8.3.21
    case 'f':  // HVP, ECMA-48 8.3.63
        commands::cursor_position();
        break;
    case 'A':  // CUU, ECMA-48 8.3.22
        commands::cursor_up();
        break;
    case 'B':  // CUD, ECMA-48 8.3.19
        commands::cursor_down();
        break;
    case 'C':  // CUF, ECMA-48 8.3.20
        commands::cursor_forward();
        break;
    case 'D':  // CUB, ECMA-48 8.3.18
        commands::cursor_back();
        break;
    case 'J':  // ED, ECMA-48 8.3.39
        commands::erase_display();
        break;
    case 'K':  // EL, ECMA-48 8.3.41
        commands::erase_line();
        break;
    case 'm':  // SGR, ECMA-48 8.3.117
        commands::select_rendition();
        break;
    case 's':  // save cursor position
        commands::save_cursor();
        break;
    case 'u':  // restore cursor position
        commands::restore_cursor();
        break;
    case 't':  // 24-bit colour: 0 (background) or 1 (foreground); red; green; blue
        colours::select_true_colour();
        break;
    case 'M':  // ANSI music, where a music string follows; else nothing, as ever
    case 'N':
        if (!state.parameter_text.empty()) {
            reset_parser();
            break;
        }
        state.parser_state = MUSIC_STRING;
        music::open(b == 'M');
        break;
    case '*':  // the intermediate byte of the speed sequence, ESC [ Ps1 ; Ps2 * r
        state.parser_state = SPEED_FINAL;
        break;
    case '?':  // private-mode marker: skipped, the sequence goes on
        break;
    default:  // anything else abandons the sequence without effect
        reset_parser();
        break;
    }
}

// No music string follows: the opening drew nothing, as it always did, and
// the bytes after it are plain. They hold no ESC, so none of them opens
// another string while they are drawn.
void not_music() {
    state.parser_state = GROUND;
    for (std::size_t i = 0; i < music::state.text.size(); ++i)
        parse_byte(static_cast<std::uint8_t>(music::state.text[i]));
    music::state.text.clear();
}

// A byte after ESC [ M or ESC [ N.
void music_byte(std::uint8_t b) {
    switch (music::take(b)) {
    case music::MORE: break;
    case music::PLAYED: state.parser_state = GROUND; break;
    case music::NOT_MUSIC:
        not_music();
        parse_byte(b);
        break;
    }
}

}  // namespace

void feed_chunk(const Chunk& chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) parse_byte(static_cast<std::uint8_t>(chunk[i]));
}

void parse_byte(std::uint8_t b) {
    switch (state.parser_state) {
    case GROUND:
        if (b == ESC)
            state.parser_state = ESCAPE_SEEN;
        else if (b == TAB)
            horizontal_tab();
        else
            canvas::write_byte(b);
        break;
    case ESCAPE_SEEN:
        if (b == '[') {
            state.parser_state = CONTROL_SEQUENCE;
            state.parameter_text.clear();
        } else {
            state.parser_state = GROUND;  // ESC and the byte after it are dropped
        }
        break;
    case CONTROL_SEQUENCE: sequence_byte(b); break;
    case MUSIC_STRING: music_byte(b); break;
    case SPEED_FINAL:
        if (b == 'r') {
            commands::select_speed();
        } else {
            // Any other final: the * abandoned the sequence, and this byte is plain.
            reset_parser();
            parse_byte(b);
        }
        break;
    }
}

void end_music_string() {
    if (state.parser_state == MUSIC_STRING) not_music();
}

void reset_parser() {
    state.parser_state = GROUND;
    state.parameter_text.clear();
}

std::int16_t next_parameter() {
    auto& text = state.parameter_text;
    std::size_t end = 0;
    std::int32_t value = 0;
    for (; end < text.size() && text[end] != ';'; ++end) {
        value = value * 10 + (text[end] - '0');
        if (value > PARAMETER_MAX) value = PARAMETER_MAX;
    }
    // Drop the field and the semicolon that ends it.
    std::size_t rest = end < text.size() ? end + 1 : end;
    text.assign(text.view().substr(rest));
    return static_cast<std::int16_t>(value);
}

}  // namespace ansi::parser
