// Cells laid down one after another, row by row, over a picture's width, as
// the binary formats store them: the position, the bounds that cut what
// lies outside, and the runs that a compressed format repeats.
#pragma once

#include <cstdint>

#include "formats/sink.h"

namespace formats::grid {

struct GridState {
    const sink::Sink* sink = nullptr;
    std::uint32_t columns = 80;           // the picture's width, as the file gives it (may pass MAX_COLUMNS)
    std::uint32_t shown_columns = 80;     // the width handed to the sink: at most MAX_COLUMNS
    std::uint32_t rows = sink::MAX_ROWS;  // rows that can take cells
    std::uint64_t position = 0;           // cells laid down so far, the next one's index
};
extern GridState state;

void reset();

// Starts a picture `columns` wide (0 counts as 1) of at most `rows` rows
// (at most MAX_ROWS); calls the sink's begin.
void begin(const sink::Sink& sink, std::uint32_t columns, std::uint32_t rows);

// True once every row that can take cells has been passed.
bool full();

// The next cell; one outside the bounds is passed over.
void put(std::uint8_t character, std::uint8_t attribute);
// The same cell n times, in time bounded by the rows it touches.
void repeat(std::uint8_t character, std::uint8_t attribute, std::uint32_t n);

// Rows reached: the row of the last cell laid down, plus one (0 for none),
// at most `rows`.
std::uint32_t rows_reached();

}  // namespace formats::grid
