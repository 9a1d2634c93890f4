// The browser as a person meets it: b800 run headless with no argument in a
// tree of pictures, driven by a key script, seen through its snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/screen.h"
#include "tests/support/harness.h"

namespace {

using harness::run_b800;
using harness::Snap;
using Lines = std::vector<std::string>;

using harness::sauce_record;

// A picture drawing "HI" in bright red, with a record behind its EOF mark.
const std::string RED_HI = "\x1b[1;31mHI\x1b[0m\r\n\x1a" + sauce_record("Red Hello", "Tester");

using harness::row_text;
using harness::window_rows;
// The window row (0 to 6) drawn in 70h, or -1.
int highlighted(const Snap& s) {
    int found = -1;
    for (int k = 0; k < 7; ++k) {
        int a = s.cell(2, 18 + k) & 0xFF;
        if (a == 0x70)
            found = found == -1 ? k : -2;
        else if (a != 0x08)
            return -3;
    }
    return found;
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.write("PIC.ANS", RED_HI);
        tree_.write("PLAIN.TXT", "just text\r\n");
        tree_.write("SUB/INNER.ANS", "inner\r\n");
    }
    harness::Run run(const std::string& keys, std::vector<std::string> more = {}) {
        more.insert(more.begin(), "--keys=" + keys);
        harness::Run r = run_b800(more, tree_.root());
        EXPECT_EQ(r.exit_code, 0) << r.output << r.trace.substr(r.trace.size() > 400 ? r.trace.size() - 400 : 0);
        return r;
    }
    harness::TempTree tree_;
};

TEST_F(BrowserTest, ShowsTheBannerAndTheListWithTitleAndAuthor) {
    auto r = run("+1 snap Down Down +1 snap Esc");
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 2u) << r.trace;
    for (int cell = 0; cell < 1200; ++cell) {
        auto want = static_cast<std::uint16_t>(browser::screen::BANNER_IMAGE[cell * 2] << 8 |
                                               browser::screen::BANNER_IMAGE[cell * 2 + 1]);
        ASSERT_EQ(s[0].cell(cell % 80 + 1, cell / 80 + 1), want) << "banner cell " << cell;
    }
    Lines want{"..              DIR",
               "SUB             DIR",
               "PIC.ANS         Red Hello                            Tester",
               "PLAIN.TXT",
               "A:              Drive",
               "B:              Drive",
               "C:              Drive"};
    EXPECT_EQ(window_rows(s[0]), want);
    EXPECT_EQ(highlighted(s[0]), 0);
    EXPECT_EQ(window_rows(s[1]), want);
    EXPECT_EQ(highlighted(s[1]), 2);
    // Rows 16, 17 and 25 keep the shell's clear.
    for (int r16 : {16, 17, 25})
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(s[1].cell(c, r16), 0x2007) << c << "," << r16;
}

TEST_F(BrowserTest, ControlBytesOfATitleStayInTheirRowAndNeverSound) {
    tree_.write("PIC.ANS", "x\x1a" + sauce_record("Bell\a\r\nLF\b", "Au\r\n\a"));
    auto r = run("Down Up Down Up Down Up +1 snap Esc");
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 1u) << r.trace;
    Lines rows = window_rows(s[0]);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[2], "PIC.ANS         Bell\a\r\nLF\b" + std::string(27, ' ') + "Au\r\n\a");
    EXPECT_EQ(rows[3], "PLAIN.TXT");
    EXPECT_EQ(highlighted(s[0]), 0);
    for (const auto& event : harness::events(r.trace)) EXPECT_EQ(event.rfind("tone", 0), std::string::npos) << event;
}

TEST_F(BrowserTest, EntersADirectoryAndComesBackThroughItsParentEntry) {
    auto r = run("Down Enter +1 snap Enter +1 snap Esc");
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 2u) << r.trace;
    EXPECT_EQ(window_rows(s[0]), (Lines{"..              DIR", "INNER.ANS", "A:              Drive",
                                        "B:              Drive", "C:              Drive", "", ""}));
    EXPECT_EQ(highlighted(s[0]), 0);
    EXPECT_EQ(row_text(s[1], 19), "SUB             DIR");
    EXPECT_EQ(highlighted(s[1]), 0);
}

