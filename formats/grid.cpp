#include "formats/grid.h"

namespace formats::grid {

GridState state;

void reset() { state = GridState{}; }

void begin(const sink::Sink& sink, std::uint32_t columns, std::uint32_t rows) {
    reset();
    state.sink = &sink;
    state.columns = columns == 0 ? 1 : columns;
    state.shown_columns = state.columns < sink::MAX_COLUMNS ? state.columns : sink::MAX_COLUMNS;
    state.rows = rows < sink::MAX_ROWS ? rows : sink::MAX_ROWS;
    sink.begin(static_cast<std::uint16_t>(state.shown_columns));
}

bool full() { return state.position >= std::uint64_t{state.columns} * state.rows; }

void put(std::uint8_t character, std::uint8_t attribute) { repeat(character, attribute, 1); }

void repeat(std::uint8_t character, std::uint8_t attribute, std::uint32_t n) {
    std::uint64_t end = state.position + n;
    // A run past the last row is cut there.
    std::uint64_t limit = std::uint64_t{state.columns} * state.rows;
    if (end > limit) end = limit;
    while (state.position < end) {
        auto row = static_cast<std::uint32_t>(state.position / state.columns);
        auto column = static_cast<std::uint32_t>(state.position % state.columns);
        std::uint64_t row_end = (std::uint64_t{row} + 1) * state.columns;
        std::uint64_t stop = end < row_end ? end : row_end;
        // Only the columns the picture shows are given; the rest of the row is passed over.
        for (std::uint32_t c = column; c < state.shown_columns && state.position + (c - column) < stop; ++c)
            state.sink->cell(static_cast<std::uint16_t>(c), row, character, attribute);
        state.position = stop;
    }
}

std::uint32_t rows_reached() {
    if (state.position == 0) return 0;
    auto rows = static_cast<std::uint32_t>((state.position - 1) / state.columns + 1);
    return rows < state.rows ? rows : state.rows;
}

}  // namespace formats::grid
