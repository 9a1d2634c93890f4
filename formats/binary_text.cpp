#include "formats/binary_text.h"

#include "formats/grid.h"

namespace formats::binary_text {

void read(const input::Source& source, const sink::Sink& sink, std::uint32_t columns) {
    if (columns == 0) columns = DEFAULT_COLUMNS;
    input::open(source);
    std::uint64_t cells = source.length / 2;
    std::uint64_t rows = (cells + columns - 1) / columns;
    grid::begin(sink, columns, rows < sink::MAX_ROWS ? static_cast<std::uint32_t>(rows) : sink::MAX_ROWS);
    std::uint8_t pair[2];
    while (!grid::full() && input::bytes(pair, 2) == 2) grid::put(pair[0], pair[1]);
    sink.end(grid::state.rows);
}

}  // namespace formats::binary_text
