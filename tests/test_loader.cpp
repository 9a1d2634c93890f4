// The picture loader over real files: line ends, form feeds, the end-of-file
// mark, chunks of at most 255 bytes, the row limit, and files that fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/video.h"
#include "shell/session.h"
#include "tests/support/harness.h"
#include "viewer/loader.h"

namespace {

using namespace platform;
using namespace std::string_literals;
using namespace std::string_view_literals;
namespace canvas = ansi::canvas;

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(tree_.root());
        fresh();
    }
    void TearDown() override { std::filesystem::current_path(home_); }
    // Power-on state for one case.
    static void fresh() {
        dos::reset();
        dos::start_in_host_directory();
        video::reset();
        console::reset();
        canvas::reset();
        canvas::canvas_init();
        ansi::parser::reset();
        ansi::commands::reset();
        shell::session::reset();
        viewer::loader::reset();
        std::memset(video::state.text_memory, 0, video::TEXT_MEMORY_BYTES);
    }

    void load(std::string_view bytes, std::string_view name = "PIC.ANS") {
        tree_.write(name, bytes);
        shell::session::state.selected_name.assign(name);
        viewer::loader::load_picture();
    }
    static int cell(int column, int row) {
        std::size_t at = static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
        return video::state.text_memory[at] << 8 | video::state.text_memory[at + 1];
    }
    // Row r's characters through its last stored cell, an empty cell as '.'.
    static std::string row(int r) {
        std::string out;
        int last = 80;
        while (last > 0 && cell(last, r) == 0) --last;
        for (int c = 1; c <= last; ++c) out += cell(c, r) == 0 ? '.' : static_cast<char>(cell(c, r) >> 8);
        return out;
    }
    static int stored_cells() {
        int n = 0;
        for (std::size_t i = 0; i < video::TEXT_MEMORY_BYTES; i += 2)
            if (video::state.text_memory[i] != 0 || video::state.text_memory[i + 1] != 0) ++n;
        return n;
    }
    static int highest() { return canvas::state.highest_row; }

    harness::TempTree tree_;
    std::filesystem::path home_;
};

TEST_F(LoaderTest, LineEndsAsTheLoaderAndTheWriterPerformThem) {
    struct Case {
        std::string_view bytes;
        std::string_view row1, row2, row3;
        int highest;
    } cases[] = {
        {"AB\r\nEF"sv, "AB", "EF", "", 2},
        {"AB\nEF"sv, "AB", "..EF", "", 2},       // lone LF: the writer's line feed keeps the column
        {"AB\rEF"sv, "AB", "EF", "", 2},         // lone CR is a line end
        {"AB\r\n\r\nEF"sv, "AB", "", "EF", 3},   // the empty line's CR LF reach the writer
        {"AB\r\n"sv, "AB", "", "", 1},           // the loader's own move does not count
        {"AB\r\n\r\n"sv, "AB", "", "", 3},
        {"\r\nAB"sv, "", "AB", "", 2},           // a leading line end goes to the writer
        {"A\x0c" "B\x0c\r\n\x0c" "C"sv, "AB", "C", "", 2},  // form feeds vanish
        {"AB\n\rEF"sv, "AB", "", "EF", 3},       // LF drawn, then CR as a line end
    };
    for (const auto& c : cases) {
        fresh();
        load(c.bytes);
        EXPECT_EQ(row(1), c.row1) << c.bytes;
        EXPECT_EQ(row(2), c.row2) << c.bytes;
        EXPECT_EQ(row(3), c.row3) << c.bytes;
        EXPECT_EQ(highest(), c.highest) << c.bytes;
        EXPECT_EQ(dos::pending_io_error(), 0) << c.bytes;
    }
}

TEST_F(LoaderTest, TheEmptyLineResetsTheBackgroundThroughTheWriter) {
    load("\x1b[1;44mAB\r\n\r\nEF"sv);
    EXPECT_EQ(cell(1, 1), 'A' << 8 | 0x1F);
    EXPECT_EQ(cell(1, 3), 'E' << 8 | 0x0F);
    EXPECT_EQ(console::state.text_attribute, 0x0F);  // what the picture leaves for the next clear
}

