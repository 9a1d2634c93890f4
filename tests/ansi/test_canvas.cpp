// The canvas writer: glyphs, the wrap at column 80, the control characters
// BEL, BS, LF, VT and CR, highest_row, and the cells outside the canvas.
#include <gtest/gtest.h>

#include "tests/support/interpreter_fixture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ansi/canvas.h"
#include "platform/headless/headless.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "tests/support/harness.h"

namespace {

using namespace platform;
namespace canvas = ansi::canvas;

class CanvasTest : public InterpreterFixture {
protected:
    static void write(std::string_view bytes) {
        for (char c : bytes) canvas::write_byte(static_cast<std::uint8_t>(c));
    }
    static int cursor_x() { return canvas::state.cursor_x; }
    static int cursor_y() { return canvas::state.cursor_y; }
    static int highest() { return canvas::state.highest_row; }
};

TEST_F(CanvasTest, GlyphsTakeTheAttributeAndWrapAfterColumnEighty) {
    platform::pc::console::state.text_attribute = 0x1E;
    at(80, 3);
    write("Z");
    EXPECT_EQ(cell(80, 3), 0x5A1E);
    EXPECT_EQ(cursor_x(), 1);
    EXPECT_EQ(cursor_y(), 4);
    EXPECT_EQ(highest(), 4);  // the new row counts before anything is stored in it
    EXPECT_EQ(cell(1, 4), 0);
}

TEST_F(CanvasTest, EveryByteButTheFiveControlsIsAGlyph) {
    platform::pc::console::state.text_attribute = 0x4F;
    at(1, 1);
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != 0x07 && b != 0x08 && b != 0x0A && b != 0x0B && b != 0x0D) all += static_cast<char>(b);
    write(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        int column = static_cast<int>(i % 80) + 1, row = static_cast<int>(i / 80) + 1;
        ASSERT_EQ(cell(column, row), static_cast<std::uint8_t>(all[i]) << 8 | 0x4F) << "byte " << i;
    }
    EXPECT_EQ(cursor_y(), static_cast<int>(all.size() / 80) + 1);
}

TEST_F(CanvasTest, CarriageReturnAfterAFullRowStaysOnTheNextRow) {
    at(1, 1);
    write(std::string(80, 'x') + "\r");
    EXPECT_EQ(cursor_x(), 1);
    EXPECT_EQ(cursor_y(), 2);
    EXPECT_EQ(highest(), 2);
}

TEST_F(CanvasTest, BackspaceStepsBackOverRowStartsAndBlanksTheCell) {
    struct Case {
        int column, row;        // before
        int to_column, to_row;  // after
        bool blanked;
    } cases[] = {
        {1, 1, 1, 1, false},  // top left: nothing happens, nothing stored
        {1, 5, 80, 4, true},
        {10, 7, 9, 7, true},
    };
    for (const auto& c : cases) {
        SetUp();
        platform::pc::console::state.text_attribute = 0x2A;
        at(c.column, c.row);
        write("\b");
        EXPECT_EQ(cursor_x(), c.to_column) << c.column << "," << c.row;
        EXPECT_EQ(cursor_y(), c.to_row) << c.column << "," << c.row;
        EXPECT_EQ(cell(c.to_column, c.to_row), c.blanked ? 0x202A : 0) << c.column << "," << c.row;
    }
}

