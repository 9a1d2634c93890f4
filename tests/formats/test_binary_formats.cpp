// BinaryText, Artworx and iCE Draw: widths and heights as each format
// gives them, their palettes and fonts, iCE Draw's runs, and short files.
#include <gtest/gtest.h>

#include <string>

#include "formats/artworx.h"
#include "formats/binary_text.h"
#include "formats/ice_draw.h"
#include "tests/formats/recorder.h"

namespace {

namespace formats_ = formats;
using recorder::Cell;
using recorder::le16;
using recorder::recorded;

std::string cells(int n, char first = 'A') {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += static_cast<char>(first + i % 26);
        s += static_cast<char>(i & 0x7F);
    }
    return s;
}

TEST(BinaryText, WidthFromTheCallerHeightFromTheLength) {
    struct Case {
        std::uint32_t columns;
        int cells;
        std::uint16_t shown_columns;
        std::uint32_t rows;
    };
    const Case cases[] = {
        {0, 320, 160, 2},                                          // no SAUCE: 160
        {0, 321, 160, 3},                                          // a part row is a row
        {80, 80 * 25, 80, 25}, {2, 5, 2, 3}, {600, 1200, 510, 2},  // wider than the bounds: cut at 510
        {160, 0, 160, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        formats_::binary_text::read(recorder::source_of(cells(c.cells)), recorder::SINK, c.columns);
        recorder::expect_well_formed();
        EXPECT_EQ(recorded.columns, c.shown_columns);
        EXPECT_EQ(recorded.rows, c.rows);
    }
    formats_::binary_text::read(recorder::source_of(cells(5) + "Z"), recorder::SINK, 2);  // an odd byte at the end
    EXPECT_EQ(recorded.at(0, 0), (Cell{'A', 0}));
    EXPECT_EQ(recorded.at(1, 0), (Cell{'B', 1}));
    EXPECT_EQ(recorded.at(0, 2), (Cell{'E', 4}));
    EXPECT_EQ(recorded.cells.size(), 5u);
    // 600 columns: the second row begins at cell 600, and columns from 510 are not given.
    formats_::binary_text::read(recorder::source_of(cells(1200)), recorder::SINK, 600);
    EXPECT_EQ(recorded.at(0, 1), (Cell{static_cast<std::uint8_t>('A' + 600 % 26), 600 & 0x7F}));
    EXPECT_EQ(recorded.cells.size(), 1020u);
}

std::string artworx_file(int value_offset, int body_cells) {
    std::string s(1, '\x01');
    for (int i = 0; i < 192; ++i) s += static_cast<char>((i / 3 + value_offset) & 0x3F);  // entry n: (n, n, n)
    for (int i = 0; i < 4096; ++i) s += static_cast<char>(i & 0xFF);
    return s + cells(body_cells);
}

TEST(Artworx, EgaEntriesOfItsPaletteFontAndEightyColumns) {
    formats_::artworx::read(recorder::source_of(artworx_file(0, 161)), recorder::SINK);
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.columns, 80);
    EXPECT_EQ(recorded.rows, 3u);
    EXPECT_EQ(recorded.ice, true);
    ASSERT_TRUE(recorded.palette.has_value());
    const int entries[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; ++i) {
        auto v = static_cast<std::uint8_t>(entries[i]);
        EXPECT_EQ(recorded.palette->colours[i], (formats_::sink::Dac{v, v, v})) << i;
    }
    EXPECT_EQ(recorded.font_height, 16);
    EXPECT_EQ(recorded.font_count, 256);
    EXPECT_EQ(recorded.font[4095], 0xFF);
    EXPECT_EQ(recorded.at(0, 1), (Cell{'A' + 80 % 26, 80}));
    EXPECT_EQ(recorded.at(0, 2), (Cell{'A' + 160 % 26, 160 & 0x7F}));

    // Cut inside its font: nothing to show.
    formats_::artworx::read(recorder::source_of(artworx_file(0, 0).substr(0, 2000)), recorder::SINK);
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.rows, 0u);
    EXPECT_TRUE(recorded.cells.empty());
}

std::string ice_draw_header(unsigned last_column) {
    return std::string(
               "\x04"
               "1.4",
               4) +
           le16(0) + le16(0) + le16(last_column) + le16(0);
}
std::string ice_draw_tail() {
    std::string t;
    for (int i = 0; i < 4096; ++i) t += static_cast<char>(i * 3 & 0xFF);
    for (int i = 0; i < 48; ++i) t += static_cast<char>(i);
    return t;
}

TEST(IceDraw, RunsFontAndPaletteAfterTheCells) {
    std::string body = "ab" + std::string("\x01\x00", 2) + le16(5) + "r\x1E" + "cd";
    ASSERT_TRUE(
        formats_::ice_draw::read(recorder::source_of(ice_draw_header(3) + body + ice_draw_tail()), recorder::SINK));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.columns, 4);
    EXPECT_EQ(recorded.rows, 2u);  // 7 cells at 4 a row
    EXPECT_EQ(recorded.ice, true);
    EXPECT_EQ(recorded.at(0, 0), (Cell{'a', 'b'}));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(recorded.at(static_cast<std::uint16_t>(i % 4), i / 4), (Cell{'r', 0x1E})) << i;
    EXPECT_EQ(recorded.at(2, 1), (Cell{'c', 'd'}));
    EXPECT_EQ(recorded.cells.size(), 7u);
    EXPECT_EQ(recorded.font_count, 256);
    EXPECT_EQ(recorded.font[1], 3);
    ASSERT_TRUE(recorded.palette.has_value());
    EXPECT_EQ(recorded.palette->colours[1], (formats_::sink::Dac{3, 4, 5}));
}

TEST(IceDraw, BadInput) {
    // A run of 65535 cells over 80 columns: every cell given, in bounded rows.
    std::string body = std::string("\x01\x00", 2) + le16(65535) + "#\x07";
    ASSERT_TRUE(
        formats_::ice_draw::read(recorder::source_of(ice_draw_header(79) + body + ice_draw_tail()), recorder::SINK));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.cells.size(), 65535u);
    EXPECT_EQ(recorded.rows, 820u);  // 65535 / 80, rounded up

    // A run whose count is cut by the start of the font: the font is not read as cells.
    body = "ab" + std::string("\x01\x00", 2) + "\x05";
    ASSERT_TRUE(
        formats_::ice_draw::read(recorder::source_of(ice_draw_header(79) + body + ice_draw_tail()), recorder::SINK));
    EXPECT_EQ(recorded.cells.size(), 1u);
    EXPECT_EQ(recorded.font_count, 256);

    // Too short for a font and palette: all cells, no font.
    ASSERT_TRUE(formats_::ice_draw::read(recorder::source_of(ice_draw_header(79) + cells(3)), recorder::SINK));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.cells.size(), 3u);
    EXPECT_TRUE(recorded.font.empty());

    // A last column before the first, or past the bounds.
    ASSERT_TRUE(formats_::ice_draw::read(recorder::source_of(std::string("\x04"
                                                                         "1.4",
                                                                         4) +
                                                             le16(9) + le16(0) + le16(3) + le16(0) + cells(1)),
                                         recorder::SINK));
    EXPECT_EQ(recorded.columns, 80);
    ASSERT_TRUE(formats_::ice_draw::read(recorder::source_of(ice_draw_header(65535) + cells(1)), recorder::SINK));
    EXPECT_EQ(recorded.columns, 510);

    EXPECT_FALSE(formats_::ice_draw::read(recorder::source_of("\x04"
                                                              "1."),
                                          recorder::SINK));
    EXPECT_EQ(recorded.begins, 0);
}

}  // namespace
