// The VGA as the system sees it: the colour text memory window at B800h,
// the CRT controller registers it scrolls with, the retrace bit, and the
// video BIOS services for modes, fonts, colours and the cursor. The
// character generator, the attribute controller and the DAC are chargen,
// attribute and dac beside this module.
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
constexpr std::uint8_t CRTC_MAXIMUM_SCAN_LINE = 0x09;  // bits 0-4: the character height - 1
constexpr std::uint8_t CRTC_START_HIGH = 0x0C;
constexpr std::uint8_t CRTC_START_LOW = 0x0D;
constexpr std::uint8_t CRTC_OFFSET = 0x13;  // cells from one row to the next, in pairs
// The offset a text mode set gives: 80 cells a row.
constexpr std::uint8_t MODE_3_OFFSET = COLUMNS / 2;

// The CRTC registers this model keeps, as a text mode set leaves them.
constexpr std::array<std::uint8_t, 0x19> mode_3_crtc() {
    std::array<std::uint8_t, 0x19> registers{};
    registers[CRTC_MAXIMUM_SCAN_LINE] = 0x4F;
    registers[CRTC_OFFSET] = MODE_3_OFFSET;
    return registers;
}

struct VideoState {
    std::uint8_t text_memory[TEXT_MEMORY_BYTES] = {};
    // CRT controller registers 00h-18h; only those the system or the BIOS
    // writes are kept. Maximum scan line: 4Fh for the 8x16 font (bit 6 is
    // bit 9 of the line compare); offset 28h, 80 cells a row.
    std::array<std::uint8_t, 0x19> crtc = mode_3_crtc();
    std::uint8_t mode = 3;
    std::uint8_t rows = display::SCREEN_ROWS;  // text rows shown (the BIOS's count)
    std::uint8_t cursor_start = 0x06;          // cursor shape, CH
    std::uint8_t cursor_end = 0x07;            // cursor shape, CL
    std::uint8_t cursor_column = 0;            // BIOS cursor, page 0, 0-based
    std::uint8_t cursor_row = 0;
    // Sequencer 01h, clocking mode, bit 0: 8-dot characters when set, else
    // 9. Mode sets keep it, as they keep the blink bit.
    bool eight_dot_characters = false;
    // The blink bit as last told to the front end, which hears of each change.
    bool blink_noted = true;
};
extern VideoState state;

// Power-on: mode 3, blank screen in 07h, cursor at the top left; the
// character generator, attribute controller and DAC as mode 3 leaves them.
void reset();

std::uint8_t* text_memory();

// CRT controller, ports 3D4h/3D5h.
void crtc_write(std::uint8_t index, std::uint8_t value);
std::uint16_t start_address();
std::uint8_t preset_row_scan();
std::uint16_t row_pitch();  // cells from one text row to the next: the offset register times 2
int char_height();          // maximum scan line + 1: 1-32

// Input status 1, port 3DAh, bit 3.
bool in_vertical_retrace();

// Video BIOS, INT 10h.
// A mode set puts back the ROM's 8x16 font, the default palette registers and
// DAC and the 25 rows; blink stays as it was (see set_blink_enabled).
void set_video_mode(std::uint8_t mode);  // bit 7 set: keep the text memory
std::uint8_t get_video_mode();
void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);
void set_cursor_position(std::uint8_t column, std::uint8_t row);  // 0-based
void select_400_scan_lines();
void load_8x8_font();  // AX=1112h: the ROM's 8x8 font, 50 rows

// Fonts of the program's own, as function 11h loaded them: `count` glyphs
// (1 to 512) of `height` scan lines (1 to 32), `height` bytes each (one a
// scan line, bit 7 the leftmost dot), from code 0 on. Glyphs 0-255 go to
// font map 0, 256-511 to map 1. With more than 256, attribute bit 3 selects
// the map (map 1 where it is set, as subfunction 03h would), and the colour
// plane enable takes bit 3 off the colour number (the palette subfunction's
// register 12h), so both halves show colours 0-7. The CRTC's maximum scan
// line becomes height - 1 and the screen shows the rows that fit its 400
// scan lines (as subfunctions 10h-14h do after a mode set). Noted to the
// display as Event::FONT_LOADED. False, and nothing changed, for a height
// or count out of range or no glyphs.
bool load_font(const std::uint8_t* glyphs, int count, int height);

// Colours, as function 10h set them. DAC levels are 0-63: bits 6-7 are dropped.
void set_palette_register(std::uint8_t index, std::uint8_t value);  // 00h: index 0-15, 6 bits
void set_dac_register(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);  // 10h
void set_dac_block(std::uint8_t first, int count, const std::uint8_t* rgb);  // 12h: 3 bytes an entry
// A picture's 16 colours at once, 3 bytes each (red, green, blue, 0-63):
// palette register n := n and DAC register n := colour n (subfunctions 02h
// and 12h), so that colour number n of an attribute shows colour n.
void set_text_colours(const std::uint8_t rgb[48]);

// The 16 colours the screen shows now, colour number to monitor colour.
palette::Colours text_colours();

bool cursor_visible();

// AX=1003h, the attribute controller's mode control bit 3: false turns
// blinking off, so that attribute bit 7 selects the bright background
// colours. Unlike the BIOS's, our mode sets keep it, so that a choice made
// for the whole run (--ice) outlives them.
void set_blink_enabled(bool enabled);
bool blink_enabled();

// Attribute controller 13h, horizontal panning: in 9-dot characters 8 is
// no shift and 0-7 shift the screen left by 1-8 dots; in 8-dot ones 0-7
// shift it by as many. A mode set gives 8.
void set_horizontal_panning(std::uint8_t value);
// The dots it shifts the screen by, at the character width in force.
std::uint8_t panning_dots();

// Sequencer 01h bit 0: 8 or 9 dots a character (any other width counts as 9).
void set_char_width(int dots);
int char_width();

}  // namespace platform::pc::video
