// Playback as a person meets it: pictures drawn as they arrive over a
// serial line, headless, on the emulated clock: when they are whole, the
// keys that end the wait, the speed sequence, ANSImations and the browser's P.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

// 30 lines of 78 characters and CR LF: 2,400 bytes, ten seconds at 2,400
// bits a second. Line n (0-based) begins with its number, then a letter.
std::string lines_2400() {
    std::string out;
    for (int i = 0; i < 30; ++i) {
        char number[3];
        std::snprintf(number, sizeof number, "%02d", i);
        out += number + std::string(76, static_cast<char>('A' + i % 26)) + "\r\n";
    }
    return out;
}

harness::Run play(const std::string& bytes, const std::vector<std::string>& options, const std::string& keys) {
    harness::TempTree tree;
    tree.write("PIC.ANS", bytes);
    std::vector<std::string> args = options;
    args.push_back("--keys=" + keys);
    args.push_back("PIC.ANS");
    return harness::run_b800(args, tree.root());
}

// The character at a 1-based cell of each `canvas` of the trace.
std::vector<char> cells_at(const harness::Run& run, int column, int row) {
    std::vector<char> out;
    for (const auto& c : harness::canvases(run.trace)) out.push_back(static_cast<char>(c.cell(column, row) >> 8));
    return out;
}

int frame_count(const harness::Run& run) { return static_cast<int>(harness::frames(run.trace).size()); }

