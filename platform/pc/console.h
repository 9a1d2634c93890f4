// The console layer over the text screen: the shared colour attribute, the
// console cursor, clearing and text output with its control characters.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/video.h"

namespace platform::pc::console {

struct ConsoleState {
    // bits 0-2 foreground, 3 intensity, 4-6 background, 7 blink
    std::uint8_t text_attribute = 0x07;
    std::uint8_t columns = video::COLUMNS;  // console screen, measured once at start
    std::uint8_t rows = video::SCREEN_ROWS;
    // Asked before text output: true while the output must do nothing (the
    // DOS services hold a failure that the caller has not taken yet).
    bool (*output_held)() = nullptr;
};
extern ConsoleState state;

void reset();

// Text output asks `held` first and does nothing while it says so.
void set_output_held(bool (*held)());

// Start-up: a mode other than 0-3 and 7 becomes mode 3; the screen is
// measured; the attribute is the one under the hardware cursor, blink off.
void start();

void set_foreground(std::uint8_t colour);
void set_background(std::uint8_t colour);
void intensity_on();
void intensity_off();

// 1-based; a position off the console screen is ignored.
void position_cursor(int column, int row);
// Blanks the console screen in text_attribute; cursor to (1,1).
void clear_screen();
// Writes at the console cursor with text_attribute: BEL beeps, BS steps
// left, LF goes down, CR to column 1, anything else is a glyph. Scrolls at
// the bottom. Does nothing while a file error is pending.
void write_text(std::string_view text);
// As write_text, but every byte is a glyph, controls included: for text
// that comes from a file and must not move the cursor or sound.
void write_glyphs(std::string_view text);

}  // namespace platform::pc::console
