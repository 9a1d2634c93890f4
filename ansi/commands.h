// The ten commands of the control sequences: cursor position and moves,
// erase display and line, colours, and saving and restoring the cursor.
// Each reads its parameters from the parser and ends with reset_parser.
#pragma once

#include <cstdint>

#include "platform/pc/video.h"

namespace ansi::commands {

// The first screen, which bounds the absolute and downward moves.
constexpr int SCREEN_ROWS = platform::pc::video::SCREEN_ROWS;

// The rates of the speed sequence's Ps2, 1 to 11; 0 is unlimited.
constexpr std::uint32_t SPEED_BPS[] = {0, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 76800, 115200};

struct CommandsState {
    std::uint16_t saved_x = 0;  // the saved column, whole: a wide picture has columns past 255
    std::uint8_t saved_y = 0;   // low 8 bits of the saved row
    // The last row of the screen, which bounds the absolute and downward
    // moves: the first screen's, or an ANSImation's own height.
    std::uint8_t screen_rows = SCREEN_ROWS;
    // The rate the last speed sequence asked for (0: unlimited), and whether
    // one came since the playback last looked.
    std::uint32_t line_bps = 0;
    bool line_speed_changed = false;
};
extern CommandsState state;

void reset();

void cursor_position();   // H, f: row; column
void cursor_up();         // A
void cursor_down();       // B
void cursor_forward();    // C
void cursor_back();       // D
void erase_display();     // J
void erase_line();        // K
void select_rendition();  // m
void save_cursor();       // s
void restore_cursor();    // u
void select_speed();      // * r: Ps1 (the line, any) ; Ps2 (the rate)

}  // namespace ansi::commands
