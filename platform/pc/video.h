// The VGA as the system sees it: the colour text memory window at B800h,
// the CRT controller registers it scrolls with, the retrace bit, and the
// video BIOS services for modes, fonts and the cursor.
#pragma once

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

struct VideoState {
    std::uint8_t text_memory[TEXT_MEMORY_BYTES] = {};
    std::uint8_t crtc[0x19] = {};  // CRT controller registers 00h-18h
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
};
extern VideoState state;

void reset();  // power-on: mode 3, blank screen in 07h, cursor at the top left

std::uint8_t* text_memory();

// CRT controller, ports 3D4h/3D5h.
void crtc_write(std::uint8_t index, std::uint8_t value);
std::uint16_t start_address();
std::uint8_t preset_row_scan();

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

}  // namespace platform::pc::video
