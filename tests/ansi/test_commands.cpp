// The ten commands as the parser runs them: cursor moves and their bounds,
// erase display and line, colours, save and restore.
#include <gtest/gtest.h>

#include "tests/support/interpreter_fixture.h"

#include <cstring>
#include <string>
#include <string_view>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"

namespace {

using namespace platform;
using namespace std::string_view_literals;
namespace canvas = ansi::canvas;
namespace parser = ansi::parser;

class CommandsTest : public InterpreterFixture {
protected:
    static void feed(std::string_view bytes) {
        for (char c : bytes) parser::parse_byte(static_cast<std::uint8_t>(c));
    }
    static void fill(int first_row, int last_row, std::uint8_t character) {
        for (int r = first_row; r <= last_row; ++r)
            for (int c = 1; c <= 80; ++c)
                canvas::store_cell(static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r), character);
    }
};

TEST_F(CommandsTest, CursorMovesAndTheirBounds) {
    struct Case {
        int column, row;
        std::string_view bytes;
        int to_column, to_row;
    } cases[] = {
        // Position: row, then column; 0 or absent is 1; rows to 25, columns to 80.
        {40, 10, "\x1b[H", 1, 1},
        {40, 10, "\x1b[0;0H", 1, 1},
        {40, 10, "\x1b[10H", 1, 10},
        {40, 10, "\x1b[;10H", 10, 1},
        {40, 10, "\x1b[30;90H", 80, 25},
        {40, 10, "\x1b[5;10;15H", 10, 5},
        {40, 10, "\x1b[5;10f", 10, 5},
        {40, 100, "\x1b[99999;99999H", 80, 25},
        // Up: not above row 1, from any row.
        {7, 2, "\x1b[3A", 7, 1},
        {7, 10, "\x1b[A", 7, 9},
        {7, 150, "\x1b[100A", 7, 50},
        {7, 10, "\x1b[40000A", 7, 1},
        // Down: never below row 25, even from below it.
        {7, 23, "\x1b[5B", 7, 25},
        {7, 40, "\x1b[B", 7, 25},
        {7, 3, "\x1b[0B", 7, 4},
        {7, 1, "\x1b[99999B", 7, 25},
        // Forward and back: columns 1 to 80.
        {80, 4, "\x1b[C", 80, 4},
        {75, 4, "\x1b[10C", 80, 4},
        {75, 4, "\x1b[2C", 77, 4},
        {1, 4, "\x1b[40000C", 80, 4},
        {5, 4, "\x1b[0D", 4, 4},
        {5, 4, "\x1b[9D", 1, 4},
        {80, 4, "\x1b[40000D", 1, 4},
        // Rows carried over by the relative moves stay whole above 255.
        {10, 300, "\x1b[C", 11, 300},
        {10, 300, "\x1b[D", 9, 300},
        {10, 300, "\x1b[A", 10, 299},
    };
    for (const auto& c : cases) {
        SetUp();
        canvas::state.highest_row = 7;
        at(c.column, c.row);
        feed(c.bytes);
        EXPECT_EQ(canvas::state.cursor_x, c.to_column) << c.bytes.substr(1);
        EXPECT_EQ(canvas::state.cursor_y, c.to_row) << c.bytes.substr(1);
        EXPECT_EQ(canvas::state.highest_row, 7) << c.bytes.substr(1);
    }
}

TEST_F(CommandsTest, EraseDisplayBlanksTheFirstScreenOnly) {
    for (auto bytes : {"\x1b[2J"sv, "\x1b[J"sv, "\x1b[0J"sv, "\x1b[1J"sv}) {
        SetUp();
        fill(1, 30, 'X');
        canvas::state.highest_row = 100;
        at(20, 100);
        platform::pc::console::state.text_attribute = 0x1F;
        feed(bytes);
        for (int r = 1; r <= 30; ++r)
            for (int c = 1; c <= 80; ++c)
                ASSERT_EQ(cell(c, r), r <= 25 ? 0x201F : 0x5807) << bytes.substr(1) << " " << c << "," << r;
        EXPECT_EQ(canvas::state.cursor_x, 1);
        EXPECT_EQ(canvas::state.cursor_y, 1);
        EXPECT_EQ(canvas::state.highest_row, 100);
    }
}

