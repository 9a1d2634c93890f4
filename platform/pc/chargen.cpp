#include "platform/pc/chargen.h"

#include <algorithm>
#include <cstring>

namespace platform::pc::chargen {

ChargenState state;

void reset() {
    // The generation goes on counting, so that a front end never takes the
    // glyphs after a reset for those it drew before it.
    std::uint32_t generation = state.generation;
    state = ChargenState{};
    state.generation = generation + 1;
}

void write_glyphs(int map, int first, int count, int height, const std::uint8_t* lines) {
    if (map < 0 || map >= MAPS || first < 0 || first >= GLYPHS || count <= 0 || height <= 0 || lines == nullptr) return;
    count = std::min(count, GLYPHS - first);
    int shown = std::min(height, GLYPH_BYTES);
    std::uint8_t* slot = state.plane2 + map * MAP_BYTES + first * GLYPH_BYTES;
    for (int glyph = 0; glyph < count; ++glyph, slot += GLYPH_BYTES, lines += height)
        std::memcpy(slot, lines, static_cast<std::size_t>(shown));
    ++state.generation;
}

void write_map_select(std::uint8_t value) {
    // Bits 6-7 are reserved.
    state.map_select = value & 0x3F;
    ++state.generation;
}

// Bits 0-1 are the map's low bits, bit 4 its high one.
int map_for_bit3_clear() { return (state.map_select & 0x03) | (state.map_select >> 2 & 0x04); }

// Bits 2-3 are the map's low bits, bit 5 its high one.
int map_for_bit3_set() { return (state.map_select >> 2 & 0x03) | (state.map_select >> 3 & 0x04); }

const std::uint8_t* map_glyphs(int map) { return state.plane2 + std::clamp(map, 0, MAPS - 1) * MAP_BYTES; }

}  // namespace platform::pc::chargen
