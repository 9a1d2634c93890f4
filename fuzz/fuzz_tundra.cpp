// libFuzzer target: the TundraDraw reader on any bytes behind its header:
// the sink's order and bounds, a palette always given, and the same cells
// when read twice (the colour count of the first pass carries nothing over).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/tundra.h"
#include "fuzz/support/format_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::check;
    namespace format_sink = fuzz::format_sink;
    if (size < 1) return 0;
    std::vector<std::uint8_t> file = {0x18, 'T', 'U', 'N', 'D', 'R', 'A', '2', '4'};
    file.insert(file.end(), data + 1, data + size);
    std::uint32_t columns = data[0] < 8 ? data[0] : data[0] * 3u;  // 0 (80) to 765
    bool read = formats::tundra::read(format_sink::source_of(file.data(), file.size()), format_sink::SINK, columns);
    check(read, "a file with the header is read");
    format_sink::check_finished(read);
    check(format_sink::seen.palette, "a palette is given");
    check(format_sink::seen.cells.size() <= size, "at most a cell a byte");
    auto first = format_sink::seen;
    formats::tundra::read(format_sink::source_of(file.data(), file.size()), format_sink::SINK, columns);
    check(first.cells == format_sink::seen.cells && first.rows == format_sink::seen.rows, "the same picture twice");
    return 0;
}
