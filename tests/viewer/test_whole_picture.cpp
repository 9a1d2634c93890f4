// The whole picture as a person meets it: b800 headless with a picture taller
// than text memory and one wider than the screen, of our own making and from
// the shared corpus when it is on this machine: End shows the last rows,
// Right to the edge the last columns, every snap of a long glide the picture
// at that offset, and the SAUCE record's iCE flag and letter spacing in the
// trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "services/picture.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"
#include "viewer/loader.h"

namespace {

namespace picture = services::picture;

// `rows` lines "Rn", CR LF between them.
std::string tall_picture(int rows) {
    std::string out;
    for (int r = 1; r <= rows; ++r) out += "R" + std::to_string(r) + "\r\n";
    return out;
}

// A character in every cell, none like its neighbours, `width` columns of
// `rows` rows, with a SAUCE record of that width and `flags`.
char wide_character(int column, int row) { return static_cast<char>('A' + (column * 3 + row) % 26); }
std::string wide_picture(int width, int rows, std::uint8_t flags) {
    std::string out;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= width; ++c) out += wide_character(c, r);
    out += '\x1a';
    harness::SauceFields fields;
    fields.tinfo[0] = static_cast<std::uint16_t>(width);
    fields.tinfo[1] = static_cast<std::uint16_t>(rows);
    fields.flags = flags;
    return out + harness::sauce_record(fields);
}

harness::Run view(const std::string& bytes, const std::string& keys) {
    harness::TempTree tree;
    tree.write("PIC.ANS", bytes);
    return harness::run_b800({"--keys=" + keys, "PIC.ANS"}, tree.root());
}

// `count` snaps, one a frame.
std::string snaps_every_frame(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " snap +1";
    return out;
}

int row_number(const std::string& text) { return text.size() > 1 && text[0] == 'R' ? std::atoi(text.c_str() + 1) : 0; }

TEST(WholePicture, ATallPictureGlidesWholeAcrossTheMovesOfItsRowsAndEndShowsItsLastRows) {
    // A key typed while loading stops the preview at once; PgDn glides.
    auto run = view(tall_picture(600), "x +2 PgDn*8" + snaps_every_frame(400) + " End +3 snap Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 401u);
    int deepest = 0;
    for (const auto& s : snaps) {
        // The rows on screen follow one another: no seam, no row twice.
        int first = row_number(s.text[0]);
        ASSERT_GT(first, 0) << "frame " << s.frame;
        for (int r = 0; r < 25; ++r) ASSERT_EQ(row_number(s.text[static_cast<std::size_t>(r)]), first + r) << s.frame;
        deepest = std::max(deepest, first);
    }
    EXPECT_GT(deepest, 300) << "the glide went past the rows text memory holds";
    const auto& end = snaps.back();
    EXPECT_EQ(end.text[0].substr(0, 4), "R576");
    EXPECT_EQ(end.text[24].substr(0, 4), "R600");
}

TEST(WholePicture, AWidePictureGoesRightToItsLastColumnsAndIsICEAsItsRecordSays) {
    const int width = 200;
    auto run = view(wide_picture(width, 30, 0x01), "+2 Right*15" + snaps_every_frame(300) + " Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snaps = harness::snaps(run.trace);
    ASSERT_FALSE(snaps.empty());
    bool at_edge = false;
    for (const auto& s : snaps) {
        ASSERT_EQ(s.pitch, width);
        int left = s.start % s.pitch;  // 0-based picture column at the left edge
        ASSERT_LE(left * 9 + s.pan, (width - 80) * 9) << "past the right edge, frame " << s.frame;
        for (int c = 1; c <= 80; ++c)
            ASSERT_EQ(s.cell(c, 1) >> 8, wide_character(left + c, 1 + s.start / s.pitch)) << s.frame << " " << c;
        at_edge |= left == width - 80 && s.pan == 0;
    }
    EXPECT_TRUE(at_edge) << "the last 80 columns were shown";
    // Blink off while the picture shows, back on as it ends.
    auto events = harness::events(run.trace);
    auto off = std::find(events.begin(), events.end(), "blink off");
    ASSERT_NE(off, events.end());
    EXPECT_NE(std::find(off, events.end(), "blink on"), events.end());
    // An 80-column picture without the flag changes neither.
    run = view(tall_picture(30), "x +2 Esc");
    events = harness::events(run.trace);
    EXPECT_EQ(std::count(events.begin(), events.end(), "blink off"), 0);
}

// ---- A real picture of the shared corpus, read from there when present ----

const std::filesystem::path TALL_AND_WIDE =
    "/work/shared/corpus/ansi/blocktronics/block-to-the-future/ju-grotesque shuffle.ans";

class CorpusPicture : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(TALL_AND_WIDE, std::ios::binary);
        if (!in) GTEST_SKIP() << "the shared corpus is not on this machine";
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        tree_.write("PIC.ANS", bytes_);
        // The picture as the loader stores it, to compare the screens with.
        auto home = std::filesystem::current_path();
        std::filesystem::current_path(tree_.root());
        shell::power_on(nullptr);
        platform::dos::start_in_host_directory();
        viewer::loader::load_picture("PIC.ANS");
        std::filesystem::current_path(home);
    }
    void TearDown() override { picture::reset(); }
    // The stored cell at a 0-based column and row, character << 8 | attribute.
    static int stored(int column, int row) {
        const std::uint8_t* cells = picture::row_cells(static_cast<std::uint32_t>(row + 1));
        return cells[column * 2] << 8 | cells[column * 2 + 1];
    }
    // Every cell of the snap is the stored picture's at `left`, `top`.
    static void expect_shows(const harness::Snap& s, int left, int top) {
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                ASSERT_EQ(s.cell(c, r), stored(left + c - 1, top + r - 1)) << "column " << c << " row " << r;
    }
    harness::TempTree tree_;
    std::string bytes_;
};

TEST_F(CorpusPicture, EndShowsTheLastRowsAndRightTheLastColumnsWithTheRecordsLook) {
    ASSERT_EQ(picture::state.width, 160);
    ASSERT_EQ(picture::state.rows, 1741u);
    // 8-dot characters, as its record asks: the right edge is 80 columns of 8 dots away.
    auto run = harness::run_b800({"--keys=x +2 End +3 snap Right*15" + snaps_every_frame(200) + " Esc", "PIC.ANS"},
                                 tree_.root());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 201u);
    expect_shows(snaps[0], 0, 1741 - 25);
    bool at_edge = false;
    for (const auto& s : snaps)
        if (s.start % s.pitch == 80 && s.pan == 0) {
            expect_shows(s, 80, 1741 - 25);
            at_edge = true;
        }
    EXPECT_TRUE(at_edge);
    auto events = harness::events(run.trace);
    EXPECT_NE(std::find(events.begin(), events.end(), "blink off"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "char-width 8"), events.end());
}

}  // namespace
