// Palette slots for pictures that name their colours in 24 bits: the
// colours a picture's cells use are counted in a first pass, then 16 are
// chosen for the palette registers and every colour is given the slot it is
// drawn with. When the picture's colours (at the DAC's 6 bits a channel)
// fit the 16 registers, each gets a slot of its own and the picture is
// shown exactly; when there are more, 16 are chosen for the picture
// (median cut, then a few rounds of k-means, weighted by how many cells use
// each colour) and every colour takes the nearest. Black always keeps slot
// 0, the colour of the cells a picture never draws. With blink on, only
// slots 0-7 can be backgrounds.
#pragma once

#include <cstdint>

#include "formats/sink.h"

namespace formats::slots {

// Distinct colours counted; those past it are given the nearest slot.
constexpr int CAPACITY = 4096;
constexpr int TABLE_SIZE = 2 * CAPACITY;  // open addressing, at most half full
constexpr std::uint32_t EMPTY = 0xFFFFFFFF;

struct Entry {
    std::uint32_t key = EMPTY;  // red << 12 | green << 6 | blue, 6 bits each
    std::uint32_t foreground_cells = 0;
    std::uint32_t background_cells = 0;
    std::uint8_t slot = 0;
};

struct SlotsState {
    Entry table[TABLE_SIZE] = {};
    int distinct = 0;
    bool overflowed = false;  // more than CAPACITY colours were counted
    bool ice = true;          // false: backgrounds only in slots 0-7
    bool chosen = false;
    bool exact = false;
    sink::Palette palette{};
    std::uint16_t order[CAPACITY] = {};  // the entries in use, for the choice
};
extern SlotsState state;

void reset();

// Counts `cells` cells drawn with `colour` as foreground or background.
void count(sink::Dac colour, bool background, std::uint32_t cells = 1);

// Chooses the palette and the slot of every colour counted.
void choose(bool ice);

// The slot that `colour` is drawn with, after choose.
std::uint8_t slot(sink::Dac colour, bool background);

const sink::Palette& palette();
bool exact();
int distinct();

// The VGA's default palette at 6 bits a channel.
extern const sink::Palette DEFAULT_PALETTE;

}  // namespace formats::slots
