// The escape-sequence parser: which bytes draw, which open, continue or
// abandon a control sequence, TAB, the parameter text and its fields.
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

class ParserTest : public InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        canvas::set_cursor(1, 1);
    }
    // In chunks of at most 255 bytes, as the loader hands them on.
    static void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            auto n = std::min<std::size_t>(bytes.size(), parser::CHUNK_MAX);
            parser::feed_chunk(parser::Chunk(bytes.substr(0, n)));
            bytes.remove_prefix(n);
        }
    }
    // The characters stored in row 1 up to the first empty cell.
    static std::string row_one() {
        std::string out;
        for (int c = 0; c < 80 && platform::pc::video::state.text_memory[c * 2] != 0; ++c)
            out += static_cast<char>(platform::pc::video::state.text_memory[c * 2]);
        return out;
    }
};

TEST_F(ParserTest, WhatDrawsAndWhatASequenceConsumes) {
    struct Case {
        std::string_view bytes;
        std::string_view drawn;
        int attribute;
    } cases[] = {
        {"\x1b[1;31m"sv, "", 0x0C},
        {"\x1b"
         "A"sv,
         "", 0x07},                           // ESC and the byte after it are dropped
        {"\x1b\x1b[5m"sv, "[5m", 0x07},       // the second ESC is that byte
        {"\x1b[31\x1b[44m"sv, "[44m", 0x07},  // ESC abandons and opens nothing
        {"\x1b[?7h"sv, "", 0x07},             // ? skipped, h abandons
        {"\x1b[?1m"sv, "", 0x0F},             // ? skipped, the sequence goes on
        {"a\x1b[5mb"sv, "ab", 0x87},
        {"\x1b[1;3"sv, "", 0x07},  // unfinished: nothing yet
    };
    for (const auto& c : cases) {
        SetUp();
        feed(c.bytes);
        EXPECT_EQ(row_one(), c.drawn) << c.bytes;
        EXPECT_EQ(platform::pc::console::state.text_attribute, c.attribute) << c.bytes;
    }
}

TEST_F(ParserTest, BytesThatCannotContinueASequenceAbandonItAndAreDropped) {
    // Controls, blank and 20h-2Fh, : < = >, letters that are not final
    // bytes (case counts), and everything from 7Fh up.
    const std::uint8_t enders[] = {0x00, 0x07, 0x08, 0x0A, 0x0D, 0x1A, 0x20, 0x2F, 0x3A, 0x3C, 0x3D,
                                   0x3E, 'h',  'F',  'M',  'S',  'U',  'a',  0x7F, 0x80, 0xFF};
    for (std::uint8_t b : enders) {
        SetUp();
        feed("\x1b[1"sv);
        parser::parse_byte(b);
        EXPECT_EQ(parser::state.parser_state, parser::GROUND) << int(b);
        EXPECT_TRUE(parser::state.parameter_text.empty()) << int(b);
        feed("m"sv);  // now a plain glyph, not the end of ESC[1m
        EXPECT_EQ(row_one(), "m") << int(b);
        EXPECT_EQ(platform::pc::console::state.text_attribute, 0x07) << int(b);
        EXPECT_EQ(canvas::state.cursor_y, 1) << int(b);
    }
}

TEST_F(ParserTest, ASequenceRunsOnAcrossChunks) {
    parser::feed_chunk(parser::Chunk("A\x1b"sv));
    parser::feed_chunk(parser::Chunk(""sv));
    parser::feed_chunk(parser::Chunk("[1;3"sv));
    EXPECT_EQ(parser::state.parser_state, parser::CONTROL_SEQUENCE);
    EXPECT_EQ(parser::state.parameter_text.view(), "1;3");
    parser::feed_chunk(parser::Chunk("6mB"sv));
    EXPECT_EQ(row_one(), "AB");
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x0B);
    EXPECT_EQ(platform::pc::video::state.text_memory[3], 0x0B);  // B in bright cyan
}

TEST_F(ParserTest, TabGoesToTheNextMultipleOfEightAndStopsAtEighty) {
    struct Case {
        int column, to_column;
    } cases[] = {{1, 8}, {7, 8}, {8, 16}, {15, 16}, {72, 80}, {79, 80}, {80, 80}};
    for (const auto& c : cases) {
        SetUp();
        canvas::state.highest_row = 2;
        canvas::set_cursor(static_cast<std::uint8_t>(c.column), 9);
        feed("\t"sv);
        EXPECT_EQ(canvas::state.cursor_x, c.to_column) << c.column;
        EXPECT_EQ(canvas::state.cursor_y, 9) << c.column;
        EXPECT_EQ(canvas::state.highest_row, 2) << c.column;
    }
    for (std::size_t i = 0; i < platform::pc::video::TEXT_MEMORY_BYTES; ++i)
        ASSERT_EQ(platform::pc::video::state.text_memory[i], 0) << i;
}

TEST_F(ParserTest, TabBelowRow255KeepsItsRow) {
    canvas::state.cursor_x = 3;
    canvas::state.cursor_y = 300;
    feed("\t"sv);
    EXPECT_EQ(canvas::state.cursor_x, 8);
    EXPECT_EQ(canvas::state.cursor_y, 300);
}

TEST_F(ParserTest, NextParameterTakesOneFieldAtATime) {
    struct Case {
        std::string_view text;
        int value;
        std::string_view rest;
    } cases[] = {
        {"12;3", 12, "3"},
        {"3", 3, ""},
        {"", 0, ""},
        {";5", 0, "5"},
        {"5;", 5, ""},
        {"007", 7, ""},
        {";;", 0, ";"},
        {"32767", 32767, ""},
        {"32768;2", 32767, "2"},
        {"99999999999999999999", 32767, ""},
    };
    for (const auto& c : cases) {
        parser::state.parameter_text.assign(c.text);
        EXPECT_EQ(parser::next_parameter(), c.value) << c.text;
        EXPECT_EQ(parser::state.parameter_text.view(), c.rest) << c.text;
    }
}

TEST_F(ParserTest, ParameterTextKeepsItsFirst255Characters) {
    // 127 fields "0;" and a "1" fill the text; ";5" after them is dropped,
    // so blink stays off while the kept code 1 applies.
    std::string sequence = "\x1b[";
    for (int i = 0; i < 127; ++i) sequence += "0;";
    sequence += "1;5";
    feed(sequence);
    EXPECT_EQ(parser::state.parameter_text.size(), 255u);
    EXPECT_EQ(parser::state.parameter_text[254], '1');
    feed("m"sv);
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x0F);
    EXPECT_EQ(parser::state.parser_state, parser::GROUND);
}

TEST_F(ParserTest, EveryCommandEndsInGroundWithAnEmptyText) {
    for (char final_byte : std::string_view("HfABCDJKmsu")) {
        SetUp();
        feed("\x1b[1;2;3"sv);
        parser::parse_byte(static_cast<std::uint8_t>(final_byte));
        EXPECT_EQ(parser::state.parser_state, parser::GROUND) << final_byte;
        EXPECT_TRUE(parser::state.parameter_text.empty()) << final_byte;
    }
}

}  // namespace
