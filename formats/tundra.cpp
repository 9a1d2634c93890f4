#include "formats/tundra.h"

#include <cstring>

#include "formats/dac.h"
#include "formats/slots.h"

namespace formats::tundra {

TundraState state;

void reset() { state = TundraState{}; }

namespace {

constexpr std::uint8_t MAGIC[HEADER_BYTES] = {0x18, 'T', 'U', 'N', 'D', 'R', 'A', '2', '4'};

void draw(std::uint8_t character) {
    if (state.row < sink::MAX_ROWS && state.column < sink::MAX_COLUMNS && state.column < state.columns) {
        sink::Dac foreground = dac::from_rgb24(state.foreground);
        sink::Dac background = dac::from_rgb24(state.background);
        if (state.drawing == nullptr) {
            // The colours the cell shows: not a blank's foreground, not a full block's background.
            if (character != 0x00 && character != 0x20 && character != 0xFF) slots::count(foreground, false);
            if (character != 0xDB) slots::count(background, true);
        } else {
            auto attribute =
                static_cast<std::uint8_t>(slots::slot(foreground, false) | slots::slot(background, true) << 4);
            state.drawing->cell(static_cast<std::uint16_t>(state.column), state.row, character, attribute);
        }
        if (state.row + 1 > state.rows) state.rows = state.row + 1;
    }
    if (++state.column >= state.columns) {
        state.column = 0;
        if (state.row < UINT32_MAX) ++state.row;
    }
}

// One pass over the picture's commands, counting its colours or drawing.
void walk(std::uint32_t columns, const sink::Sink* drawing) {
    reset();
    state.columns = columns;
    state.drawing = drawing;
    input::seek(HEADER_BYTES);
    std::uint8_t b = 0;
    while (input::byte(b)) {
        std::uint8_t character = 0;
        switch (b) {
        case POSITION: {
            std::uint32_t row = 0;
            std::uint32_t column = 0;
            if (!input::long_be(row) || !input::long_be(column)) return;
            state.row = row;
            state.column = column;
            break;
        }
        case FOREGROUND:
            if (!input::byte(character) || !input::long_be(state.foreground)) return;
            draw(character);
            break;
        case BACKGROUND:
            if (!input::byte(character) || !input::long_be(state.background)) return;
            draw(character);
            break;
        case BOTH:
            if (!input::byte(character) || !input::long_be(state.foreground) || !input::long_be(state.background))
                return;
            draw(character);
            break;
        default: draw(b); break;
        }
    }
}

}  // namespace

bool recognise(const std::uint8_t* first, std::uint32_t n) {
    return n >= HEADER_BYTES && std::memcmp(first, MAGIC, HEADER_BYTES) == 0;
}

bool read(const input::Source& source, const sink::Sink& sink, std::uint32_t columns) {
    input::open(source);
    std::uint8_t header[HEADER_BYTES];
    if (input::bytes(header, HEADER_BYTES) != HEADER_BYTES || !recognise(header, HEADER_BYTES)) return false;
    if (columns == 0) columns = DEFAULT_COLUMNS;
    slots::reset();
    walk(columns, nullptr);
    slots::choose(true);
    sink.begin(static_cast<std::uint16_t>(columns < sink::MAX_COLUMNS ? columns : sink::MAX_COLUMNS));
    sink.ice(true);
    sink.palette(slots::palette());
    walk(columns, &sink);
    sink.end(state.rows);
    return true;
}

}  // namespace formats::tundra