TEST_F(CommandsTest, EraseLineBlanksFromTheCursorToColumnEighty) {
    for (int column : {1, 37, 80}) {
        SetUp();
        fill(3, 5, 'X');
        platform::pc::console::state.text_attribute = 0x4E;
        at(column, 4);
        feed("\x1b[2K"sv);
        for (int c = 1; c <= 80; ++c) {
            EXPECT_EQ(cell(c, 4), c >= column ? 0x204E : 0x5807) << column << ":" << c;
            EXPECT_EQ(cell(c, 3), 0x5807);
            EXPECT_EQ(cell(c, 5), 0x5807);
        }
        EXPECT_EQ(canvas::state.cursor_x, column);
        EXPECT_EQ(canvas::state.cursor_y, 4);
    }
}

TEST_F(CommandsTest, SelectRenditionAppliesItsCodesLeftToRight) {
    struct Case {
        int from;
        std::string_view bytes;
        int to;
    } cases[] = {
        {0x9C, "\x1b[m", 0x07},
        {0xFF, "\x1b[0m", 0x07},
        {0x07, "\x1b[1;37;44m", 0x1F},
        {0x07, "\x1b[5;31m", 0x84},
        {0x07, "\x1b[43m", 0x67},
        {0x07, "\x1b[47m", 0x77},
        {0x1E, "\x1b[7m", 0x61},
        {0x61, "\x1b[7m", 0x16},
        {0x9E, "\x1b[7m", 0xE1},    // blink kept, intensity gone
        {0x07, "\x1b[1;7m", 0x70},  // the swap clears the intensity just set
        {0x07, "\x1b[7;1m", 0x78},
        {0x14, "\x1b[1;m", 0x1C},  // a final semicolon adds no code 0
        {0x14, "\x1b[;1m", 0x0F},  // an empty first field is code 0
        {0x07, "\x1b[38;5;200m", 0x87},
        {0x8F, "\x1b[30m", 0x88},              // intensity and blink stay
        {0x8F, "\x1b[22;25;27;39;49m", 0x8F},  // nothing turns them off but 0
    };
    for (const auto& c : cases) {
        platform::pc::console::state.text_attribute = static_cast<std::uint8_t>(c.from);
        feed(c.bytes);
        EXPECT_EQ(platform::pc::console::state.text_attribute, c.to) << std::hex << c.from << " " << c.bytes.substr(1);
    }
}

TEST_F(CommandsTest, ColourCodesMapToPcColourNumbers) {
    const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // black red green brown blue magenta cyan grey
    for (int i = 0; i < 8; ++i) {
        platform::pc::console::state.text_attribute = 0xF8;
        feed("\x1b[3" + std::to_string(i) + "m");
        EXPECT_EQ(platform::pc::console::state.text_attribute, 0xF8 | pc[i]) << "3" << i;
        platform::pc::console::state.text_attribute = 0x8F;
        feed("\x1b[4" + std::to_string(i) + "m");
        EXPECT_EQ(platform::pc::console::state.text_attribute, 0x8F | pc[i] << 4) << "4" << i;
    }
}

TEST_F(CommandsTest, RestoreReturnsToTheSavedCursorAsOftenAsAsked) {
    at(10, 5);
    feed(
        "\x1b[s"
        "drawn\n\x1b[20;3H"
        "\x1b[u"sv);
    EXPECT_EQ(canvas::state.cursor_x, 10);
    EXPECT_EQ(canvas::state.cursor_y, 5);
    feed("more\x1b[5;3H\x1b[u"sv);
    EXPECT_EQ(canvas::state.cursor_x, 10);
    EXPECT_EQ(canvas::state.cursor_y, 5);
}

TEST_F(CommandsTest, SavedRowKeepsItsLowEightBits) {
    at(33, 300);
    feed("\x1b[s\x1b[H\x1b[u"sv);
    EXPECT_EQ(canvas::state.cursor_x, 33);
    EXPECT_EQ(canvas::state.cursor_y, 300 - 256);
}

TEST_F(CommandsTest, RestoreWithoutSaveDrawsOutsideTheCanvas) {
    at(10, 5);
    feed("\x1b[uAB\x1b[K"sv);
    EXPECT_EQ(canvas::state.cursor_x, 2);
    EXPECT_EQ(canvas::state.cursor_y, 0);
    for (std::size_t i = 0; i < platform::pc::video::TEXT_MEMORY_BYTES; ++i)
        ASSERT_EQ(platform::pc::video::state.text_memory[i], 0) << i;
}

}  // namespace
