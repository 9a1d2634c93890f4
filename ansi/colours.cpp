#include "ansi/colours.h"

#include "ansi/parser.h"
#include "formats/slots.h"

namespace ansi::colours {

ColoursState state;

void reset() { state = ColoursState{}; }

namespace {

namespace slots = formats::slots;
using formats::sink::Dac;

// 8 bits a channel to the DAC's 6.
Dac dac_of(int red, int green, int blue) {
    auto six = [](int v) { return static_cast<std::uint8_t>((v < 0 ? 0 : v > 255 ? 255 : v) >> 2); };
    return {six(red), six(green), six(blue)};
}

int background_index(std::uint8_t attribute) { return state.ice ? attribute >> 4 : (attribute >> 4) & 0x07; }

void name_colour(bool background, Dac colour) {
    if (state.mode == COUNTING) state.seen = true;
    if (background) {
        state.has_background = true;
        state.background = colour;
    } else {
        state.has_foreground = true;
        state.foreground = colour;
    }
}

// The first field of the parameter text, not taken.
int peek_parameter() {
    const auto& text = parser::state.parameter_text;
    int value = 0;
    for (std::size_t i = 0; i < text.size() && text[i] != ';'; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

void start_drawing() {
    state.has_foreground = state.has_background = false;
    state.foreground = state.background = {};
}

}  // namespace

void begin_counting(bool ice) {
    reset();
    slots::reset();
    state.mode = COUNTING;
    state.ice = ice;
}

bool choose() {
    if (!state.seen) return false;
    // The plain attributes' cells, as the colours the default palette gives them.
    for (int a = 0; a < 256; ++a) {
        std::uint32_t foreground = state.attribute_cells[a][1][0] + state.attribute_cells[a][1][1];
        std::uint32_t background = state.attribute_cells[a][0][1] + state.attribute_cells[a][1][1];
        if (foreground != 0) slots::count(slots::DEFAULT_PALETTE.colours[a & 0x0F], false, foreground);
        if (background != 0)
            slots::count(slots::DEFAULT_PALETTE.colours[background_index(static_cast<std::uint8_t>(a))], true,
                         background);
    }
    slots::choose(state.ice);
    for (int i = 0; i < 16; ++i) {
        state.foreground_slot[i] = slots::slot(slots::DEFAULT_PALETTE.colours[i], false);
        state.background_slot[i] = slots::slot(slots::DEFAULT_PALETTE.colours[i], true);
    }
    return true;
}

void begin_mapping() {
    state.mode = MAPPING;
    start_drawing();
}

const formats::sink::Palette& palette() { return slots::palette(); }

void end() {
    state.mode = OFF;
    start_drawing();
}

std::uint8_t cell_attribute(std::uint8_t attribute, std::uint8_t character) {
    switch (state.mode) {
    case OFF: return attribute;
    case COUNTING: {
        bool shows_foreground = character != 0x00 && character != 0x20 && character != 0xFF;
        bool shows_background = character != 0xDB;
        if (!state.has_foreground && !state.has_background) {
            // Plain attributes are counted by attribute, each side that shows.
            std::uint32_t& n = state.attribute_cells[attribute][shows_foreground ? 1 : 0][shows_background ? 1 : 0];
            if (n != UINT32_MAX) ++n;
        } else {
            // Counted at once: the colour the attribute gives for the side not named.
            if (shows_foreground)
                slots::count(state.has_foreground ? state.foreground : slots::DEFAULT_PALETTE.colours[attribute & 0x0F],
                             false);
            if (shows_background)
                slots::count(state.has_background ? state.background
                                                  : slots::DEFAULT_PALETTE.colours[background_index(attribute)],
                             true);
        }
        return attribute;
    }
    case MAPPING: {
        std::uint8_t fg =
            state.has_foreground ? slots::slot(state.foreground, false) : state.foreground_slot[attribute & 0x0F];
        std::uint8_t bg = state.has_background ? slots::slot(state.background, true)
                                               : state.background_slot[background_index(attribute)];
        auto blink = static_cast<std::uint8_t>(state.ice ? 0 : attribute & 0x80);
        return static_cast<std::uint8_t>(fg | bg << 4 | blink);
    }
    }
    return attribute;
}

bool rendition(int code) {
    if (code == 38 || code == 48) {
        if (peek_parameter() != 2) return false;  // 38;5;n and others: as the plain table has them
        (void)parser::next_parameter();
        int red = parser::next_parameter();
        int green = parser::next_parameter();
        int blue = parser::next_parameter();
        name_colour(code == 48, dac_of(red, green, blue));
        return true;
    }
    if (code == 0) start_drawing();
    if (code >= 30 && code <= 37) state.has_foreground = false;
    if (code >= 40 && code <= 47) state.has_background = false;
    if (code == 7) {
        std::swap(state.has_foreground, state.has_background);
        std::swap(state.foreground, state.background);
    }
    return false;
}

void select_true_colour() {
    int which = parser::next_parameter();
    int red = parser::next_parameter();
    int green = parser::next_parameter();
    int blue = parser::next_parameter();
    if (which == 0 || which == 1) name_colour(which == 0, dac_of(red, green, blue));
    parser::reset_parser();
}

}  // namespace ansi::colours
