// Palette slots for 24-bit colours, and the choice of reader by SAUCE
// type, extension and header.
#include <gtest/gtest.h>

#include <string>

#include "formats/dispatch.h"
#include "formats/slots.h"
#include "tests/formats/recorder.h"

namespace {

namespace slots = formats::slots;
namespace dispatch = formats::dispatch;
using dispatch::Format;
using formats::sink::Dac;

TEST(Slots, ColoursThatFitAreExactAndDefaultsKeepTheirRegisters) {
    slots::reset();
    slots::count({42, 42, 42}, false, 10);  // the default light grey
    slots::count({63, 63, 21}, false, 3);   // the default yellow
    slots::count({10, 20, 30}, false, 5);
    slots::count({1, 2, 3}, true, 5);
    slots::choose(false);
    EXPECT_TRUE(slots::exact());
    EXPECT_EQ(slots::slot({0, 0, 0}, true), 0);
    EXPECT_EQ(slots::slot({42, 42, 42}, false), 7);
    EXPECT_EQ(slots::slot({63, 63, 21}, false), 14);
    for (Dac c : {Dac{10, 20, 30}, Dac{1, 2, 3}}) EXPECT_EQ(slots::palette().colours[slots::slot(c, false)], c);
    EXPECT_LT(slots::slot({1, 2, 3}, true), 8);  // with blink on, a background lives in slots 0-7
    EXPECT_EQ(slots::palette().colours[9], slots::DEFAULT_PALETTE.colours[9]);  // unused registers as they were
}

TEST(Slots, SixteenColoursFitSeventeenDoNot) {
    for (int n : {15, 16}) {  // black is always one of them
        slots::reset();
        for (int i = 1; i <= n; ++i) slots::count({static_cast<std::uint8_t>(i * 3), 0, 5}, false);
        slots::choose(true);
        EXPECT_EQ(slots::exact(), n == 15) << n;
        EXPECT_EQ(slots::palette().colours[0], (Dac{0, 0, 0}));
    }
    // With blink on, nine backgrounds do not fit the eight low registers.
    slots::reset();
    for (int i = 1; i <= 8; ++i) slots::count({static_cast<std::uint8_t>(i * 7), 9, 9}, true);
    slots::choose(false);
    EXPECT_FALSE(slots::exact());
    for (int i = 1; i <= 8; ++i) EXPECT_LT(slots::slot({static_cast<std::uint8_t>(i * 7), 9, 9}, true), 8);
}

TEST(Slots, ManyColoursGetTheNearestOfAChosenSixteen) {
    slots::reset();
    // Four clusters of colours: each cluster gets registers near it.
    const Dac centres[4] = {{60, 5, 5}, {5, 60, 5}, {5, 5, 60}, {60, 60, 60}};
    for (const Dac& c : centres)
        for (int i = 0; i < 50; ++i)
            slots::count({static_cast<std::uint8_t>(c.red - (c.red > 30 ? i % 5 : -(i % 5))),
                          static_cast<std::uint8_t>(c.green - (c.green > 30 ? i / 5 % 5 : -(i / 5 % 5))), c.blue},
                         false, 1);
    slots::choose(true);
    EXPECT_FALSE(slots::exact());
    EXPECT_EQ(slots::distinct(), 101);  // 25 in each cluster, and black
    for (const Dac& c : centres) {
        Dac drawn = slots::palette().colours[slots::slot(c, false)];
        EXPECT_LE(std::abs(drawn.red - c.red) + std::abs(drawn.green - c.green) + std::abs(drawn.blue - c.blue), 6);
    }
    // A colour never counted still gets the nearest register.
    Dac drawn = slots::palette().colours[slots::slot({0, 0, 1}, false)];
    EXPECT_EQ(drawn, (Dac{0, 0, 0}));
}

TEST(Dispatch, SauceFirstThenExtensionThenAnsi) {
    const std::string xbin("XBIN\x1A\x01\x00\x01\x00\x10\x00", 11);
    const std::string tundra("\x18TUNDRA24", 9);
    const std::string ice_draw(
        "\x04"
        "1.4\0\0\0\0\x4F\0\0\0",
        12);
    const std::string text = "Hello, world";
    auto sauce = [](std::uint8_t data_type, std::uint8_t file_type) {
        return dispatch::Described{true, data_type, file_type, 0};
    };
    struct Case {
        dispatch::Described sauce;
        const char* name;
        const std::string& first;
        Format expected;
    };
    const Case cases[] = {
        {{}, "PIC.ANS", text, Format::ANSI},
        {{}, "PIC.XB", xbin, Format::XBIN},
        {{}, "pic.xb", xbin, Format::XBIN},
        {{}, "PIC.XB", text, Format::ANSI},  // not an XBin after all
        {{}, "PIC.BIN", text, Format::BINARY_TEXT},
        {{}, "PIC.ADF", text, Format::ARTWORX},
        {{}, "PIC.IDF", ice_draw, Format::ICE_DRAW},
        {{}, "PIC.IDF", text, Format::ANSI},
        {{}, "PIC.TND", tundra, Format::TUNDRA},
        {{}, "PIC.PCB", text, Format::PCBOARD},
        {{}, "PIC.AVT", text, Format::AVATAR},
        {{}, "BIN", text, Format::ANSI},
        {sauce(5, 80), "PIC.ANS", text, Format::BINARY_TEXT},
        {sauce(6, 0), "PIC.ANS", xbin, Format::XBIN},
        {sauce(1, 4), "PIC.ANS", text, Format::PCBOARD},
        {sauce(1, 5), "PIC.TXT", text, Format::AVATAR},
        {sauce(1, 8), "PIC.ANS", tundra, Format::TUNDRA},
        {sauce(1, 1), "PIC.ANS", xbin, Format::ANSI},
        {sauce(1, 1), "PIC.BIN", text, Format::BINARY_TEXT},  // a plain character type leaves it to the name
        {sauce(1, 3), "PIC.RIP", text, Format::ANSI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dispatch::identify(c.sauce, c.name, reinterpret_cast<const std::uint8_t*>(c.first.data()),
                                     static_cast<std::uint32_t>(c.first.size())),
                  c.expected);
    }
}

TEST(Dispatch, SauceGivesTheWidth) {
    EXPECT_EQ(dispatch::sauce_columns({true, 5, 80, 0}, Format::BINARY_TEXT), 160u);
    EXPECT_EQ(dispatch::sauce_columns({true, 5, 0, 0}, Format::BINARY_TEXT), 0u);  // the reader's 160
    EXPECT_EQ(dispatch::sauce_columns({true, 1, 1, 132}, Format::BINARY_TEXT), 0u);
    EXPECT_EQ(dispatch::sauce_columns({true, 1, 8, 132}, Format::TUNDRA), 132u);
    EXPECT_EQ(dispatch::sauce_columns({}, Format::TUNDRA), 0u);

    // Through read: a BinaryText of file type 2 is 4 columns wide.
    std::string bytes(16, 'x');
    ASSERT_TRUE(dispatch::read(Format::BINARY_TEXT, {true, 5, 2, 0}, recorder::source_of(bytes), recorder::SINK));
    EXPECT_EQ(recorder::recorded.columns, 4);
    EXPECT_EQ(recorder::recorded.rows, 2u);
    EXPECT_FALSE(dispatch::read(Format::ANSI, {}, recorder::source_of(bytes), recorder::SINK));
    EXPECT_FALSE(dispatch::read(Format::XBIN, {}, recorder::source_of(bytes), recorder::SINK));
}

}  // namespace