TEST(Playback, AFileOfKnownLengthIsWholeInItsTime) {
    // The last byte arrives at 10.000 s, during frame 700 (which ends at
    // 701 frames of 14.268 ms): text memory lacks it after 700 frames and
    // has it after 701, so a frame on either side tells.
    auto run = play(lines_2400(), {"--baud=2400"}, "+1 canvas +698 canvas +3 canvas +10 Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Line 29's last letter, column 78 of row 30.
    EXPECT_EQ(cells_at(run, 78, 30), (std::vector<char>{0, 0, 'D'}));
    // After one frame, the bytes of 14.3 ms: the first three.
    auto first = harness::canvases(run.trace)[0];
    EXPECT_EQ(harness::row_text(first, 1, 1, 80), "00A");
}

TEST(Playback, TheScreenScrollsOnceTheCursorPassesTheBottomRow) {
    // At 9.9 s, row 30 is being drawn: rows 6 to 30 are on the screen.
    auto run = play(lines_2400(), {"--baud=2400"}, "+694 snap Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].start, 5 * 80);
    EXPECT_EQ(harness::row_text(snaps[0], 1, 1, 3), "05F");
    EXPECT_EQ(harness::row_text(snaps[0], 25, 1, 3), "29D");
}

TEST(Playback, SpaceOrEnterDrawTheRestAtOnceAndEscLeaves) {
    for (const char* key : {"Space", "Enter"}) {
        auto run = play(lines_2400(), {"--baud=2400"}, std::string("+100 ") + key + " +2 canvas +5 Esc");
        ASSERT_EQ(run.exit_code, 0) << key << run.output;
        EXPECT_EQ(cells_at(run, 78, 30), (std::vector<char>{'D'})) << key;
        // Then the viewer goes on as ever: the preview of the 30 rows.
        auto positions = harness::positions(run.trace);
        EXPECT_NE(std::find(positions.begin(), positions.end(), 5 * 16), positions.end()) << key;
    }
    // Esc leaves the picture as it stands, and with it the program.
    auto run = play(lines_2400(), {"--baud=2400"}, "+100 Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_LT(frame_count(run), 105);
    EXPECT_EQ(harness::events(run.trace).back(), "exit 0");
}

TEST(Playback, TheSpeedSequenceChangesTheRateAsItPlays) {
    // 60 bytes after ESC [ 0 ; 1 * r come at 300 bits a second: 2 s, 140
    // frames, though the line began at 115,200.
    std::string slow = "\x1b[0;1*r" + std::string(60, 'x');
    auto run = play(slow, {"--baud=115200"}, "+135 canvas +10 canvas Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(cells_at(run, 60, 1), (std::vector<char>{0, 'x'}));
    // Ps2 0 is unlimited: 1,000 bytes at once after the sequence's own 7,
    // which take 16.4 frames at the 300 bits a second the line began at.
    std::string fast = "\x1b[0;0*r";
    for (int i = 0; i < 500; ++i) fast += "y ";
    run = play(fast, {"--baud=300"}, "+18 canvas Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(cells_at(run, 39, 13), (std::vector<char>{'y'}));
}

TEST(Playback, AnAnsimationPlaysOnItsOwnAndOnAScreenOfItsHeight) {
    // SAUCE file type 2, no --baud: 2,880 bytes at 28,800 bits a second, 1 s.
    harness::SauceFields fields;
    fields.file_type = 2;
    std::string frames = "\x1b[2J";
    while (frames.size() < 2880) frames += "\x1b[H" + std::string(19, 'z') + " ";
    frames.resize(2880);
    frames.back() = 'E';
    std::string picture = frames + "\x1a" + harness::sauce_record(fields);
    auto run = play(picture, {}, "+68 canvas +4 canvas Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto canvases = harness::canvases(run.trace);
    ASSERT_EQ(canvases.size(), 2u);
    EXPECT_NE(harness::row_text(canvases[0], 1, 1, 80).back(), 'E');
    EXPECT_EQ(harness::row_text(canvases[1], 1, 1, 80).back(), 'E');

    // A height of 50 in its record: the 80x50 display, and rows down to 50.
    fields.tinfo[1] = 50;
    run = play("\x1b[50;1HX\x1b[60BY\x1a" + harness::sauce_record(fields), {}, "+5 canvas Esc");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto events = harness::events(run.trace);
    EXPECT_NE(std::find(events.begin(), events.end(), "font 8x8"), events.end());
    EXPECT_EQ(cells_at(run, 1, 50), (std::vector<char>{'X'}));
    EXPECT_EQ(cells_at(run, 2, 50), (std::vector<char>{'Y'}));
}

TEST(Playback, TheBrowsersPPlaysThePictureItOpens) {
    harness::TempTree tree;
    tree.write("PIC.ANS", lines_2400());
    // At 28,800 bits a second, 2,400 bytes take 58 frames: after 20, only
    // the first rows are there; Enter shows the picture whole at once.
    for (const char* key : {"p", "Enter"}) {
        auto run = harness::run_b800({std::string("--keys=+5 Down ") + key + " +20 canvas Esc Esc Esc"}, tree.root());
        ASSERT_EQ(run.exit_code, 0) << key << run.output;
        auto c = cells_at(run, 78, 30);
        ASSERT_EQ(c.size(), 1u) << key;
        EXPECT_EQ(c[0], std::string(key) == "p" ? '\0' : 'D') << key;
    }
}

TEST(Playback, AnAnsimationOfTheCorpusPlayedToItsEndIsWhatLoadingItDraws) {
    const std::filesystem::path movie =
        "/work/shared/corpus/ansi/blocktronics/detention-block-aa-23/ANSI_Star_Wars_KM-FALC_.ANS";
    if (!std::filesystem::exists(movie)) GTEST_SKIP() << "the shared corpus is not here";
    // 1,110,753 bytes at 115,200 bits a second: 96.4 s, 6,757 frames.
    auto played = harness::run_b800({"--baud=115200", "--keys=+3000 canvas +4000 canvas Esc", movie.string()});
    auto loaded = harness::run_b800({"--keys=+10 canvas Esc", movie.string()});
    ASSERT_EQ(played.exit_code, 0) << played.output;
    ASSERT_EQ(loaded.exit_code, 0) << loaded.output;
    auto during = harness::canvases(played.trace);
    auto whole = harness::canvases(loaded.trace);
    ASSERT_EQ(during.size(), 2u);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_NE(during[0].cells, whole[0].cells);  // halfway, another screen of the film
    EXPECT_EQ(during[1].cells, whole[0].cells);
}

}  // namespace
