// XBin: the header's size, palette, font (256 and 512 glyphs) and iCE flag,
// the four run kinds of its compression, and files that lie about
// themselves or end too soon.
#include <gtest/gtest.h>

#include <string>

#include "formats/xbin.h"
#include "tests/formats/recorder.h"

namespace {

namespace xbin = formats::xbin;
using recorder::Cell;
using recorder::le16;
using recorder::recorded;

std::string header(unsigned width, unsigned height, unsigned font_height, unsigned flags) {
    return std::string("XBIN\x1A", 5) + le16(width) + le16(height) + static_cast<char>(font_height) +
           static_cast<char>(flags);
}

std::string palette_bytes(int first_value) {
    std::string p;
    for (int i = 0; i < 48; ++i) p += static_cast<char>((first_value + i) & 0xFF);
    return p;
}

std::string font_bytes(int glyphs, int height) {
    std::string f;
    for (int i = 0; i < glyphs * height; ++i) f += static_cast<char>(i * 7 & 0xFF);
    return f;
}

std::string repeated(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

bool read(const std::string& bytes) { return xbin::read(recorder::source_of(bytes), recorder::SINK); }

TEST(Xbin, PlainCellsPaletteFontAndIce) {
    std::string cells =
        "A\x1F"
        "B\x2E"
        "C\x3D"
        "D\x4C"
        "E\x5B"
        "F\x6A";
    ASSERT_TRUE(read(header(3, 2, 16, 0x0B) + palette_bytes(0) + font_bytes(256, 16) + cells));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.columns, 3);
    EXPECT_EQ(recorded.rows, 2u);
    EXPECT_EQ(recorded.at(0, 0), (Cell{'A', 0x1F}));
    EXPECT_EQ(recorded.at(2, 0), (Cell{'C', 0x3D}));
    EXPECT_EQ(recorded.at(0, 1), (Cell{'D', 0x4C}));
    EXPECT_EQ(recorded.at(2, 1), (Cell{'F', 0x6A}));
    ASSERT_TRUE(recorded.palette.has_value());
    EXPECT_EQ(recorded.palette->colours[0], (formats::sink::Dac{0, 1, 2}));
    EXPECT_EQ(recorded.palette->colours[15], (formats::sink::Dac{45, 46, 47}));
    EXPECT_EQ(recorded.font_height, 16);
    EXPECT_EQ(recorded.font_count, 256);
    EXPECT_EQ(std::string(recorded.font.begin(), recorded.font.end()), font_bytes(256, 16));
    EXPECT_EQ(recorded.ice, true);
}

TEST(Xbin, NoPaletteNoFontBlinkOn) {
    ASSERT_TRUE(read(header(2, 1, 16, 0x00) + "ab"
                                              "cd"));
    EXPECT_FALSE(recorded.palette.has_value());
    EXPECT_TRUE(recorded.font.empty());
    EXPECT_EQ(recorded.ice, false);
    EXPECT_EQ(recorded.at(1, 0), (Cell{'c', 'd'}));
}

TEST(Xbin, FiveHundredTwelveGlyphsOfAnyHeight) {
    for (int height : {1, 8, 14, 32}) {
        SCOPED_TRACE(height);
        ASSERT_TRUE(read(header(1, 1, static_cast<unsigned>(height), 0x12) + font_bytes(512, height) + "Z\x0F"));
        EXPECT_EQ(recorded.font_count, 512);
        EXPECT_EQ(recorded.font_height, height);
        EXPECT_EQ(std::string(recorded.font.begin(), recorded.font.end()), font_bytes(512, height));
        EXPECT_EQ(recorded.at(0, 0), (Cell{'Z', 0x0F}));  // the cells begin after both banks
    }
}

// Each run kind, and runs that cross a row's end into the next row.
TEST(Xbin, TheFourRunKinds) {
    struct Case {
        const char* name;
        std::string runs;
        std::string expected;  // (character, attribute) pairs from the top left
    };
    const Case cases[] = {
        {"plain",
         std::string("\x02"
                     "a1b2c3",
                     7),
         "a1b2c3"},
        {"character",
         std::string("\x42"
                     "x123",
                     5),
         "x1x2x3"},
        {"attribute",
         std::string("\x82"
                     "7abc",
                     5),
         "a7b7c7"},
        {"both",
         std::string("\xC4"
                     "q9",
                     3),
         "q9q9q9q9q9"},
        {"one of each, across rows",
         std::string("\x00"
                     "ab"
                     "\x41"
                     "c12"
                     "\x81"
                     "3de"
                     "\xC1"
                     "f4",
                     14),
         "abc1c2d3e3f4f4"},
        {"the longest run",
         std::string("\xFF"
                     "z1",
                     3),
         repeated("z1", 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read(header(4, 16, 16, 0x04) + c.runs));
        recorder::expect_well_formed();
        for (std::size_t i = 0; i < c.expected.size() / 2; ++i)
            EXPECT_EQ(
                recorded.at(static_cast<std::uint16_t>(i % 4), static_cast<std::uint32_t>(i / 4)),
                (Cell{static_cast<std::uint8_t>(c.expected[2 * i]), static_cast<std::uint8_t>(c.expected[2 * i + 1])}))
                << "cell " << i;
        EXPECT_EQ(recorded.cells.size(), c.expected.size() / 2);
    }
}

TEST(Xbin, NotAnXbin) {
    for (const std::string& bytes : {std::string(""), std::string("XBIN"), std::string("XBIN\x1A\x01", 6),
                                     std::string("XBIM\x1A", 5) + le16(1) + le16(1) +
                                         "\x10\x00"
                                         "ab"}) {
        EXPECT_FALSE(read(bytes));
        EXPECT_EQ(recorded.begins, 0);
    }
}

// What can be read is shown, the rest stays black, and nothing passes the bounds.
TEST(Xbin, BadInput) {
    // A header of 65535 by 65535 with two cells: cut to 510 columns, and to the one row its cells reached.
    ASSERT_TRUE(read(header(65535, 65535, 16, 0x00) + "ab"
                                                      "cd"));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.columns, 510);
    EXPECT_EQ(recorded.rows, 1u);
    EXPECT_EQ(recorded.cells.size(), 2u);
    // Cut in its third row: three rows, the rest of the third black.
    ASSERT_TRUE(read(header(2, 9, 16, 0x00) + "a1b2c3d4e5"));
    EXPECT_EQ(recorded.rows, 3u);
    EXPECT_EQ(recorded.cells.size(), 5u);

    // A run of the whole width and beyond: cells past column 510 are not given.
    std::string runs;
    for (int i = 0; i < 1100; ++i)
        runs += std::string(
            "\xFF"
            "#\x07",
            3);  // 64 cells each, 70,400 in all
    ASSERT_TRUE(read(header(1000, 100, 16, 0x04) + runs));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.at(509, 0), (Cell{'#', 7}));
    EXPECT_EQ(recorded.at(509, 69), (Cell{'#', 7}));
    EXPECT_EQ(recorded.at(399, 70), (Cell{'#', 7}));
    EXPECT_EQ(recorded.at(400, 70), Cell{});
    EXPECT_EQ(recorded.cells.size(), 70u * 510 + 400);

