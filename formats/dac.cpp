#include "formats/dac.h"

namespace formats::dac {

sink::Palette palette_of(const std::uint8_t* triples, int entries, const std::uint8_t* indices) {
    bool eight_bit = false;
    for (int i = 0; i < entries * 3; ++i) eight_bit = eight_bit || triples[i] > 63;
    int shift = eight_bit ? 2 : 0;
    sink::Palette palette;
    for (int i = 0; i < sink::PALETTE_COLOURS; ++i) {
        int entry = indices != nullptr ? indices[i] : i;
        if (entry >= entries) continue;
        const std::uint8_t* t = triples + entry * 3;
        palette.colours[i] = {static_cast<std::uint8_t>(t[0] >> shift), static_cast<std::uint8_t>(t[1] >> shift),
                              static_cast<std::uint8_t>(t[2] >> shift)};
    }
    return palette;
}

}  // namespace formats::dac