TEST_F(LoaderTest, TheFirstEndOfFileMarkEndsThePicture) {
    std::string sauce = "SAUCE00" + std::string(121, 'S');
    load("AB\r\nEF\x1a"s + sauce);
    EXPECT_EQ(row(1), "AB");
    EXPECT_EQ(row(2), "EF");
    EXPECT_EQ(highest(), 2);
    EXPECT_EQ(stored_cells(), 4);
}

TEST_F(LoaderTest, EmptyAndMarkOnlyFilesDrawNothing) {
    for (auto bytes : {""sv, "\x1a"sv, "\x1a" "ABC"sv}) {
        fresh();
        console::state.text_attribute = 0x4F;
        load(bytes);
        EXPECT_EQ(highest(), 0) << bytes.size();
        EXPECT_EQ(stored_cells(), 0) << bytes.size();
        EXPECT_EQ(console::state.text_attribute, 0x07) << bytes.size();
        EXPECT_EQ(canvas::state.cursor_x, 1);
        EXPECT_EQ(canvas::state.cursor_y, 1);
    }
}

TEST_F(LoaderTest, AFileThatCannotBeOpenedDrawsNothingAndLeavesNoError) {
    console::state.text_attribute = 0x4F;
    shell::session::state.selected_name.assign("NOPE.ANS");
    viewer::loader::load_picture();
    EXPECT_EQ(highest(), 0);
    EXPECT_EQ(stored_cells(), 0);
    EXPECT_EQ(console::state.text_attribute, 0x07);
    EXPECT_EQ(dos::pending_io_error(), 0);
}

TEST_F(LoaderTest, AChunkKeepsItsFirst255BytesAndTheLineEndStillCounts) {
    load(std::string(300, 'x') + "\r\nZ");
    // 255 = three full rows and 15 cells of the fourth; the other 45 are dropped.
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(row(r), std::string(80, 'x')) << r;
    EXPECT_EQ(row(4), std::string(15, 'x'));
    EXPECT_EQ(row(5), "Z");
    EXPECT_EQ(highest(), 5);
}

TEST_F(LoaderTest, ChunksEndAfterABlankOrAnM) {
    // Each chunk is cut right after "m" or a blank, so a sequence split over
    // chunks and over a line end still completes.
    load("\x1b[1;3\r\n1mX Y\x1b[0;3"sv "4mZ"sv);
    EXPECT_EQ(cell(1, 2), 'X' << 8 | 0x0C);
    EXPECT_EQ(cell(3, 2), 'Y' << 8 | 0x0C);
    EXPECT_EQ(cell(4, 2), 'Z' << 8 | 0x01);
    EXPECT_EQ(row(1), "");
}

TEST_F(LoaderTest, AFileOfNormalLinesStopsAtRow255) {
    std::string file;
    std::string line205;
    for (int i = 1; i <= 300; ++i) {
        std::string line = "L" + std::to_string(i) + "xy more text, to fill the row well past its sixty-fourth cell.";
        if (i == 205) line205 = line;
        file += line + "\r\n";
    }
    ASSERT_GT(line205.size(), 64u);
    load(file);
    EXPECT_EQ(highest(), 255);
    // Row 255 got only its first chunk, "L255xy ", and nothing after it.
    EXPECT_EQ(canvas::state.cursor_y, 255);
    EXPECT_EQ(canvas::state.cursor_x, 8);
    EXPECT_EQ(row(204), "L204xy more text, to fill the row well past its sixty-fourth cell.");
    // Of row 205 only the first 64 cells fit.
    EXPECT_EQ(video::state.text_memory[32766], static_cast<std::uint8_t>(line205[63]));
    for (auto r : video::state.crtc) EXPECT_EQ(r, 0);
}

TEST_F(LoaderTest, EachPictureStartsInGroundWithNoSavedCursor) {
    load("AB\x1b[5;5H\x1b[s\x1b[1;3"sv, "ONE.ANS");
    EXPECT_EQ(ansi::parser::state.parser_state, ansi::parser::CONTROL_SEQUENCE);
    std::memset(video::state.text_memory, 0, video::TEXT_MEMORY_BYTES);
    load("1mCD\x1b[uE"sv, "TWO.ANS");
    EXPECT_EQ(row(1), "1mCD");  // not the end of the other picture's sequence
    EXPECT_EQ(cell(1, 1), '1' << 8 | 0x07);
    EXPECT_EQ(stored_cells(), 4);  // E went to column 0, row 0: outside the canvas
    EXPECT_EQ(canvas::state.cursor_y, 0);
}

}  // namespace