    // Runs past the picture's end are cut at its last cell.
    ASSERT_TRUE(read(header(2, 2, 16, 0x04) + std::string("\xFF"
                                                          "x1"
                                                          "\x01"
                                                          "y2",
                                                          6)));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.cells.size(), 4u);

    // A run cut by the file's end: the cells before the cut are shown.
    ASSERT_TRUE(read(header(8, 1, 16, 0x04) + std::string("\x05"
                                                          "a1b2c",
                                                          6)));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.cells.size(), 2u);
    EXPECT_EQ(recorded.at(1, 0), (Cell{'b', '2'}));

    // Font heights of 0 and 33: no font, and the cells are found after what the header says.
    ASSERT_TRUE(read(header(1, 1, 0, 0x02) + "k\x05"));
    EXPECT_TRUE(recorded.font.empty());
    EXPECT_EQ(recorded.at(0, 0), (Cell{'k', 5}));
    ASSERT_TRUE(read(header(1, 1, 33, 0x02) + font_bytes(256, 33) + "k\x05"));
    EXPECT_TRUE(recorded.font.empty());
    EXPECT_EQ(recorded.at(0, 0), (Cell{'k', 5}));

    // Palette values over 63 were written 8 bits a channel: shifted down whole.
    ASSERT_TRUE(read(header(1, 1, 16, 0x01) + palette_bytes(200) + "k\x05"));
    EXPECT_EQ(recorded.palette->colours[0], (formats::sink::Dac{50, 50, 50}));   // 200, 201, 202 >> 2
    EXPECT_EQ(recorded.palette->colours[15], (formats::sink::Dac{61, 61, 61}));  // 245, 246, 247 >> 2
}

}  // namespace