TEST_F(BrowserTest, OpensAPictureAndReturnsToTheSameListAndSelection) {
    auto r = run("Down Down Enter +3 canvas Esc +3 snap Esc");
    auto c = harness::canvases(r.trace);
    ASSERT_EQ(c.size(), 1u) << r.trace;
    EXPECT_EQ(c[0].cell(1, 1), 0x480C);  // H in bright red
    EXPECT_EQ(c[0].cell(2, 1), 0x490C);
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(row_text(s[0], 20), "PIC.ANS         Red Hello                            Tester");
    EXPECT_EQ(highlighted(s[0]), 2);
    EXPECT_EQ(s[0].cell(1, 1) & 0xFF, browser::screen::BANNER_IMAGE[1]);  // banner again
}

TEST_F(BrowserTest, EntersDrivesInTheirOwnCurrentDirectoryAndFallsBackFromAMissingOne) {
    tree_.write("ddrive/DSUB/DEEP.ANS", "deep\r\n");
    tree_.write("ddrive/TOP.ANS", "top\r\n");
    std::string d = "--drive=D:" + tree_.path("ddrive").string();
    // List: .. DDRIVE SUB PIC.ANS PLAIN.TXT A: B: C: D:
    auto r =
        run("End Enter +1 snap Enter +1 snap End Up Enter End Enter +1 snap "
            "Home Down*2 Enter +1 snap Esc",
            {d});
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 4u) << r.trace;
    // D: at its root: no parent entry.
    EXPECT_EQ(row_text(s[0], 18), "DSUB            DIR");
    EXPECT_EQ(row_text(s[0], 19), "TOP.ANS");
    EXPECT_EQ(row_text(s[1], 18), "..              DIR");
    EXPECT_EQ(row_text(s[1], 19), "DEEP.ANS");
    // C: then D: again: D: has kept DSUB as its current directory.
    EXPECT_EQ(row_text(s[2], 19), "DEEP.ANS");
    EXPECT_EQ(highlighted(s[2]), 0);
    // A: is not there: back in the start directory, on entry 0.
    EXPECT_EQ(row_text(s[3], 19), "DDRIVE          DIR");
    EXPECT_EQ(row_text(s[3], 21), "PIC.ANS         Red Hello                            Tester");
    EXPECT_EQ(highlighted(s[3]), 0);
}

TEST_F(BrowserTest, AfterF1InATallPictureTheNextPictureOpensOnFiftyLines) {
    std::string tall;
    for (int i = 1; i <= 60; ++i) tall += "line " + std::to_string(i) + "\r\n";
    tree_.write("TALL.ANS", tall);
    // List: .. SUB PIC.ANS PLAIN.TXT TALL.ANS ...
    auto r = run("Down*4 Enter +400 F1 Esc +3 Up*2 Enter +3 Esc +3 Esc");
    Lines shown;
    for (const auto& e : harness::events(r.trace))
        if (e.rfind("cursor", 0) != 0) shown.push_back(e);
    // The tall picture opens on 25 lines and its Esc sets mode 3; Enter on the
    // next picture switches to 50 lines first; the restore sets mode 3 again.
    EXPECT_EQ(shown, (Lines{"mode 03", "scanlines 400", "mode 03", "font 8x8", "mode 03", "exit 0"}));
}

}  // namespace

// Back from a picture that ends in a grey background, the browser is
// cleared in the colour of the start, so its selection bar still shows.
TEST(BrowserMend, BackFromAPictureTheBrowserIsClearedInTheStartColour) {
    harness::TempTree tree;
    tree.write("GREY.ANS", "grey\x1b[47m\r\n");
    auto r = harness::run_b800({"--keys=+1 Down Enter +5 Esc +5 snap Esc", "."}, tree.root());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(row_text(s[0], 19, 2, 9), "GREY.ANS");  // back in the browser
    // Rows the browser does not draw keep the clear: blanks in 07h, not 70h.
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s[0].cell(c, 25), 0x2007) << c;
    EXPECT_EQ(highlighted(s[0]), 1);
}
