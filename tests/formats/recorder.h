// What a format reader handed its sink, recorded for the tests, and a
// picture's bytes given to it from memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/input.h"
#include "formats/sink.h"

namespace recorder {

namespace sink = formats::sink;

struct Cell {
    std::uint8_t character = 0;
    std::uint8_t attribute = 0;
    bool operator==(const Cell&) const = default;
};

struct Recorded {
    int begins = 0;
    int ends = 0;
    std::uint16_t columns = 0;
    std::uint32_t rows = 0;
    std::map<std::pair<std::uint32_t, std::uint16_t>, Cell> cells;  // (row, column)
    int cells_out_of_bounds = 0;
    int cells_after_end = 0;
    std::optional<sink::Palette> palette;
    std::vector<std::uint8_t> font;
    std::uint8_t font_height = 0;
    std::uint16_t font_count = 0;
    std::optional<bool> ice;

    // The cell at a 0-based column and row; black (0, 0) where none was given.
    Cell at(std::uint16_t column, std::uint32_t row) const {
        auto it = cells.find({row, column});
        return it == cells.end() ? Cell{} : it->second;
    }
};

inline Recorded recorded;
inline std::string data;

inline const sink::Sink SINK = {
    [](std::uint16_t columns) {
        ++recorded.begins;
        recorded.columns = columns;
    },
    [](std::uint16_t column, std::uint32_t row, std::uint8_t character, std::uint8_t attribute) {
        if (recorded.ends != 0) ++recorded.cells_after_end;
        if (column >= recorded.columns || row >= sink::MAX_ROWS) ++recorded.cells_out_of_bounds;
        recorded.cells[{row, column}] = {character, attribute};
    },
    [](const sink::Palette& palette) { recorded.palette = palette; },
    [](const std::uint8_t* glyphs, std::uint8_t height, std::uint16_t count) {
        recorded.font.assign(glyphs, glyphs + std::size_t{height} * count);
        recorded.font_height = height;
        recorded.font_count = count;
    },
    [](bool on) { recorded.ice = on; },
    [](std::uint32_t rows) {
        ++recorded.ends;
        recorded.rows = rows;
    },
};

inline formats::input::Source source_of(const std::string& bytes) {
    data = bytes;
    recorded = Recorded{};
    return {static_cast<std::uint32_t>(data.size()),
            [](std::uint32_t offset, std::uint8_t* buffer, std::uint32_t n) -> std::uint32_t {
                if (offset >= data.size()) return 0;
                std::uint32_t take = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(data.size() - offset));
                std::memcpy(buffer, data.data() + offset, take);
                return take;
            }};
}

// The sink's calls came in their order: begin once, end once, cells between.
inline void expect_well_formed() {
    EXPECT_EQ(recorded.begins, 1);
    EXPECT_EQ(recorded.ends, 1);
    EXPECT_EQ(recorded.cells_out_of_bounds, 0);
    EXPECT_EQ(recorded.cells_after_end, 0);
    EXPECT_GE(recorded.columns, 1);
    EXPECT_LE(recorded.columns, sink::MAX_COLUMNS);
    EXPECT_LE(recorded.rows, sink::MAX_ROWS);
}

inline std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
            static_cast<char>(v & 0xFF)};
}

}  // namespace recorder
