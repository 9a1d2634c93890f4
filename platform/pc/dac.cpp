#include "platform/pc/dac.h"

namespace platform::pc::dac {

DacState state;

void reset() {
    state = DacState{};
    load_default();
}

void load_default() {
    for (int i = 0; i < ENTRIES; ++i) {
        int bits = i & 0x3F;
        // Bits 0-2: blue, green, red at 2Ah; bits 3-5: the same at 15h.
        auto level = [bits](int high, int low) {
            return static_cast<std::uint8_t>(((bits >> high) & 1) * 0x2A + ((bits >> low) & 1) * 0x15);
        };
        state.entries[i] = {level(2, 5), level(1, 4), level(0, 3)};
    }
}

void write_pixel_mask(std::uint8_t mask) { state.pixel_mask = mask; }

void write_index(std::uint8_t index) {
    state.write_index = index;
    state.write_channel = 0;
}

void write_data(std::uint8_t value) {
    Entry& entry = state.entries[state.write_index];
    std::uint8_t level = value & CHANNEL_MAX;  // the DAC has 6 bits a channel: bits 6-7 are dropped
    switch (state.write_channel) {
    case 0: entry.red = level; break;
    case 1: entry.green = level; break;
    default: entry.blue = level; break;
    }
    if (++state.write_channel == 3) {
        state.write_channel = 0;
        ++state.write_index;  // wraps at 256
    }
}

void read_index(std::uint8_t index) {
    state.read_index = index;
    state.read_channel = 0;
}

std::uint8_t read_data() {
    const Entry& entry = state.entries[state.read_index];
    std::uint8_t level = state.read_channel == 0 ? entry.red : state.read_channel == 1 ? entry.green : entry.blue;
    if (++state.read_channel == 3) {
        state.read_channel = 0;
        ++state.read_index;
    }
    return level;
}

Entry colour(std::uint8_t index) { return state.entries[index & state.pixel_mask]; }

}  // namespace platform::pc::dac
