// The picture loader over real files: line ends, form feeds, the end-of-file
// mark, chunks of at most 255 bytes, the row limit, and files that fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "shell/power_on.h"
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
    // Power-on state for one case, on the seed's canvas: these cases read
    // what the picture left in text memory.
    static void fresh() {
        shell::power_on(nullptr);
        services::picture::set_seed_canvas(true);
        dos::start_in_host_directory();
        canvas::canvas_init();
        std::memset(platform::pc::video::state.text_memory, 0, platform::pc::video::TEXT_MEMORY_BYTES);
    }

    void load(std::string_view bytes, std::string_view name = "PIC.ANS") {
        tree_.write(name, bytes);
        viewer::loader::load_picture(name);
    }
    static int cell(int column, int row) { return harness::memory_cell(column, row); }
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
        for (std::size_t i = 0; i < platform::pc::video::TEXT_MEMORY_BYTES; i += 2)
            if (platform::pc::video::state.text_memory[i] != 0 || platform::pc::video::state.text_memory[i + 1] != 0)
                ++n;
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
        {"AB\nEF"sv, "AB", "..EF", "", 2},      // lone LF: the writer's line feed keeps the column
        {"AB\rEF"sv, "AB", "EF", "", 2},        // lone CR is a line end
        {"AB\r\n\r\nEF"sv, "AB", "", "EF", 3},  // the empty line's CR LF reach the writer
        {"AB\r\n"sv, "AB", "", "", 1},          // the loader's own move does not count
        {"AB\r\n\r\n"sv, "AB", "", "", 3},
        {"\r\nAB"sv, "", "AB", "", 2},  // a leading line end goes to the writer
        {"A\x0c"
         "B\x0c\r\n\x0c"
         "C"sv,
         "AB", "C", "", 2},                 // form feeds vanish
        {"AB\n\rEF"sv, "AB", "", "EF", 3},  // LF drawn, then CR as a line end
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
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x0F);  // what the picture leaves for the next clear
}

// A SAUCE record none of whose text bytes is a blank, an "m" or a line end,
// so that whatever of it is drawn shows; `comment_lines` at offset 104.
std::string sauce_record(std::uint8_t comment_lines, std::string_view id = "SAUCE") {
    harness::SauceFields f;
    f.identifier = id;
    f.comment_lines = comment_lines;
    f.pad = 'S';
    return harness::sauce_record(f);
}
using harness::comment_block;

TEST_F(LoaderTest, TheFirstEndOfFileMarkEndsThePicture) {
    load("AB\r\nEF\x1a"s + sauce_record(0));
    EXPECT_EQ(row(1), "AB");
    EXPECT_EQ(row(2), "EF");
    EXPECT_EQ(highest(), 2);
    EXPECT_EQ(stored_cells(), 4);
}

// The picture ends where its SAUCE record, or the record's comment block,
// begins, an end-of-file mark or not; anything that is not quite a record
// is drawn as picture bytes.
TEST_F(LoaderTest, ASauceRecordAtTheEndIsNotDrawn) {
    const std::string record = sauce_record(0);
    const std::string lower = sauce_record(0, "sauce");
    struct Case {
        std::string bytes;
        std::string row1, row2;
        int highest;
        int cells;
        const char* why;
    } cases[] = {
        {"AB\r\nEF" + record, "AB", "EF", 2, 4, "record without an end-of-file mark"},
        {"AB\r\nEF\x1a" + record, "AB", "EF", 2, 4, "record after an end-of-file mark"},
        {"AB\r\nEF" + comment_block(2) + sauce_record(2), "AB", "EF", 2, 4, "comment block of 2 lines"},
        {"AB\r\nEF\x1a" + comment_block(1) + sauce_record(1), "AB", "EF", 2, 4, "mark, comment block"},
        {"AB" + comment_block(2, "COMNX") + sauce_record(2), "ABCOMNX" + std::string(73, 'C'), std::string(55, 'C'), 2,
         135, "no COMNT where the count says: only the record is cut"},
        {"AB\r\nEF" + comment_block(2) + sauce_record(3), "AB", "EFCOMNT" + std::string(73, 'C'), 3, 137,
         "a count claiming lines the file does not hold"},
        {"A" + comment_block(200).substr(0, 40) + sauce_record(200), "ACOMNT" + std::string(35, 'C'), "", 1, 41,
         "a count beyond the start of the file"},
        {"AB" + lower, "AB" + lower.substr(0, 78), lower.substr(78), 2, 130, "lower case: not a record"},
        {"AB" + record + "Z", "AB" + record.substr(0, 78), record.substr(78) + "Z", 2, 131,
         "one byte off the end: not a record"},
        {record, record.substr(0, 80), record.substr(80), 2, 128, "exactly 128 bytes: the picture is the record"},
        {"A" + record, "A", "", 1, 1, "129 bytes"},
        {"AB\r\nE\x0c" + comment_block(1) + sauce_record(1), "AB", "E", 2, 3, "a form feed before the block"},
    };
    for (const auto& c : cases) {
        fresh();
        load(c.bytes);
        EXPECT_EQ(row(1), c.row1) << c.why;
        EXPECT_EQ(row(2), c.row2) << c.why;
        EXPECT_EQ(highest(), c.highest) << c.why;
        EXPECT_EQ(stored_cells(), c.cells) << c.why;
        EXPECT_EQ(dos::pending_io_error(), 0) << c.why;
    }
}

