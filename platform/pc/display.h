// The one seam between the emulated PC and whatever shows it to a person:
// a terminal, a window, or the headless recorder used by tests. The PC calls
// these; a front end never reaches into the system's code, and nothing above
// platform/ knows which front end is running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/palette.h"

namespace platform::pc::display {

// The colour text memory at B800h and the screen over it: cells of a
// character byte and an attribute byte, 80 to a row.
constexpr std::size_t TEXT_MEMORY_BYTES = 32768;  // B800:0000 to B800:7FFF
constexpr std::size_t TEXT_MEMORY_CELLS = TEXT_MEMORY_BYTES / 2;
constexpr int COLUMNS = 80;
constexpr int ROW_BYTES = COLUMNS * 2;
constexpr int SCREEN_ROWS = 25;      // the 80x25 display
constexpr int FIFTY_LINE_ROWS = 50;  // the 80x50 display: 400 scan lines, 8x8 font
// Scan lines per text row with the 8x16 font of the 80x25 display.
constexpr std::uint8_t DEFAULT_CHAR_HEIGHT = 16;
// Text memory as rows: 204 whole ones, then the first 64 cells of row 205.
constexpr int MEMORY_ROWS = static_cast<int>((TEXT_MEMORY_CELLS + COLUMNS - 1) / COLUMNS);
constexpr int LAST_ROW_CELLS = static_cast<int>(TEXT_MEMORY_CELLS) - (MEMORY_ROWS - 1) * COLUMNS;
static_assert(MEMORY_ROWS == 205 && LAST_ROW_CELLS == 64);

// Every cell at power-on, and after a mode set that clears the screen.
constexpr std::uint8_t BLANK_CHARACTER = 0x20;
constexpr std::uint8_t BLANK_ATTRIBUTE = 0x07;

constexpr std::int64_t FOREVER_NS = INT64_MAX;

// The frame clock of the 400-line text modes: 70.086 frames a second, each
// of 449 scan lines, the vertical retrace being the last two of them.
constexpr double FRAME_RATE_HZ = 70.086;
constexpr std::int64_t FRAME_NS = static_cast<std::int64_t>(1e9 / FRAME_RATE_HZ);
constexpr std::int64_t RETRACE_NS = FRAME_NS * 2 / 449;

// Frame `number` is latched at the end of its retrace, this long after power-on.
constexpr std::int64_t frame_end_after_power_on_ns(std::uint64_t number) {
    return static_cast<std::int64_t>(number + 1) * FRAME_NS;
}

// What one displayed frame shows, latched when a vertical retrace ends:
// the scroll registers in force then, over the text memory as it is then.
struct Frame {
    std::uint64_t number = 0;                   // frames since power-on, from 0
    const std::uint8_t* text_memory = nullptr;  // TEXT_MEMORY_BYTES, B800:0000
    std::uint16_t start_address = 0;            // CRTC 0Ch/0Dh, in cells
    std::uint8_t preset_row_scan = 0;           // CRTC 08h, low 5 bits
    std::uint16_t row_pitch = COLUMNS;          // cells from one text row to the next: CRTC 13h times 2
    std::uint8_t panning = 0;                   // dots the screen is moved left: attribute controller 13h
    std::uint8_t char_width = 9;                // dots a character: 9, or 8 (sequencer 01h bit 0)
    std::uint8_t rows = SCREEN_ROWS;            // text rows the mode shows
    // Scan lines per text row (0: the default).
    std::uint8_t char_height = DEFAULT_CHAR_HEIGHT;
    bool cursor_visible = true;
    std::uint8_t cursor_column = 0;  // 0-based, on the screen
    std::uint8_t cursor_row = 0;
    std::uint8_t cursor_start = 0x06;  // cursor shape: first and last scan line
    std::uint8_t cursor_end = 0x07;
    bool blink_enabled = true;  // attribute controller: bit 7 blinks (else bright background)
    bool blink_visible = true;  // blinking cells show their foreground
    bool latest = true;         // false when a later frame follows at once
    // The character generator's glyphs, GLYPH_BYTES a code (one byte a scan
    // line, bit 7 the leftmost dot): font[0] for the cells whose attribute
    // bit 3 is clear, font[1] for those where it is set (the same map unless
    // a 512-glyph font is loaded). nullptr: the ROM's font for char_height
    // (a frame made by hand).
    const std::uint8_t* font[2] = {nullptr, nullptr};
    std::uint32_t font_generation = 0;  // changes whenever the glyphs do
    // The colour each colour number (0-15) of an attribute shows: through
    // the attribute controller's palette registers and the DAC.
    palette::Colours colours = palette::DEFAULT_COLOURS;
};

constexpr int GLYPH_BYTES = 32;  // a glyph's slot in Frame::font

// Scan lines per text row of `frame`.
constexpr int char_height_of(const Frame& frame) {
    return frame.char_height == 0 ? DEFAULT_CHAR_HEIGHT : frame.char_height;
}

// Attribute bit 7: the cell blinks, or with blinking off (iCE colours) its
// background is one of the bright ones, 8-15.
constexpr std::uint8_t BLINK_BIT = 0x80;

// A cell of `attribute` blinks in `frame`.
constexpr bool blinks(const Frame& frame, std::uint8_t attribute) {
    return frame.blink_enabled && (attribute & BLINK_BIT) != 0;
}

// Some cell of text memory from `first_cell` up to `end_cell` blinks.
inline bool any_blinking(const Frame& frame, std::size_t first_cell, std::size_t end_cell) {
    if (!frame.blink_enabled || frame.text_memory == nullptr) return false;
    if (end_cell > TEXT_MEMORY_CELLS) end_cell = TEXT_MEMORY_CELLS;
    for (std::size_t cell = first_cell; cell < end_cell; ++cell)
        if (blinks(frame, frame.text_memory[cell * 2 + 1])) return true;
    return false;
}

// Things the hardware did that a front end may show or record.
enum class Event {
    MODE,             // value: the mode number set
    SCANLINES_400,    // value: 0
    FONT_8X8,         // value: 0
    FONT_LOADED,      // value: height << 16 | count (a font of the program's own)
    CURSOR_SHAPE,     // value: CH << 8 | CL
    BLINK,            // value: 1 attribute bit 7 blinks, 0 it selects the bright backgrounds
    CHARACTER_WIDTH,  // value: dots a character, 8 or 9
    TONE,             // value: hertz (the bell, which a terminal rings as its own)
    NOTE,             // value: hertz: a note of music, for the front ends that sound
    SILENCE,          // value: 0
    EXIT,             // value: exit code
};

class Display {
public:
    virtual ~Display() = default;

    // Monotonic time in nanoseconds: the host's clock, or a virtual one.
    virtual std::int64_t now_ns() = 0;

    // Sleep until `deadline_ns`, or until input arrives (keys are handed to
    // keyboard::push_key), or earlier for the front end's own
    // reasons: callers loop. `for_key` tells that the program is blocked on
    // the keyboard and nothing else can happen before a key.
    virtual void wait(std::int64_t deadline_ns, bool for_key) = 0;

    // A vertical retrace has ended; `frame` is what the screen shows now.
    virtual void present(const Frame& frame) = 0;

    virtual void event(Event kind, unsigned value) = 0;

    // The PC has just powered on at host time `epoch_ns` (text memory,
    // registers and keyboard are in their power-on state: every cell a
    // blank in 07h, the display start at 0); a front end may now feed it. Frame n ends at epoch_ns +
    // frame_end_after_power_on_ns(n).
    virtual void powered_on(std::int64_t epoch_ns) { (void)epoch_ns; }

    // The program ends: restore whatever the front end changed on the host.
    // Called once, just before the process exits.
    virtual void shutdown(int exit_code) = 0;
};

}  // namespace platform::pc::display
