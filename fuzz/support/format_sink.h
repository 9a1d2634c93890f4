// The format readers' fuzz targets: a sink that checks the order and the
// bounds of every call and keeps the cells, and the data given from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "formats/input.h"
#include "formats/sink.h"
#include "fuzz/support/fuzz_display.h"

namespace fuzz::format_sink {

namespace sink = formats::sink;

struct Seen {
    int begins = 0;
    int ends = 0;
    std::uint16_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t lowest_row = 0;  // below the last row given a cell, 0 for none
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint16_t> cells;  // (row, column): character, attribute
    bool palette = false;
    sink::Palette colours{};
};
inline Seen seen;
inline const std::uint8_t* data = nullptr;
inline std::size_t size = 0;

inline const sink::Sink SINK = {
    [](std::uint16_t columns) {
        check(seen.begins++ == 0 && seen.ends == 0, "begin comes once, first");
        check(columns >= 1 && columns <= sink::MAX_COLUMNS, "the width is within the bounds");
        seen.columns = columns;
    },
    [](std::uint16_t column, std::uint32_t row, std::uint8_t character, std::uint8_t attribute) {
        check(seen.begins == 1 && seen.ends == 0, "cells come between begin and end");
        check(column < seen.columns && row < sink::MAX_ROWS, "a cell lies within the bounds");
        seen.cells[{row, column}] = static_cast<std::uint16_t>(character | attribute << 8);
        if (row + 1 > seen.lowest_row) seen.lowest_row = row + 1;
    },
    [](const sink::Palette& palette) {
        check(seen.begins == 1 && seen.ends == 0, "the palette comes between begin and end");
        for (const auto& c : palette.colours)
            check(c.red <= 63 && c.green <= 63 && c.blue <= 63, "palette values are the DAC's 6 bits");
        seen.palette = true;
        seen.colours = palette;
    },
    [](const std::uint8_t* glyphs, std::uint8_t height, std::uint16_t count) {
        check(seen.begins == 1 && seen.ends == 0, "the font comes between begin and end");
        check(height >= 1 && height <= sink::MAX_FONT_HEIGHT, "a font is 1 to 32 scan lines");
        check(count == 256 || count == 512, "a font has 256 or 512 glyphs");
        volatile std::uint8_t last = glyphs[std::size_t{height} * count - 1];  // every byte there to read
        (void)last;
    },
    [](bool) { check(seen.begins == 1 && seen.ends == 0, "the blink mode comes between begin and end"); },
    [](std::uint32_t rows) {
        check(seen.begins == 1 && seen.ends++ == 0, "end comes once, last");
        check(rows <= sink::MAX_ROWS, "the height is within the bounds");
        check(seen.lowest_row <= rows, "every cell lies within the height");
        seen.rows = rows;
    },
};

inline formats::input::Source source_of(const std::uint8_t* bytes, std::size_t n) {
    seen = Seen{};
    data = bytes;
    size = n;
    return {static_cast<std::uint32_t>(n), [](std::uint32_t offset, std::uint8_t* buffer, std::uint32_t count) {
                if (offset >= size) return std::uint32_t{0};
                std::uint32_t take = static_cast<std::uint32_t>(size - offset) < count
                                         ? static_cast<std::uint32_t>(size - offset)
                                         : count;
                std::memcpy(buffer, data + offset, take);
                return take;
            }};
}

// Every read ended at a sink's end, or never began.
inline void check_finished(bool read) {
    check(read ? seen.begins == 1 && seen.ends == 1 : seen.begins == 0, "a read ends what it begins");
}

}  // namespace fuzz::format_sink
