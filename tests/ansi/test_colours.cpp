// 24-bit colours drawn in two passes: counted, given palette registers,
// and stored with them; plain colours beside them keep theirs.
#include <gtest/gtest.h>

#include "tests/support/interpreter_fixture.h"

#include <string>
#include <string_view>

#include "ansi/colours.h"
#include "formats/slots.h"
#include "platform/pc/console.h"

namespace {

namespace colours = ansi::colours;
using formats::sink::Dac;

class ColoursTest : public InterpreterFixture {
protected:
    static void feed(std::string_view bytes) {
        at(1, 1);
        platform::pc::console::state.text_attribute = 0x07;
        ansi::parser::reset_parser();
        for (char c : bytes) ansi::parser::parse_byte(static_cast<std::uint8_t>(c));
    }
    // Both passes, as the loader runs them; false when the picture names no 24-bit colour.
    static bool draw(std::string_view bytes, bool ice) {
        colours::begin_counting(ice);
        feed(bytes);
        bool chosen = colours::choose();
        if (chosen) {
            std::memset(platform::pc::video::state.text_memory, 0, 320);
            colours::begin_mapping();
            feed(bytes);
        }
        colours::end();
        return chosen;
    }
    static Dac foreground(int column) { return colours::palette().colours[cell(column, 1) & 0x0F]; }
    static Dac background(int column, bool ice) {
        return colours::palette().colours[(cell(column, 1) >> 4) & (ice ? 0x0F : 0x07)];
    }
};

TEST_F(ColoursTest, EveryFormOfTheSequences) {
    struct Case {
        std::string_view bytes;
        Dac fg, bg;
    } cases[] = {
        {"\x1b[1;255;0;128tX", {63, 0, 32}, {0, 0, 0}},
        {"\x1b[0;16;32;64tX", {42, 42, 42}, {4, 8, 16}},
        {"\x1b[38;2;4;8;12mX", {1, 2, 3}, {0, 0, 0}},
        {"\x1b[48;2;252;252;0;1mX", {63, 63, 63}, {63, 63, 0}},  // fields after the colour still apply
        {"\x1b[1;255;0;128t\x1b[32mX", {0, 42, 0}, {0, 0, 0}},   // a plain colour takes its place again
        {"\x1b[1;255;0;128t\x1b[0mX", {42, 42, 42}, {0, 0, 0}},
        {"\x1b[1;255;0;128t\x1b[7mX", {0, 0, 0}, {63, 0, 32}},  // reverse swaps them
        {"\x1b[1;255;0;128t\x1b[1mX", {63, 0, 32}, {0, 0, 0}},  // intensity leaves a named colour
    };
    for (const auto& c : cases) {
        for (bool ice : {false, true}) {
            SCOPED_TRACE(std::string(c.bytes.substr(1)) + (ice ? " ice" : ""));
            ASSERT_TRUE(draw(c.bytes, ice));
            EXPECT_TRUE(formats::slots::exact());
            EXPECT_EQ(cell(1, 1) >> 8, 'X');
            EXPECT_EQ(foreground(1), c.fg);
            EXPECT_EQ(background(1, ice), c.bg);
        }
    }
}

TEST_F(ColoursTest, PlainPicturesAreDrawnOnceAsBefore) {
    EXPECT_FALSE(draw("\x1b[1;31mA\x1b[38;5;200mB", false));
    EXPECT_EQ(cell(1, 1) & 0xFF, 0x0C);
    EXPECT_EQ(cell(2, 1) & 0xFF, 0x8C);  // 38;5;200: 5 turns blink on, as before
}

TEST_F(ColoursTest, ManyColoursAndBlink) {
    // 40 greys as backgrounds with blink on: each drawn in one of slots 0-7, the nearest there.
    std::string bytes;
    for (int i = 0; i < 40; ++i)
        bytes += "\x1b[0;" + std::to_string(i * 6) + ";" + std::to_string(i * 6) + ";" + std::to_string(i * 6) + "t#";
    ASSERT_TRUE(draw(bytes, false));
    EXPECT_FALSE(formats::slots::exact());
    for (int i = 0; i < 40; ++i) {
        EXPECT_LT((cell(i + 1, 1) >> 4) & 0x0F, 8);
        Dac bg = background(i + 1, false);
        int wanted = i * 6 >> 2;
        EXPECT_LE(std::abs(bg.red - wanted), 6) << i;
    }
    // The blink bit of the attribute stays.
    ASSERT_TRUE(draw("\x1b[5m\x1b[1;0;255;0tB", false));
    EXPECT_EQ(cell(1, 1) & 0x80, 0x80);
    EXPECT_EQ(foreground(1), (Dac{0, 63, 0}));
}

}  // namespace
