#include "platform/pc/attribute.h"

namespace platform::pc::attribute {

AttributeState state;

void reset() { state = AttributeState{}; }

void write(std::uint8_t index, std::uint8_t value) {
    if (index >= REGISTERS) return;
    if (index < PALETTE_REGISTERS) value &= 0x3F;     // six bits of DAC index
    if (index == COLOUR_PLANE_ENABLE) value &= 0x0F;  // bits 4-5 are the video status mux: not kept
    if (index == COLOUR_SELECT) value &= 0x0F;
    state.registers[index] = value;
}

std::uint8_t read(std::uint8_t index) { return index < REGISTERS ? state.registers[index] : 0; }

bool blink_enabled() { return (state.registers[MODE_CONTROL] & MODE_BLINK) != 0; }

std::uint8_t dac_index(std::uint8_t colour) {
    std::uint8_t palette = state.registers[(colour & state.registers[COLOUR_PLANE_ENABLE]) & 0x0F];
    std::uint8_t select = state.registers[COLOUR_SELECT];
    // DAC index bits 6-7 come from colour select bits 2-3; bits 4-5 from
    // colour select bits 0-1 when mode control bit 7 says so, else from
    // the palette register.
    std::uint8_t high = static_cast<std::uint8_t>((select & 0x0C) << 4);
    if ((state.registers[MODE_CONTROL] & MODE_PALETTE_BITS_5_4) != 0)
        return static_cast<std::uint8_t>(high | (select & 0x03) << 4 | (palette & 0x0F));
    return static_cast<std::uint8_t>(high | (palette & 0x3F));
}

}  // namespace platform::pc::attribute
