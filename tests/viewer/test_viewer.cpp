// The viewer as a person meets it: b800 with a picture on the command line,
// run headless with a key script; the frames, snapshots and events it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Positions = std::vector<int>;

// `rows` lines "Rn", CR LF between them: highest_row is `rows`.
std::string tall_picture(int rows) {
    std::string out;
    for (int r = 1; r <= rows; ++r) out += "R" + std::to_string(r) + "\r\n";
    return out;
}

harness::Run view(const std::string& bytes, const std::string& keys, const std::string& option = "--canvas=204") {
    harness::TempTree tree;
    tree.write("PIC.ANS", bytes);
    return harness::run_b800({"--keys=" + keys, option, "PIC.ANS"}, tree.root());
}

// Preview positions of a picture of `rows` rows: down one row a frame,
// the bottom twice, and back up.
Positions preview(int rows) {
    Positions out;
    int last = rows - 25;
    for (int r = 0; r <= last; ++r) out.push_back(r * 16);
    for (int r = last; r >= 0; --r) out.push_back(r * 16);
    return out;
}

// The frame after the preview, at which a key is read by the first step of
// the interactive loop (a key there earlier is taken as typed while loading).
std::string first_step(int rows) { return "+" + std::to_string(preview(rows).size() + 1); }

TEST(Viewer, TallPictureIsPreviewedThenScrollsWithFriction) {
    auto run = view(tall_picture(60), first_step(60) + " Down +12 Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // One step a frame: no frame is skipped or repeated by the program.
    auto frames = harness::frames(run.trace);
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i].number, i);

    Positions expected = preview(60);
    for (int p : {0, 3, 6, 9, 11, 13, 15, 16, 17, 18, 18, 18, 18}) expected.push_back(p);
    expected.push_back(0);  // after Esc the registers go back to 0
    EXPECT_EQ(harness::positions(run.trace), expected);

    // Esc in the loop sets mode 3; the restore sets the saved mode and the
    // single-file path leaves the cursor at 07h-08h.
    auto events = harness::events(run.trace);
    ASSERT_GE(events.size(), 5u);
    std::vector<std::string> tail(events.end() - 5, events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"mode 03", "cursor 2020", "mode 03", "cursor 0708", "exit 0"}));
}

TEST(Viewer, PageDownAndEndReachTheBottomOfATallPicture) {
    auto run = view(tall_picture(200), first_step(200) + " PgDn +52 snap End +5 snap Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    Positions p = harness::positions(run.trace);
    std::size_t first = preview(200).size();
    ASSERT_GT(p.size(), first + 52);
    // 408 scan lines in 48 steps, each velocity from 16 down to 1 for three.
    int at = 0;
    for (int v = 16, step = 1; v >= 1; --v)
        for (int k = 0; k < 3; ++k, ++step) {
            at += v;
            ASSERT_EQ(p[first + static_cast<std::size_t>(step)], at) << "step " << step;
        }
    EXPECT_EQ(at, 408);
    EXPECT_EQ(p[first + 52], 408);
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 2u);
    // 408 scan lines: row 26 at the top, moved up by 8 scan lines.
    EXPECT_EQ(snaps[0].start, 25 * 80);
    EXPECT_EQ(snaps[0].preset, 8);
    EXPECT_EQ(snaps[0].text[0].substr(0, 3), "R26");
    // End: the last row is the 25th on the screen.
    EXPECT_EQ(snaps[1].start, 175 * 80);
    EXPECT_EQ(snaps[1].preset, 0);
    EXPECT_EQ(snaps[1].text[24].substr(0, 4), "R200");
}

