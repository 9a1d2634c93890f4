// The benchmarks' picture: text memory like most ANSI art, runs of shaded
// blocks with some letters, the same bytes every run (a fixed seed).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

constexpr std::size_t PICTURE_CELLS = 16384;  // all of text memory: 204 rows and more

enum class Colours {
    DARK_BACKGROUNDS,  // a few colours over the eight dark backgrounds
    NO_BLINK,          // any attribute without bit 7
    ANY,               // any attribute, blinking ones too
};

struct Picture {
    std::uint8_t memory[PICTURE_CELLS * 2] = {};
    // `lines`: single horizontal lines (C4h) among the shades, for the
    // ninth-dot rule.
    Picture(Colours colours, bool lines) {
        std::uint32_t seed = 800;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 16;
        };
        const std::uint8_t shades[] = {0xB0, 0xB1, 0xB2, 0xDB,
                                       0xDC, 0xDF, 0x20, lines ? std::uint8_t{0xC4} : std::uint8_t{0x20}};
        std::uint8_t attribute = 0x07;
        std::uint8_t glyph = 0x20;
        for (std::size_t i = 0; i < PICTURE_CELLS; ++i) {
            if (next() % 6 == 0) {
                switch (colours) {
                case Colours::DARK_BACKGROUNDS:
                    attribute = static_cast<std::uint8_t>((next() % 8) << 4 | (next() % 16));
                    break;
                case Colours::NO_BLINK: attribute = static_cast<std::uint8_t>(next() % 128); break;
                case Colours::ANY: attribute = static_cast<std::uint8_t>(next() % 256); break;
                }
            }
            if (next() % 3 == 0)
                glyph = next() % 5 == 0 ? static_cast<std::uint8_t>('a' + next() % 26) : shades[next() % 8];
            memory[i * 2] = glyph;
            memory[i * 2 + 1] = attribute;
        }
    }
};

}  // namespace bench
