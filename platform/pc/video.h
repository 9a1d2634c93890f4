// The VGA as the system sees it: the colour text memory window at B800h,
// the CRT controller registers it scrolls with, the retrace bit, and the
// video BIOS services for modes, fonts and the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pc/display.h"

namespace platform::pc::video {

using display::COLUMNS;
using display::FIFTY_LINE_ROWS;
using display::ROW_BYTES;
using display::SCREEN_ROWS;
using display::TEXT_MEMORY_BYTES;

// CRTC register indexes that the system writes.
constexpr std::uint8_t CRTC_PRESET_ROW_SCAN = 0x08;
constexpr std::uint8_t CRTC_START_HIGH = 0x0C;
constexpr std::uint8_t CRTC_START_LOW = 0x0D;
constexpr std::uint8_t CRTC_OFFSET = 0x13;  // cells from one row to the next, in pairs
// The offset a text mode set gives: 80 cells a row.
constexpr std::uint8_t MODE_3_OFFSET = COLUMNS / 2;

// The CRTC registers this model keeps, as a text mode set leaves them.
constexpr std::array<std::uint8_t, 0x19> mode_3_crtc() {
    std::array<std::uint8_t, 0x19> registers{};
    registers[CRTC_OFFSET] = MODE_3_OFFSET;
    return registers;
}

struct VideoState {
    std::uint8_t text_memory[TEXT_MEMORY_BYTES] = {};
    std::array<std::uint8_t, 0x19> crtc = mode_3_crtc();  // CRT controller registers 00h-18h
    std::uint8_t mode = 3;
    std::uint8_t rows = display::SCREEN_ROWS;  // text rows shown
    std::uint8_t char_height = 16;             // scan lines per row
    std::uint8_t cursor_start = 0x06;          // cursor shape, CH
    std::uint8_t cursor_end = 0x07;            // cursor shape, CL
    std::uint8_t cursor_column = 0;            // BIOS cursor, page 0, 0-based
    std::uint8_t cursor_row = 0;
    // Attribute controller mode control, bit 3: attribute bit 7 blinks when
    // set, selects the bright background colours when clear. Mode sets keep it.
    bool blink_enabled = true;
    // Attribute controller 13h, horizontal panning: in 9-dot characters 8
    // is no shift and 0-7 shift the screen left by 1-8 dots; in 8-dot ones
    // 0-7 shift it by as many.
    std::uint8_t horizontal_panning = 8;
    // Sequencer 01h, clocking mode, bit 0: 8-dot characters when set, else
    // 9. Mode sets keep it, as they keep the blink bit.
    bool eight_dot_characters = false;
};
extern VideoState state;

void reset();  // power-on: mode 3, blank screen in 07h, cursor at the top left

std::uint8_t* text_memory();

// CRT controller, ports 3D4h/3D5h.
void crtc_write(std::uint8_t index, std::uint8_t value);
std::uint16_t start_address();
std::uint8_t preset_row_scan();
std::uint16_t row_pitch();  // cells from one text row to the next: the offset register times 2

// Input status 1, port 3DAh, bit 3.
bool in_vertical_retrace();

// Video BIOS, INT 10h.
void set_video_mode(std::uint8_t mode);  // bit 7 set: keep the text memory
std::uint8_t get_video_mode();
void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);
void set_cursor_position(std::uint8_t column, std::uint8_t row);  // 0-based
void select_400_scan_lines();
void load_8x8_font();

bool cursor_visible();

// Attribute controller mode control, bit 3: false turns blinking off, so
// that attribute bit 7 selects the bright background colours.
void set_blink_enabled(bool enabled);

// Attribute controller 13h: the panning register, its low 4 bits.
void set_horizontal_panning(std::uint8_t value);
// The dots it shifts the screen by, at the character width in force.
std::uint8_t panning_dots();

// Sequencer 01h bit 0: 8 or 9 dots a character (any other width counts as 9).
void set_char_width(int dots);
int char_width();

}  // namespace platform::pc::video
