// libFuzzer target: the Artworx reader on any bytes after a palette and a
// font: the sink's order and bounds, 80 columns, every pair in its cell.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/artworx.h"
#include "fuzz/support/format_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::check;
    namespace format_sink = fuzz::format_sink;
    namespace artworx = formats::artworx;
    // The palette and font from the first bytes, repeated; a short input stays short.
    std::vector<std::uint8_t> file;
    bool whole = size > 0 && (data[0] & 1) != 0;
    if (whole)
        for (std::uint32_t i = 0; i < artworx::CELLS_AT; ++i) file.push_back(data[i % size]);
    file.insert(file.end(), data, data + size);
    artworx::read(format_sink::source_of(file.data(), file.size()), format_sink::SINK);
    format_sink::check_finished(true);
    if (file.size() < artworx::CELLS_AT) {
        check(format_sink::seen.cells.empty() && format_sink::seen.rows == 0, "a file without its font shows nothing");
        return 0;
    }
    std::size_t cells = (file.size() - artworx::CELLS_AT) / 2;
    check(format_sink::seen.cells.size() == cells, "every pair is a cell");
    check(format_sink::seen.rows == (cells + 79) / 80, "80 columns");
    check(format_sink::seen.palette, "the palette is given");
    return 0;
}
