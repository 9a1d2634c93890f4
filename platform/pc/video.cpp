#include "platform/pc/video.h"

#include "platform/pc/display.h"
#include "platform/pc/machine.h"

namespace platform::pc::video {

VideoState state;

namespace {

void note(display::Event kind, unsigned value) {
    if (machine::state.display != nullptr) machine::state.display->event(kind, value);
}

void fill_blank() {
    for (std::size_t i = 0; i < TEXT_MEMORY_BYTES; i += 2) {
        state.text_memory[i] = display::BLANK_CHARACTER;
        state.text_memory[i + 1] = display::BLANK_ATTRIBUTE;
    }
}

}  // namespace

void reset() {
    state = VideoState{};
    fill_blank();
}

std::uint8_t* text_memory() { return state.text_memory; }

void crtc_write(std::uint8_t index, std::uint8_t value) {
    if (index < sizeof state.crtc) state.crtc[index] = value;
}

std::uint16_t start_address() {
    return static_cast<std::uint16_t>(state.crtc[CRTC_START_HIGH] << 8 | state.crtc[CRTC_START_LOW]);
}

// Bits 0-4 of the preset row scan register; bits 5-6 pan bytes, unused here.
std::uint8_t preset_row_scan() { return state.crtc[CRTC_PRESET_ROW_SCAN] & 0x1F; }

bool in_vertical_retrace() { return machine::poll_retrace(); }

std::uint16_t row_pitch() { return static_cast<std::uint16_t>(state.crtc[CRTC_OFFSET] * 2); }

void set_blink_enabled(bool enabled) {
    if (enabled == state.blink_enabled) return;
    state.blink_enabled = enabled;
    note(display::Event::BLINK, enabled ? 1 : 0);
}

void set_horizontal_panning(std::uint8_t value) { state.horizontal_panning = value & 0x0F; }

std::uint8_t panning_dots() {
    std::uint8_t value = state.horizontal_panning;
    if (state.eight_dot_characters) return value & 0x07;
    return value >= 8 ? 0 : static_cast<std::uint8_t>(value + 1);
}

void set_char_width(int dots) {
    bool eight = dots == 8;
    if (eight == state.eight_dot_characters) return;
    state.eight_dot_characters = eight;
    note(display::Event::CHARACTER_WIDTH, eight ? 8 : 9);
}

int char_width() { return state.eight_dot_characters ? 8 : 9; }

void set_video_mode(std::uint8_t mode) {
    bool keep_memory = (mode & 0x80) != 0;
    state.mode = mode & 0x7F;
    if (!keep_memory) fill_blank();
    state.crtc[CRTC_START_HIGH] = 0;
    state.crtc[CRTC_START_LOW] = 0;
    state.crtc[CRTC_PRESET_ROW_SCAN] = 0;
    state.crtc[CRTC_OFFSET] = MODE_3_OFFSET;
    state.horizontal_panning = state.eight_dot_characters ? 0 : 8;
    // Every text mode here is shown on 400 scan lines with the 8x16 font.
    state.rows = display::SCREEN_ROWS;
    state.char_height = 16;
    if (state.mode == 7) {
        state.cursor_start = 0x0B;
        state.cursor_end = 0x0C;
    } else {
        state.cursor_start = 0x06;
        state.cursor_end = 0x07;
    }
    state.cursor_column = 0;
    state.cursor_row = 0;
    note(display::Event::MODE, state.mode);
}

std::uint8_t get_video_mode() { return state.mode; }

void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    state.cursor_start = start_line;
    state.cursor_end = end_line;
    note(display::Event::CURSOR_SHAPE, static_cast<unsigned>(start_line << 8 | end_line));
}

void set_cursor_position(std::uint8_t column, std::uint8_t row) {
    state.cursor_column = column;
    state.cursor_row = row;
}

// Every text mode here is shown on 400 scan lines already: the service
// has nothing to keep, and is only noted for the front ends.
void select_400_scan_lines() { note(display::Event::SCANLINES_400, 0); }

void load_8x8_font() {
    state.char_height = 8;
    state.rows = display::FIFTY_LINE_ROWS;
    note(display::Event::FONT_8X8, 0);
}

bool cursor_visible() { return (state.cursor_start & 0x20) == 0; }

}  // namespace platform::pc::video
