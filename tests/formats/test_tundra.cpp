// TundraDraw: its position and colour commands, the cursor's wrap at the
// width, and its 24-bit colours given palette slots.
#include <gtest/gtest.h>

#include <string>

#include "formats/slots.h"
#include "formats/tundra.h"
#include "tests/formats/recorder.h"

namespace {

namespace tundra = formats::tundra;
using formats::sink::Dac;
using recorder::be32;
using recorder::Cell;
using recorder::recorded;

const std::string HEADER("\x18TUNDRA24", 9);

std::string position(std::uint32_t row, std::uint32_t column) { return "\x01" + be32(row) + be32(column); }
std::string foreground(char c, std::uint32_t rgb) { return "\x02" + std::string(1, c) + be32(0xFF000000 | rgb); }
std::string background(char c, std::uint32_t rgb) { return "\x04" + std::string(1, c) + be32(rgb); }
std::string both(char c, std::uint32_t fg, std::uint32_t bg) {
    return "\x06" + std::string(1, c) + be32(fg) + be32(bg);
}

bool read(const std::string& body, std::uint32_t columns = 0) {
    return tundra::read(recorder::source_of(HEADER + body), recorder::SINK, columns);
}

Dac colour(const Cell& cell, bool background) {
    return recorded.palette->colours[background ? cell.attribute >> 4 : cell.attribute & 0x0F];
}

TEST(Tundra, PositionsAndColours) {
    ASSERT_TRUE(read("ab" + position(3, 10) + foreground('c', 0xFC0000) + "d" + background('e', 0x0000FC) +
                     both('f', 0x00FC00, 0x808080)));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.columns, 80);
    EXPECT_EQ(recorded.rows, 4u);
    EXPECT_EQ(recorded.ice, true);
    ASSERT_TRUE(recorded.palette.has_value());
    EXPECT_EQ(recorded.at(0, 0).character, 'a');
    EXPECT_EQ(colour(recorded.at(0, 0), false), (Dac{42, 42, 42}));  // light grey on black to begin
    EXPECT_EQ(colour(recorded.at(0, 0), true), (Dac{0, 0, 0}));
    EXPECT_EQ(recorded.at(1, 0).character, 'b');
    struct Expect {
        std::uint16_t column;
        char character;
        Dac fg, bg;
    };
    const Expect expected[] = {
        {10, 'c', {63, 0, 0}, {0, 0, 0}},
        {11, 'd', {63, 0, 0}, {0, 0, 0}},
        {12, 'e', {63, 0, 0}, {0, 0, 63}},
        {13, 'f', {0, 63, 0}, {32, 32, 32}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.character);
        Cell cell = recorded.at(e.column, 3);
        EXPECT_EQ(cell.character, e.character);
        EXPECT_EQ(colour(cell, false), e.fg);
        EXPECT_EQ(colour(cell, true), e.bg);
    }
    EXPECT_TRUE(formats::slots::exact());
}

TEST(Tundra, WrapsAtItsWidthAndCutsAtTheBounds) {
    ASSERT_TRUE(read("abcde", 2));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.columns, 2);
    EXPECT_EQ(recorded.rows, 3u);
    EXPECT_EQ(recorded.at(0, 2).character, 'e');

    // Positions far past the bounds draw nothing there and end nothing.
    ASSERT_TRUE(read(position(0xFFFFFFFF, 0xFFFFFFFF) + "xy" + position(200000, 0) + "z" + position(1, 600) + "w" +
                     position(2, 1) + "v"));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.cells.size(), 1u);
    EXPECT_EQ(recorded.at(1, 2).character, 'v');
    EXPECT_EQ(recorded.rows, 3u);

    // A command cut by the file's end.
    ASSERT_TRUE(read("q" + both('f', 0x00FC00, 0x808080).substr(0, 7)));
    recorder::expect_well_formed();
    EXPECT_EQ(recorded.cells.size(), 1u);

    EXPECT_FALSE(tundra::read(recorder::source_of("\x18TUNDRA2"), recorder::SINK, 0));
}

TEST(Tundra, MoreThanSixteenColoursTakeTheNearestOfSixteen) {
    std::string body;
    for (std::uint32_t i = 0; i < 64; ++i) body += foreground('#', (i * 4) << 16 | 0x40);  // 64 reds
    ASSERT_TRUE(read(body));
    EXPECT_FALSE(formats::slots::exact());
    for (std::uint16_t i = 0; i < 64; ++i) {
        Dac drawn = colour(recorded.at(i, 0), false);
        EXPECT_LE(std::abs(drawn.red - i), 3) << i;  // 63 shades in 15 slots: within 2 steps or so
        EXPECT_EQ(drawn.blue, 16);
    }
}

}  // namespace