// The loading rules a byte at a time, as plainly as they read: read_char,
// then at_line_end after every byte. The loader takes the bytes a buffer at a
// time and must come to the same canvas.
void load_byte_by_byte(std::string_view name) {
    auto stream = std::make_unique<dos::TextStream>();
    auto& c = canvas::state;
    dos::open_text(*stream, name);
    platform::pc::console::set_foreground(7);
    platform::pc::console::set_background(0);
    c.highest_row = 0;
    canvas::set_cursor(1, 1);
    ansi::parser::reset_parser();
    ansi::commands::reset();
    while (!dos::at_end(*stream) && c.highest_row < viewer::loader::PICTURE_ROW_LIMIT) {
        ansi::parser::Chunk chunk;
        for (;;) {
            std::uint8_t b = dos::read_char(*stream);
            if (b != 0x0C) chunk.push(static_cast<char>(b));
            if (dos::at_line_end(*stream) || b == ' ' || b == 'm') break;
        }
        ansi::parser::feed_chunk(chunk);
        if (dos::at_line_end(*stream) && !dos::at_end(*stream)) {
            dos::skip_line(*stream);
            ++c.cursor_y;
            c.cursor_x = 1;
        }
    }
    dos::close_text(*stream);
    (void)dos::take_pending_error();
}

struct Outcome {
    std::vector<std::uint8_t> memory;
    int x, y, highest, attribute, parser_state;
    bool operator==(const Outcome&) const = default;
};
Outcome outcome() {
    return {std::vector<std::uint8_t>(platform::pc::video::state.text_memory,
                                      platform::pc::video::state.text_memory + platform::pc::video::TEXT_MEMORY_BYTES),
            canvas::state.cursor_x,
            static_cast<int>(canvas::state.cursor_y),
            static_cast<int>(canvas::state.highest_row),
            platform::pc::console::state.text_attribute,
            ansi::parser::state.parser_state};
}

// Random files heavy in the bytes that end, cut or vanish from a chunk, from
// dense (many short chunks, the row limit soon) to sparse (chunks of
// thousands of bytes, read to past 64 KiB), of sizes around 128 and 64 KiB.
TEST_F(LoaderTest, TakingBytesABufferAtATimeDrawsAsReadingThemOneByOne) {
    std::mt19937 random(3);
    const char special[] = {'\x0c', '\r', '\n', ' ', 'm', '\x1b', '[', ';', '1', 'H', '\x1a'};
    const std::size_t sizes[] = {1, 2, 127, 128, 129, 255, 256, 300, 65535, 65536, 65537, 200000};
    const double densities[] = {0.5, 0.02, 0.0005};
    int case_number = 0;
    for (std::size_t size : sizes)
        for (double density : densities)
            for (bool with_end_mark : {false, true}) {
                std::bernoulli_distribution is_special(density);
                std::string bytes(size, 'x');
                for (auto& b : bytes) {
                    if (is_special(random))
                        b = special[random() % (sizeof special - (with_end_mark ? 0 : 1))];
                    else
                        b = static_cast<char>('a' + random() % 12);  // never an "m"
                }
                // Line ends and runs across the buffer boundaries.
                for (std::size_t at : {127ul, 65535ul})
                    if (at + 1 < size && density < 0.1) bytes[at] = '\r';
                std::string name = "R" + std::to_string(case_number++) + ".ANS";
                tree_.write(name, bytes);
                fresh();
                load_byte_by_byte(name);
                Outcome expected = outcome();
                fresh();
                viewer::loader::load_picture(name);
                ASSERT_TRUE(outcome() == expected)
                    << "size " << size << " density " << density << " mark " << with_end_mark;
                EXPECT_EQ(dos::pending_io_error(), 0);
            }
}

