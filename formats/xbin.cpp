#include "formats/xbin.h"

#include <cstring>

#include "formats/dac.h"
#include "formats/grid.h"

namespace formats::xbin {

XbinState state;

void reset() { state = XbinState{}; }

namespace {

constexpr std::uint8_t MAGIC[5] = {'X', 'B', 'I', 'N', 0x1A};

void read_plain_cells() {
    std::uint8_t pair[2];
    while (!grid::full() && input::bytes(pair, 2) == 2) grid::put(pair[0], pair[1]);
}

// The runs, read as one stream over the whole picture: a run that an
// encoder let cross a row end goes on at the next row.
void read_runs() {
    std::uint8_t run = 0;
    while (!grid::full() && input::byte(run)) {
        std::uint32_t count = (run & 0x3F) + 1u;
        std::uint8_t character = 0;
        std::uint8_t attribute = 0;
        switch (run & 0xC0) {
        case RUN_PLAIN:
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!input::byte(character) || !input::byte(attribute)) return;
                grid::put(character, attribute);
            }
            break;
        case RUN_CHARACTER:
            if (!input::byte(character)) return;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!input::byte(attribute)) return;
                grid::put(character, attribute);
            }
            break;
        case RUN_ATTRIBUTE:
            if (!input::byte(attribute)) return;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!input::byte(character)) return;
                grid::put(character, attribute);
            }
            break;
        case RUN_BOTH:
            if (!input::byte(character) || !input::byte(attribute)) return;
            grid::repeat(character, attribute, count);
            break;
        }
    }
}

}  // namespace

bool recognise(const std::uint8_t* first, std::uint32_t n) {
    return n >= HEADER_BYTES && std::memcmp(first, MAGIC, sizeof MAGIC) == 0;
}

bool read(const input::Source& source, const sink::Sink& sink) {
    reset();
    input::open(source);
    std::uint8_t header[HEADER_BYTES];
    if (input::bytes(header, HEADER_BYTES) != HEADER_BYTES || !recognise(header, HEADER_BYTES)) return false;
    auto& h = state.header;
    h.width = static_cast<std::uint16_t>(header[5] | header[6] << 8);
    h.height = static_cast<std::uint16_t>(header[7] | header[8] << 8);
    h.font_height = header[9];
    h.flags = header[10];

    grid::begin(sink, h.width, h.width == 0 ? 0 : h.height);
    sink.ice((h.flags & FLAG_NON_BLINK) != 0);
    if ((h.flags & FLAG_PALETTE) != 0) {
        std::uint8_t triples[PALETTE_BYTES] = {};
        // A palette cut short is black where it ends.
        (void)input::bytes(triples, PALETTE_BYTES);
        sink.palette(dac::palette_of(triples, sink::PALETTE_COLOURS));
    }
    if ((h.flags & FLAG_FONT) != 0) {
        std::uint16_t glyphs = (h.flags & FLAG_512_CHARACTERS) != 0 ? 512 : 256;
        std::uint32_t font_bytes = std::uint32_t{glyphs} * h.font_height;
        // A height the VGA cannot show (0, or over 32) is passed over and
        // the ROM font stays; a font cut short is blank where it ends.
        if (h.font_height >= 1 && h.font_height <= sink::MAX_FONT_HEIGHT) {
            (void)input::bytes(state.font, font_bytes);
            sink.font(state.font, h.font_height, glyphs);
        } else {
            (void)input::skip(font_bytes);
        }
    }
    if ((h.flags & FLAG_COMPRESSED) != 0)
        read_runs();
    else
        read_plain_cells();
    // A file cut short shows the rows its cells reached, not the black rest
    // of what its header claims.
    sink.end(grid::full() ? grid::state.rows : grid::rows_reached());
    return true;
}

}  // namespace formats::xbin
