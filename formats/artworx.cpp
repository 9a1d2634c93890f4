#include "formats/artworx.h"

#include "formats/dac.h"
#include "formats/grid.h"

namespace formats::artworx {

ArtworxState state;

void reset() { state = ArtworxState{}; }

void read(const input::Source& source, const sink::Sink& sink) {
    reset();
    input::open(source);
    std::uint32_t cells = source.length > CELLS_AT ? (source.length - CELLS_AT) / 2 : 0;
    grid::begin(sink, COLUMNS, (cells + COLUMNS - 1) / COLUMNS);
    sink.ice(true);
    std::uint8_t version = 0;
    if (!input::byte(version) || input::bytes(state.palette, PALETTE_BYTES) != PALETTE_BYTES ||
        input::bytes(state.font, FONT_BYTES) != FONT_BYTES) {
        sink.end(0);
        return;
    }
    sink.palette(dac::palette_of(state.palette, 64, EGA_ENTRIES));
    sink.font(state.font, FONT_HEIGHT, 256);
    std::uint8_t pair[2];
    while (!grid::full() && input::bytes(pair, 2) == 2) grid::put(pair[0], pair[1]);
    sink.end(grid::state.rows);
}

}  // namespace formats::artworx