TEST(Viewer, CanvasAndScreenShowTheInterpretedCells) {
    std::string picture =
        "\x1b[1;33;44mHi\x1b[0m\tT\r\n"  // row 1: Hi in yellow on blue, T at column 8
        "\x1b[5;31mB\x1b[7mR\x1b[m\r\n"  // row 2: blinking red B, reversed R
        "x\x0c"
        "y\x08z\r\n"                        // row 3: form feed gone, BS blanks y: xz
        "\x1b[2;20H@\x1b[s\x1b[3B#\x1b[u$"  // @ at (20,2), # at (21,5), $ at (21,2)
        "\x1b[30;1H\x1b[K";                 // row 25 blanked in 07h
    for (int r = 26; r <= 30; ++r) picture += "\r\nL" + std::to_string(r);
    picture +=
        "\x1a"
        "SAUCE00 never drawn";
    auto run = view(picture, "+200 canvas snap Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto canvases = harness::canvases(run.trace);
    ASSERT_EQ(canvases.size(), 1u);
    const auto& c = canvases[0];
    struct Cell {
        int column, row;
        unsigned value;
    } cells[] = {
        {1, 1, 'H' << 8 | 0x1E},
        {2, 1, 'i' << 8 | 0x1E},
        {3, 1, 0x0000},
        {8, 1, 'T' << 8 | 0x07},
        {1, 2, 'B' << 8 | 0x84},
        {2, 2, 'R' << 8 | 0xC0},
        {1, 3, 'x' << 8 | 0x07},
        {2, 3, 'z' << 8 | 0x07},
        {3, 3, 0x0000},
        {20, 2, '@' << 8 | 0x07},
        {21, 5, '#' << 8 | 0x07},
        {21, 2, '$' << 8 | 0x07},
        {1, 25, 0x2007},
        {80, 25, 0x2007},
        // The loader's line ends after row 25 go on down the canvas.
        {1, 26, 'L' << 8 | 0x07},
        {2, 30, '3' << 8 | 0x07},
        {1, 31, 0x0000},
    };
    for (const auto& cell : cells)
        EXPECT_EQ(c.cell(cell.column, cell.row), cell.value) << cell.column << "," << cell.row;
    // Nothing of the record behind the end-of-file mark.
    for (const auto& line : c.text) EXPECT_EQ(line.find("SAUCE"), std::string::npos);
    // The screen at the top of the preview's second half shows canvas rows from 1.
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].start, 0);
    EXPECT_EQ(snaps[0].cell(1, 1), 'H' << 8 | 0x1E);
}

TEST(Viewer, ShortAndEmptyPicturesAreShownStillUntilEsc) {
    for (const char* bytes : {"", "\x1a", "one row\r\n"}) {
        auto run = view(bytes, "+5 Down F1 +5 Esc");
        ASSERT_EQ(run.exit_code, 0) << run.output;
        // No preview and no scrolling: the only frame set is the ending's.
        for (int p : harness::positions(run.trace)) EXPECT_EQ(p, 0);
        auto events = harness::events(run.trace);
        EXPECT_EQ(std::count(events.begin(), events.end(), "mode 03"), 1) << "only the restore sets a mode";
    }
}

TEST(Viewer, APictureTallerThanTheCanvasScrollsToTheCanvasLastRows) {
    // 300 lines: drawing stops at row 255, and the canvas keeps 204 rows and
    // a bit; the preview and End go as far as rows 180 to 204.
    auto run = view(tall_picture(300), "+400 End +3 snap Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    Positions p = harness::positions(run.trace);
    Positions swept(p.begin(), p.begin() + static_cast<long>(preview(204).size()));
    EXPECT_EQ(swept, preview(204));
    EXPECT_EQ(*std::max_element(p.begin(), p.end()), (204 - 25) * 16);
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].start, 179 * 80);
    EXPECT_EQ(snaps[0].text[0].substr(0, 4), "R180");
    EXPECT_EQ(snaps[0].text[24].substr(0, 4), "R204");
}

}  // namespace

// A binary screen dump shown as text beeps at each attribute byte 07h: a
// thousand blank cells of 07h take 75 seconds to draw. A Ctrl-Break typed
// meanwhile ends the program when the bell sounding is over, not after all.
TEST(Viewer, CtrlBreakDuringAPicturesBellsEndsTheProgramAfterThatBell) {
    std::string cells;
    for (int i = 0; i < 1000; ++i) cells += " \x07";
    auto run = view(cells, "+20 Ctrl-C");
    EXPECT_EQ(run.exit_code, 255) << run.output;
    auto events = harness::events(run.trace);
    auto tones = std::count(events.begin(), events.end(), "tone 2000");
    EXPECT_GE(tones, 1);
    EXPECT_LE(tones, 5) << "the bells went on after the break";
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "silence") << "the speaker is left on";
    EXPECT_EQ(events.back(), "exit 255");
}

