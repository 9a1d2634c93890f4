#include "formats/ice_draw.h"

#include "formats/dac.h"
#include "formats/grid.h"

namespace formats::ice_draw {

IceDrawState state;

void reset() { state = IceDrawState{}; }

namespace {

constexpr std::uint8_t RUN_CHARACTER = 0x01;
constexpr std::uint8_t RUN_ATTRIBUTE = 0x00;

}  // namespace

bool recognise(const std::uint8_t* first, std::uint32_t n) {
    return n >= HEADER_BYTES && first[0] == 0x04 && first[1] == '1' && first[2] == '.';
}

bool read(const input::Source& source, const sink::Sink& sink) {
    reset();
    input::open(source);
    std::uint8_t header[HEADER_BYTES];
    if (input::bytes(header, HEADER_BYTES) != HEADER_BYTES || !recognise(header, HEADER_BYTES)) return false;
    auto first_column = static_cast<std::uint16_t>(header[4] | header[5] << 8);
    auto last_column = static_cast<std::uint16_t>(header[8] | header[9] << 8);
    std::uint32_t columns = last_column >= first_column ? last_column - first_column + 1u : 80u;

    bool has_tail = source.length >= HEADER_BYTES + TAIL_BYTES;
    std::uint32_t cells_end = has_tail ? source.length - TAIL_BYTES : source.length;
    grid::begin(sink, columns, sink::MAX_ROWS);
    sink.ice(true);
    std::uint8_t pair[2];
    while (!grid::full() && input::position() + 2 <= cells_end && input::bytes(pair, 2) == 2) {
        if (pair[0] != RUN_CHARACTER || pair[1] != RUN_ATTRIBUTE) {
            grid::put(pair[0], pair[1]);
            continue;
        }
        std::uint16_t count = 0;
        if (input::position() + 4 > cells_end || !input::word_le(count) || input::bytes(pair, 2) != 2) break;
        grid::repeat(pair[0], pair[1], count);
    }
    std::uint32_t rows = grid::rows_reached();
    if (has_tail) {
        input::seek(cells_end);
        if (input::bytes(state.font, FONT_BYTES) == FONT_BYTES) sink.font(state.font, FONT_HEIGHT, 256);
        if (input::bytes(state.palette, PALETTE_BYTES) == PALETTE_BYTES)
            sink.palette(dac::palette_of(state.palette, sink::PALETTE_COLOURS));
    }
    sink.end(rows);
    return true;
}

}  // namespace formats::ice_draw
