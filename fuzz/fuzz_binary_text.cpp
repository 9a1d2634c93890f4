// libFuzzer target: the BinaryText reader on any bytes, at any width: the
// sink's order and bounds, the height from the length, and every pair.
#include <cstddef>
#include <cstdint>

#include "formats/binary_text.h"
#include "fuzz/support/format_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::check;
    namespace format_sink = fuzz::format_sink;
    if (size < 2) return 0;
    std::uint32_t columns = (data[0] | data[1] << 8) & 0x3FF;  // 0 to 1023: past the bounds too
    formats::binary_text::read(format_sink::source_of(data + 2, size - 2), format_sink::SINK, columns);
    format_sink::check_finished(true);
    std::uint32_t width = columns == 0 ? 160 : columns;
    std::size_t cells = (size - 2) / 2;
    check(format_sink::seen.rows == (cells + width - 1) / width, "the height is the length's");
    std::size_t shown = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        if (i % width >= formats::sink::MAX_COLUMNS) continue;
        ++shown;
        auto it = format_sink::seen.cells.find(
            {static_cast<std::uint32_t>(i / width), static_cast<std::uint16_t>(i % width)});
        check(it != format_sink::seen.cells.end() && it->second == (data[2 + 2 * i] | data[3 + 2 * i] << 8),
              "each pair in its cell");
    }
    check(shown == format_sink::seen.cells.size(), "no other cells");
    return 0;
}
