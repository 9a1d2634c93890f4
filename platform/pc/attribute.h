// The VGA's attribute controller: the 16 palette registers that turn a
// cell's colour number (0-15) into a DAC index, the mode control register
// (blink or bright backgrounds), the colour plane enable and colour select
// registers, and horizontal panning. Registers 00h-14h, written as the CRT
// controller's are, by index.
#pragma once

#include <array>
#include <cstdint>

namespace platform::pc::attribute {

constexpr std::uint8_t PALETTE_REGISTERS = 16;  // 00h-0Fh
constexpr std::uint8_t MODE_CONTROL = 0x10;
constexpr std::uint8_t OVERSCAN = 0x11;
constexpr std::uint8_t COLOUR_PLANE_ENABLE = 0x12;
constexpr std::uint8_t HORIZONTAL_PANNING = 0x13;
constexpr std::uint8_t COLOUR_SELECT = 0x14;
constexpr std::uint8_t REGISTERS = 0x15;

// Mode control bits.
constexpr std::uint8_t MODE_LINE_GRAPHICS = 0x04;     // 2: the ninth dot of C0h-DFh repeats the eighth
constexpr std::uint8_t MODE_BLINK = 0x08;             // 3: attribute bit 7 blinks, else bright backgrounds
constexpr std::uint8_t MODE_PALETTE_BITS_5_4 = 0x80;  // 7: colour select bits 0-1 give DAC index bits 4-5

// The registers as a text mode set leaves them: palette registers of the
// EGA's colours (6 is brown, 14h; 8-15 the bright ones, 38h-3Fh), line
// graphics and blink on, all four planes on, panning 8 (no shift, in 9-dot
// characters).
constexpr std::array<std::uint8_t, REGISTERS> MODE_3_REGISTERS = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00,
};

struct AttributeState {
    std::array<std::uint8_t, REGISTERS> registers = MODE_3_REGISTERS;
};
extern AttributeState state;

void reset();  // power-on: MODE_3_REGISTERS

// Palette registers keep 6 bits, the colour plane enable 4; an index past
// 14h is ignored, and reads as 0.
void write(std::uint8_t index, std::uint8_t value);
std::uint8_t read(std::uint8_t index);

bool blink_enabled();  // mode control bit 3

// The DAC index that colour number `colour` (0-15) of a cell selects:
// masked by the colour plane enable, through its palette register, with the
// colour select register's bits above.
std::uint8_t dac_index(std::uint8_t colour);

}  // namespace platform::pc::attribute
