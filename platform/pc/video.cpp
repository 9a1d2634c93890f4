#include "platform/pc/video.h"

#include <algorithm>

#include "platform/pc/attribute.h"
#include "platform/pc/chargen.h"
#include "platform/pc/dac.h"
#include "platform/pc/display.h"
#include "platform/pc/machine.h"
#include "platform/pc/rom_fonts.h"

namespace platform::pc::video {

VideoState state;

namespace {

constexpr int SCAN_LINES = 400;  // every text mode here is shown on 400 scan lines
constexpr std::uint8_t MAXIMUM_SCAN_LINE_MASK = 0x1F;

void note(display::Event kind, unsigned value) {
    if (machine::state.display != nullptr) machine::state.display->event(kind, value);
}

void fill_blank() {
    for (std::size_t i = 0; i < TEXT_MEMORY_BYTES; i += 2) {
        state.text_memory[i] = display::BLANK_CHARACTER;
        state.text_memory[i + 1] = display::BLANK_ATTRIBUTE;
    }
}

// The CRTC's maximum scan line and the BIOS's row count for a font of
// `height` lines: the rows that fit the screen's scan lines.
void program_height(int height) {
    state.crtc[CRTC_MAXIMUM_SCAN_LINE] = static_cast<std::uint8_t>(
        (state.crtc[CRTC_MAXIMUM_SCAN_LINE] & ~MAXIMUM_SCAN_LINE_MASK) | ((height - 1) & MAXIMUM_SCAN_LINE_MASK));
    state.rows = static_cast<std::uint8_t>(std::min(SCAN_LINES / height, 255));
}

// What a text mode set loads besides the CRTC: the ROM's 8x16 font in map 0
// for both halves of the attributes, the attribute controller's registers
// (blink kept) and the DAC's table.
void load_mode_3_tables() {
    chargen::write_glyphs(0, 0, chargen::GLYPHS, rom_fonts::TALL_HEIGHT, &rom_fonts::FONT_8X16[0][0]);
    chargen::write_map_select(0x00);
    bool blink = attribute::blink_enabled();
    for (std::uint8_t index = 0; index < attribute::REGISTERS; ++index)
        attribute::write(index, attribute::MODE_3_REGISTERS[index]);
    set_blink_enabled(blink);
    dac::write_pixel_mask(0xFF);
    dac::load_default();
}

}  // namespace

void reset() {
    state = VideoState{};
    fill_blank();
    chargen::reset();
    attribute::reset();
    dac::reset();
    load_mode_3_tables();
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

int char_height() { return (state.crtc[CRTC_MAXIMUM_SCAN_LINE] & MAXIMUM_SCAN_LINE_MASK) + 1; }

bool in_vertical_retrace() { return machine::poll_retrace(); }

std::uint16_t row_pitch() { return static_cast<std::uint16_t>(state.crtc[CRTC_OFFSET] * 2); }

void set_blink_enabled(bool enabled) {
    std::uint8_t mode = attribute::read(attribute::MODE_CONTROL);
    if (enabled) {
        mode |= attribute::MODE_BLINK;
    } else {
        mode = static_cast<std::uint8_t>(mode & ~attribute::MODE_BLINK);
    }
    attribute::write(attribute::MODE_CONTROL, mode);
    if (enabled != state.blink_noted) {
        state.blink_noted = enabled;
        note(display::Event::BLINK, enabled ? 1 : 0);
    }
}

bool blink_enabled() { return attribute::blink_enabled(); }

void set_horizontal_panning(std::uint8_t value) {
    attribute::write(attribute::HORIZONTAL_PANNING, static_cast<std::uint8_t>(value & 0x0F));
}

std::uint8_t panning_dots() {
    std::uint8_t value = attribute::read(attribute::HORIZONTAL_PANNING) & 0x0F;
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
    // Every text mode here is shown on 400 scan lines with the 8x16 font.
    program_height(rom_fonts::TALL_HEIGHT);
    load_mode_3_tables();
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
    chargen::write_glyphs(0, 0, chargen::GLYPHS, rom_fonts::SHORT_HEIGHT, &rom_fonts::FONT_8X8[0][0]);
    program_height(rom_fonts::SHORT_HEIGHT);
    note(display::Event::FONT_8X8, 0);
}

bool load_font(const std::uint8_t* glyphs, int count, int height) {
    if (glyphs == nullptr || count < 1 || count > 2 * chargen::GLYPHS || height < 1 || height > chargen::MAX_HEIGHT)
        return false;
    int first_map = std::min(count, chargen::GLYPHS);
    chargen::write_glyphs(0, 0, first_map, height, glyphs);
    if (count > chargen::GLYPHS) {
        chargen::write_glyphs(1, 0, count - chargen::GLYPHS, height, glyphs + chargen::GLYPHS * height);
        // Map select: bits 0-1 map 0 for attribute bit 3 clear, bits 2-3 map 1 where it is set.
        chargen::write_map_select(0x04);
        attribute::write(attribute::COLOUR_PLANE_ENABLE, 0x07);
    } else {
        chargen::write_map_select(0x00);
        attribute::write(attribute::COLOUR_PLANE_ENABLE, 0x0F);
    }
    program_height(height);
    note(display::Event::FONT_LOADED, static_cast<unsigned>(height << 16 | count));
    return true;
}

void set_palette_register(std::uint8_t index, std::uint8_t value) {
    if (index < attribute::PALETTE_REGISTERS) attribute::write(index, value);
}

void set_dac_register(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    dac::write_index(index);
    dac::write_data(red);
    dac::write_data(green);
    dac::write_data(blue);
}

void set_dac_block(std::uint8_t first, int count, const std::uint8_t* rgb) {
    if (rgb == nullptr) return;
    dac::write_index(first);
    // The index wraps at 256, as the DAC's own does: at most 256 entries.
    for (int i = 0; i < std::min(count, dac::ENTRIES) * 3; ++i) dac::write_data(rgb[i]);
}

void set_text_colours(const std::uint8_t rgb[48]) {
    for (std::uint8_t index = 0; index < attribute::PALETTE_REGISTERS; ++index) attribute::write(index, index);
    set_dac_block(0, palette::COLOURS, rgb);
}

palette::Colours text_colours() {
    palette::Colours colours{};
    for (int n = 0; n < palette::COLOURS; ++n) {
        dac::Entry entry = dac::colour(attribute::dac_index(static_cast<std::uint8_t>(n)));
        colours[n] = {palette::from_dac_level(entry.red), palette::from_dac_level(entry.green),
                      palette::from_dac_level(entry.blue)};
    }
    return colours;
}

bool cursor_visible() { return (state.cursor_start & 0x20) == 0; }

}  // namespace platform::pc::video
