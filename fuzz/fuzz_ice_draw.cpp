// libFuzzer target: the iCE Draw reader on any bytes behind its header:
// the sink's order and bounds, and its cells those of a plain decoding of
// the runs, with the font and palette taken from the file's last bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/ice_draw.h"
#include "fuzz/support/format_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::check;
    namespace format_sink = fuzz::format_sink;
    namespace ice_draw = formats::ice_draw;
    if (size < 2) return 0;
    std::vector<std::uint8_t> file = {0x04, '1', '.', '4', 0, 0, 0, 0, data[0], static_cast<std::uint8_t>(data[1] & 3),
                                      0,    0};
    file.insert(file.end(), data + 2, data + size);
    // Some inputs get a tail of font and palette, so that both kinds of file are met.
    if ((data[1] & 0x80) != 0) file.resize(file.size() + ice_draw::TAIL_BYTES, 0x41);
    bool read = ice_draw::read(format_sink::source_of(file.data(), file.size()), format_sink::SINK);
    check(read, "a file with the header is read");
    format_sink::check_finished(read);

    std::uint32_t width = (file[8] | file[9] << 8) + 1u;
    bool tail = file.size() >= ice_draw::HEADER_BYTES + ice_draw::TAIL_BYTES;
    std::size_t end = tail ? file.size() - ice_draw::TAIL_BYTES : file.size();
    std::vector<std::uint16_t> cells;
    for (std::size_t at = ice_draw::HEADER_BYTES;
         at + 2 <= end && cells.size() < width * std::size_t{formats::sink::MAX_ROWS};) {
        if (file[at] == 1 && file[at + 1] == 0) {
            if (at + 6 > end) break;
            std::size_t n = file[at + 2] | file[at + 3] << 8;
            for (std::size_t i = 0; i < n; ++i)
                cells.push_back(static_cast<std::uint16_t>(file[at + 4] | file[at + 5] << 8));
            at += 6;
        } else {
            cells.push_back(static_cast<std::uint16_t>(file[at] | file[at + 1] << 8));
            at += 2;
        }
    }
    std::size_t shown = 0;
    for (std::size_t i = 0; i < cells.size() && i / width < formats::sink::MAX_ROWS; ++i) {
        if (i % width >= formats::sink::MAX_COLUMNS) continue;
        ++shown;
        auto it = format_sink::seen.cells.find(
            {static_cast<std::uint32_t>(i / width), static_cast<std::uint16_t>(i % width)});
        check(it != format_sink::seen.cells.end() && it->second == cells[i], "each cell as the plain decoding has it");
    }
    check(shown == format_sink::seen.cells.size(), "no other cells");
    check(format_sink::seen.palette == tail, "a palette exactly when the file has its tail");
    return 0;
}