// As a person meets it: the picture on the command line, without the title,
// author and comment of its record.
TEST_F(LoaderTest, TheViewerShowsNoneOfTheRecord) {
    harness::SauceFields f;
    f.title = "A title of the picture";
    f.author = "An artist";
    f.comment_lines = 1;
    std::string record = harness::sauce_record(f);
    tree_.write("SIGNED.ANS", "\x1b[1;33mHELLO\r\nWORLD\r\n" + comment_block(1) + record);
    auto r = harness::run_b800({"--keys=+2 snap Esc", "SIGNED.ANS"}, tree_.root());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 1u) << r.trace;
    ASSERT_EQ(s[0].text.size(), 25u);
    EXPECT_EQ(s[0].text[0], "HELLO" + std::string(75, ' '));
    EXPECT_EQ(s[0].text[1], "WORLD" + std::string(75, ' '));
    EXPECT_EQ(s[0].cell(1, 1), 'H' << 8 | 0x0E);
    for (std::size_t i = 2; i < s[0].text.size(); ++i) EXPECT_EQ(s[0].text[i], std::string(80, ' ')) << i;
}

TEST_F(LoaderTest, EmptyAndMarkOnlyFilesDrawNothing) {
    for (auto bytes : {""sv, "\x1a"sv,
                       "\x1a"
                       "ABC"sv}) {
        fresh();
        platform::pc::console::state.text_attribute = 0x4F;
        load(bytes);
        EXPECT_EQ(highest(), 0) << bytes.size();
        EXPECT_EQ(stored_cells(), 0) << bytes.size();
        EXPECT_EQ(platform::pc::console::state.text_attribute, 0x07) << bytes.size();
        EXPECT_EQ(canvas::state.cursor_x, 1);
        EXPECT_EQ(canvas::state.cursor_y, 1);
    }
}

TEST_F(LoaderTest, AFileThatCannotBeOpenedDrawsNothingAndLeavesNoError) {
    platform::pc::console::state.text_attribute = 0x4F;
    viewer::loader::load_picture("NOPE.ANS");
    EXPECT_EQ(highest(), 0);
    EXPECT_EQ(stored_cells(), 0);
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x07);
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
    load(
        "\x1b[1;3\r\n1mX Y\x1b[0;3"sv
        "4mZ"sv);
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
    EXPECT_EQ(platform::pc::video::state.text_memory[32766], static_cast<std::uint8_t>(line205[63]));
    const platform::pc::video::VideoState power_on{};
    for (std::size_t r = 0; r < sizeof power_on.crtc; ++r)
        EXPECT_EQ(platform::pc::video::state.crtc[r], power_on.crtc[r]);
}

TEST_F(LoaderTest, EachPictureStartsInGroundWithNoSavedCursor) {
    load("AB\x1b[5;5H\x1b[s\x1b[1;3"sv, "ONE.ANS");
    EXPECT_EQ(ansi::parser::state.parser_state, ansi::parser::CONTROL_SEQUENCE);
    std::memset(platform::pc::video::state.text_memory, 0, platform::pc::video::TEXT_MEMORY_BYTES);
    load("1mCD\x1b[uE"sv, "TWO.ANS");
    EXPECT_EQ(row(1), "1mCD");  // not the end of the other picture's sequence
    EXPECT_EQ(cell(1, 1), '1' << 8 | 0x07);
    EXPECT_EQ(stored_cells(), 4);  // E went to column 0, row 0: outside the canvas
    EXPECT_EQ(canvas::state.cursor_y, 0);
}

}  // namespace