TEST_F(CanvasTest, LineFeedAndCarriageReturnBlackenOnlyTheBackground) {
    struct Case {
        const char* bytes;
        int attribute, to_attribute, to_column, to_row;
    } cases[] = {
        {"\n", 0x1F, 0x0F, 37, 3},                            // LF keeps the column
        {"\n", 0x9C, 0x8C, 37, 3}, {"\r", 0x1F, 0x0F, 1, 2},  // CR keeps the row
        {"\r", 0x9C, 0x8C, 1, 2},  {"\v", 0x9C, 0x9C, 1, 1},  // VT: top left of the canvas, colours kept
    };
    for (const auto& c : cases) {
        SetUp();
        platform::pc::console::state.text_attribute = static_cast<std::uint8_t>(c.attribute);
        at(37, 2);
        write(c.bytes);
        EXPECT_EQ(platform::pc::console::state.text_attribute, c.to_attribute) << int(c.bytes[0]);
        EXPECT_EQ(cursor_x(), c.to_column) << int(c.bytes[0]);
        EXPECT_EQ(cursor_y(), c.to_row) << int(c.bytes[0]);
        for (std::size_t i = 0; i < platform::pc::video::TEXT_MEMORY_BYTES; ++i)
            ASSERT_EQ(platform::pc::video::state.text_memory[i], 0) << "control stored something at " << i;
    }
}

TEST_F(CanvasTest, VerticalTabIgnoresTheScreenAndLeavesHighestRow) {
    at(12, 140);
    write("\n");  // counts row 141
    write("\v");
    EXPECT_EQ(cursor_x(), 1);
    EXPECT_EQ(cursor_y(), 1);
    EXPECT_EQ(highest(), 141);
}

TEST_F(CanvasTest, BellBeepsFor75MillisecondsAndStillCountsTheRow) {
    std::FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    {
        headless::HeadlessDisplay display(trace);
        platform::pc::machine::power_on(&display);
        canvas::canvas_init();
        std::memset(platform::pc::video::state.text_memory, 0, platform::pc::video::TEXT_MEMORY_BYTES);
        platform::pc::console::state.text_attribute = 0x07;
        // As after a loader line end: the cursor is a row below highest_row.
        canvas::state.highest_row = 4;
        at(6, 5);
        std::int64_t before = platform::pc::machine::elapsed_ns();
        write("\a");
        EXPECT_GE(platform::pc::machine::elapsed_ns() - before, 75'000'000);
        EXPECT_EQ(cursor_x(), 6);
        EXPECT_EQ(cursor_y(), 5);
        EXPECT_EQ(highest(), 5);
        for (std::size_t i = 0; i < platform::pc::video::TEXT_MEMORY_BYTES; ++i)
            ASSERT_EQ(platform::pc::video::state.text_memory[i], 0) << i;
        platform::pc::machine::reset();
    }
    std::string text = harness::read_trace(trace);
    std::fclose(trace);
    EXPECT_EQ(harness::events(text), (std::vector<std::string>{"tone 2000", "silence"}));
}

TEST_F(CanvasTest, RowsPastTheCanvasAreCountedButNotStored) {
    platform::pc::console::state.text_attribute = 0x1F;
    at(1, 204);
    write(std::string(80 * 3, 'q'));  // rows 204, 205 and 206
    EXPECT_EQ(cell(80, 204), 0x711F);
    // Row 205 holds only 64 cells, the last at the end of the window.
    EXPECT_EQ(platform::pc::video::state.text_memory[32766], 'q');
    EXPECT_EQ(platform::pc::video::state.text_memory[32767], 0x1F);
    EXPECT_EQ(cursor_x(), 1);
    EXPECT_EQ(cursor_y(), 207);
    EXPECT_EQ(highest(), 207);
    // Nothing beyond the window: the CRTC registers stored after the text
    // memory are untouched and the mode is as before.
    const platform::pc::video::VideoState power_on{};
    for (std::size_t r = 0; r < sizeof power_on.crtc; ++r)
        EXPECT_EQ(platform::pc::video::state.crtc[r], power_on.crtc[r]);
    EXPECT_EQ(platform::pc::video::state.mode, 3);
}

TEST_F(CanvasTest, RowZeroAndColumnZeroAreOutsideTheCanvas) {
    at(0, 0);
    write("AB");
    EXPECT_EQ(cursor_x(), 2);
    at(0, 3);
    write("C");
    EXPECT_EQ(cursor_x(), 1);
    for (std::size_t i = 0; i < platform::pc::video::TEXT_MEMORY_BYTES; ++i)
        ASSERT_EQ(platform::pc::video::state.text_memory[i], 0) << i;
}

}  // namespace
