// libFuzzer target: the XBin reader on any bytes behind an XBin header.
// Besides the sink's order and bounds, its cells are those of a plain
// decoding of the runs into a whole grid, cut at the bounds afterwards.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/xbin.h"
#include "fuzz/support/format_sink.h"

namespace {

using fuzz::check;
namespace format_sink = fuzz::format_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes are the header's size, font height and flags, so that
    // the fuzzer need not find the magic: width and height kept small.
    if (size < 4) return 0;
    std::vector<std::uint8_t> file = {
        'X', 'B', 'I', 'N', 0x1A, data[0], static_cast<std::uint8_t>(data[3] & 0x03), data[1], 0, data[2], data[3]};
    // A height from 0 to 255; the width's high byte from the flags' top bits.
    file.insert(file.end(), data + 4, data + size);
    bool read = formats::xbin::read(format_sink::source_of(file.data(), file.size()), format_sink::SINK);
    check(read, "a file with the header is read");
    format_sink::check_finished(read);

    // The plain decoding.
    std::uint32_t width = file[5] | file[6] << 8;
    std::uint32_t height = file[7];
    std::uint8_t font_height = file[9];
    std::uint8_t flags = file[10];
    std::size_t at = 11;
    if (flags & 0x01) at += 48;
    if (flags & 0x02) at += std::size_t{(flags & 0x10) ? 512u : 256u} * font_height;
    std::vector<std::uint16_t> cells;
    std::size_t limit = std::size_t{width} * height;
    auto byte = [&](std::uint8_t& b) {
        if (at >= file.size()) return false;
        b = file[at++];
        return true;
    };
    std::uint8_t run = 0, c = 0, a = 0;
    if (!(flags & 0x04)) {
        while (cells.size() < limit && byte(c) && byte(a)) cells.push_back(static_cast<std::uint16_t>(c | a << 8));
    } else {
        while (cells.size() < limit && byte(run)) {
            int n = (run & 0x3F) + 1;
            int kind = run >> 6;
            bool ok = true;
            if (kind == 1) ok = byte(c);
            if (kind == 2) ok = byte(a);
            if (kind == 3) ok = byte(c) && byte(a);
            for (int i = 0; ok && i < n && cells.size() < limit; ++i) {
                if (kind == 0) ok = byte(c) && byte(a);
                if (kind == 1) ok = byte(a);
                if (kind == 2) ok = byte(c);
                if (ok) cells.push_back(static_cast<std::uint16_t>(c | a << 8));
            }
            if (!ok) break;
        }
    }
    std::size_t shown = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::uint32_t row = static_cast<std::uint32_t>(i / width);
        auto column = static_cast<std::uint16_t>(i % width);
        if (column >= formats::sink::MAX_COLUMNS) continue;
        ++shown;
        auto it = format_sink::seen.cells.find({row, column});
        check(it != format_sink::seen.cells.end() && it->second == cells[i], "each cell as the plain decoding has it");
    }
    check(shown == format_sink::seen.cells.size(), "no cell that the plain decoding lacks");
    std::size_t rows_reached = width == 0 ? 0 : (cells.size() + width - 1) / width;
    check(format_sink::seen.rows == (cells.size() == limit ? (width == 0 ? 0 : height) : rows_reached),
          "the height is the header's, or the rows reached when the file ends first");
    return 0;
}