namespace {

TEST(Viewer, ThePictureIsShownInTheFontItsSauceRecordNamesUntilItIsLeft) {
    struct Case {
        std::string_view font;
        std::vector<std::string> font_events;  // what the loader's font makes the trace say
        int lines;                             // rows a snap shows
    };
    const Case cases[] = {
        {"IBM EGA", {"font 14 256"}, 28},        {"IBM VGA50 850", {"font 8 256"}, 50},
        {"Amiga Topaz 2+", {"font 16 256"}, 25}, {"IBM VGA", {}, 25},
        {"C64 PETSCII shifted", {}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font));
        harness::SauceFields fields;
        fields.font_name = c.font;
        auto run = view("Hello\x1a" + harness::sauce_record(fields), "+3 snap Esc");
        ASSERT_EQ(run.exit_code, 0) << run.output;
        std::vector<std::string> events = harness::events(run.trace);
        std::vector<std::string> fonts;
        for (const std::string& e : events)
            if (e.rfind("font", 0) == 0) fonts.push_back(e);
        EXPECT_EQ(fonts, c.font_events);
        auto snaps = harness::snaps(run.trace);
        ASSERT_EQ(snaps.size(), 1u);
        EXPECT_EQ(snaps[0].lines, c.lines);
        // Esc sets mode 3 after the font: the ROM font and 25 rows for what comes next.
        auto font =
            std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("font", 0) == 0; });
        if (!c.font_events.empty()) {
            EXPECT_NE(std::find(font, events.end(), "mode 03"), events.end());
        }
    }
}

// A picture whose own font gives the screen more rows (IBM EGA: 28 of 14
// scan lines, IBM VGA50: 50 of 8) scrolls over those rows a scan line at a
// time: End puts its last row on the screen's last, one that fits them is
// shown still, and a glide moves through every scan line of a row, never
// one the row has not. (The 50-line display F1 asks for keeps the first
// b800's arithmetic.)
TEST(Viewer, PictureFontRowsAreTheScreensRows) {
    struct Case {
        std::string_view font;
        int lines;
        int height;
    };
    for (Case c : {Case{"IBM VGA50", 50, 8}, Case{"IBM EGA", 28, 14}}) {
        SCOPED_TRACE(std::string(c.font));
        harness::SauceFields fields;
        fields.font_name = c.font;
        auto glide = view(tall_picture(c.lines + 200) + "\x1a" + harness::sauce_record(fields),
                          "+3 Space Down*5 +60 Esc", "--display=headless");
        ASSERT_EQ(glide.exit_code, 0) << glide.output;
        std::vector<int> scan_lines;
        for (const harness::FrameLine& f : harness::frames(glide.trace)) {
            ASSERT_LT(f.preset, c.height) << "frame " << f.number;
            scan_lines.push_back(f.start / 80 * c.height + f.preset);
        }
        // Down moves it down, never back, until Esc.
        auto moving = std::find_if(scan_lines.begin() + 4, scan_lines.end(), [](int p) { return p > 0; });
        ASSERT_NE(moving, scan_lines.end());
        for (auto p = moving; p + 1 != scan_lines.end() && *(p + 1) != 0; ++p) EXPECT_GE(*(p + 1), *p);
        EXPECT_GT(*std::max_element(scan_lines.begin(), scan_lines.end()), 3 * c.height);
        for (int rows : {c.lines + 10, c.lines}) {
            SCOPED_TRACE(rows);
            auto run = view(tall_picture(rows) + "\x1a" + harness::sauce_record(fields), "+3 Space End +3 snap Esc",
                            "--display=headless");
            ASSERT_EQ(run.exit_code, 0) << run.output;
            auto snaps = harness::snaps(run.trace);
            ASSERT_EQ(snaps.size(), 1u);
            ASSERT_EQ(snaps[0].lines, c.lines);
            EXPECT_EQ(harness::row_text(snaps[0], c.lines, 1), "R" + std::to_string(rows));
            EXPECT_EQ(harness::row_text(snaps[0], 1, 1), "R" + std::to_string(rows - c.lines + 1));
        }
    }
}

// Back from a picture of 8-dot letter spacing, the browser is shown at 9
// dots as before and unpanned: the panning register is set for the
// character width the browser has (at 9 dots, the 0 an 8-dot screen's
// unpanned one is shifts the screen a dot).
TEST(Viewer, BackFromAnEightDotPictureTheBrowserIsNotPanned) {
    harness::SauceFields fields;
    fields.flags = 0x02;  // 8-dot letter spacing
    harness::TempTree tree;
    tree.write("PIC.ANS", "Hi\x1a" + harness::sauce_record(fields));
    auto run = harness::run_b800({"--keys=+30 Down Enter +5 Esc +30 snap Esc", "./"}, tree.root());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto events = harness::events(run.trace);
    EXPECT_NE(std::find(events.begin(), events.end(), "char-width 8"), events.end());
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].pan, 0);
    EXPECT_EQ(harness::row_text(snaps[0], 19, 1, 13), " PIC.ANS");  // the browser, the picture selected
}

}  // namespace
