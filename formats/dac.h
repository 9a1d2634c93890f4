// A format's palette as the DAC takes it: 6 bits a channel. Files store
// them so; a palette with any value over 63 was written with 8 bits a
// channel, and is shifted down to 6 whole, rather than losing its top bits
// as a DAC write would.
#pragma once

#include <cstdint>

#include "formats/sink.h"

namespace formats::dac {

// The 16 colours from `entries` RGB triples: entry indices[i] (or i, when
// indices is null) becomes register i; an index past the entries is black.
sink::Palette palette_of(const std::uint8_t* triples, int entries, const std::uint8_t* indices = nullptr);

// A 24-bit colour (0xRRGGBB) at the DAC's 6 bits a channel.
inline sink::Dac from_rgb24(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>((rgb >> 18) & 0x3F), static_cast<std::uint8_t>((rgb >> 10) & 0x3F),
            static_cast<std::uint8_t>((rgb >> 2) & 0x3F)};
}

}  // namespace formats::dac
