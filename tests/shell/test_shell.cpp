// The whole program's life as the headless trace shows it: start-up, the
// single-file and browse paths with their exit cursors, Ctrl-Break, and the
// platform's own options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "browser/file_list.h"
#include "platform/dos/dos.h"
#include "platform/dos/state.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "services/session.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"
#include "viewer/loader.h"
#include "viewer/scroller.h"

namespace {

using harness::events;
using harness::run_b800;
using Lines = std::vector<std::string>;

// A picture that draws "HI" in bright red on row 1.
constexpr char PICTURE[] = "\x1b[1;31mHI\x1b[0m\r\n";

bool canvas_shows_hi(const std::string& trace) {
    auto c = harness::canvases(trace);
    return !c.empty() && c[0].cell(1, 1) == 0x480C && c[0].cell(2, 1) == 0x490C;
}

TEST(Shell, PowerOnBringsEveryPartBackToItsFirstState) {
    harness::EventLog log;
    shell::power_on(&log);
    // A mark in every part: the PC, the DOS services, the system.
    platform::pc::video::set_video_mode(0x81);
    platform::pc::video::text_memory()[0] = 'X';
    platform::pc::keyboard::push_key('a', 0x1E);
    platform::pc::speaker::tone(440);
    platform::pc::console::state.text_attribute = 0x4E;
    platform::pc::speaker::delay_ms(100);
    platform::dos::set_current_directory("Q:\\");
    platform::dos::state.drives[5].present = true;
    services::session::state.selected_name.assign("PIC.ANS");
    services::session::state.fifty_line_requested = 1;
    ansi::canvas::state.highest_row = 99;
    ansi::parser::parse_byte(0x1B);
    ansi::commands::state.saved_x = 7;
    viewer::loader::state.chunk.assign("chunk");
    viewer::scroller::state.position = 500;
    browser::file_list::state.entry_count = 9;
    browser::file_list::state.entries[0].kind = browser::file_list::KIND_DRIVE;

    shell::power_on(nullptr);
    EXPECT_EQ(platform::pc::machine::state.display, nullptr);
    EXPECT_EQ(platform::pc::machine::state.frames_latched, 0u);
    EXPECT_EQ(platform::pc::video::state.mode, 3);
    EXPECT_EQ(platform::pc::video::text_memory()[0], 0x20);
    EXPECT_FALSE(platform::pc::keyboard::key_pressed());
    EXPECT_EQ(platform::pc::speaker::state.tone_hz, 0);
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x07);
    EXPECT_EQ(platform::dos::pending_io_error(), 0);
    EXPECT_FALSE(platform::dos::state.drives[5].present);
    EXPECT_TRUE(services::session::state.selected_name.empty());
    EXPECT_EQ(services::session::state.fifty_line_requested, 0);
    EXPECT_EQ(ansi::canvas::state.highest_row, 0);
    EXPECT_EQ(ansi::parser::state.parser_state, ansi::parser::GROUND);
    EXPECT_EQ(ansi::commands::state.saved_x, 0);
    EXPECT_TRUE(viewer::loader::state.chunk.empty());
    EXPECT_EQ(viewer::scroller::state.position, 0);
    EXPECT_EQ(browser::file_list::state.entry_count, 0);
    EXPECT_EQ(browser::file_list::state.entries[0].kind, browser::file_list::KIND_EMPTY);
}

TEST(Shell, BrowsePathHidesTheCursorRestoresAndLeavesItAtSixToSeven) {
    harness::TempTree tree;
    auto r = run_b800({"--keys=Esc"}, tree.root());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    Lines ev = events(r.trace);
    ASSERT_GE(ev.size(), 6u) << r.trace;
    EXPECT_EQ(ev[0], "cursor 2020");             // hidden at start
    EXPECT_EQ(ev[1].substr(0, 9), "cursor 20");  // off again by the shell, CL untouched
    EXPECT_EQ(Lines(ev.end() - 4, ev.end()), (Lines{"mode 03", "cursor 0708", "cursor 0607", "exit 0"}));
}

TEST(Shell, SingleFilePathShowsThePictureAndLeavesTheCursorAtSevenToEight) {
    harness::TempTree tree;
    tree.write("PIC.ANS", PICTURE);
    auto r = run_b800({"--keys=+2 canvas Esc", "PIC.ANS"}, tree.root());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    Lines ev = events(r.trace);
    ASSERT_GE(ev.size(), 3u) << r.trace;
    EXPECT_EQ(Lines(ev.end() - 3, ev.end()), (Lines{"mode 03", "cursor 0708", "exit 0"}));
    for (const auto& e : ev) EXPECT_NE(e, "cursor 0607");
    EXPECT_TRUE(canvas_shows_hi(r.trace)) << r.trace.substr(0, 2000);
}

TEST(Shell, ArgumentsThatNameOneFileAreShownWhateverTheirLength) {
    harness::TempTree tree;
    tree.write("a rather long directory/My Picture.ans", PICTURE);
    tree.write("pics/ONLY.ANS", PICTURE);
    tree.write("pics/other.txt", "x");
    struct Case {
        std::string argument;
        std::string why;
    } cases[] = {
        {tree.path("a rather long directory/My Picture.ans").string(), "absolute host path with spaces"},
        {"a rather long directory/My Picture.ans", "relative host path"},
        {"pics/*.ANS", "a pattern matching one file"},
        {"PICS\\ONLY.ANS", "DOS path"},
    };
    for (const auto& c : cases) {
        auto r = run_b800({"--keys=+2 canvas Esc", c.argument}, tree.root());
        EXPECT_EQ(r.exit_code, 0) << c.why << "\n" << r.output;
        EXPECT_TRUE(canvas_shows_hi(r.trace)) << c.why;
        Lines ev = events(r.trace);
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev[ev.size() - 2], "cursor 0708") << c.why;
    }
}

TEST(Shell, CtrlBreakEndsWithTwoFiftyFiveAndNoRestore) {
    harness::TempTree tree;
    auto r = run_b800({"--keys=+3 Ctrl-C"}, tree.root());
    EXPECT_EQ(r.exit_code, 255) << r.output;
    Lines ev = events(r.trace);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), "exit 255");
    for (const auto& e : ev) {
        EXPECT_NE(e, "mode 03");
        EXPECT_NE(e, "cursor 0708");
    }
}

TEST(Shell, ASpentScriptStallsWithOneTwentyFour) {
    harness::TempTree tree;
    auto r = run_b800({"--keys=+5"}, tree.root());
    EXPECT_EQ(r.exit_code, 124);
    Lines ev = events(r.trace);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), "stalled");
}

TEST(Shell, PlatformOptions) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string output;  // a piece of what it prints
    } cases[] = {
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"--display=paper"}, 2, "unknown display"},
        {{"--keys=Escape"}, 2, "unknown key"},
        {{"--keys=Down*999999999"}, 2, "repeat count over 15"},
        {{"--drive=B:/tmp"}, 2, "bad drive"},
        {{"--display"}, 2, "--display needs a value"},
        {{"--trace="}, 2, "--trace needs a file name"},
        {{"--ice=on"}, 2, "--ice takes no value"},
        {{"--aspect=16:9"}, 2, "bad aspect '16:9'"},
        {{"--drive=Q:/no/such/place/at/all"}, 2, "drive Q:"},
        {{"--help"}, 0, "usage: b800"},
        {{"--version"}, 0, "b800 "},
    };
    for (const auto& c : cases) {
        auto r = run_b800(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << ": " << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args[0] << ": " << r.output;
        if (c.exit_code == 2) {
            EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
        }
    }
}

TEST(Shell, ControlBytesInAMessageAreShownEscaped) {
    struct Case {
        std::string option, shown;
    } cases[] = {
        {"--drive=D:\x1B]0;TITLE\x07", "'\\x1B]0;TITLE\\x07' as drive D:"},
        {"--drive=E:/x\r\n\x7F\b", "'/x\\x0D\\x0A\\x7F\\x08' as drive E:"},
        // A C1 control in UTF-8 and bytes that are not UTF-8; other text stays.
        {"--drive=F:/\xC2\x9B"
         "2J\xFF\xC3\xA9\xE2\x82\xAC",
         "'/\\xC2\\x9B2J\\xFF\xC3\xA9\xE2\x82\xAC' as drive F:"},
        {"--display=\x1B[2J", "unknown display '\\x1B[2J'"},
    };
    for (const auto& c : cases) {
        auto r = run_b800({c.option});
        EXPECT_EQ(r.exit_code, 2) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        for (std::size_t i = 0; i + 1 < r.output.size(); ++i)
            EXPECT_GE(static_cast<unsigned char>(r.output[i]), 0x20) << "byte " << i << " of " << r.output;
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
    }
}

TEST(Shell, WithoutATerminalOrADisplayOptionItSaysSoAndExitsTwo) {
    harness::TempTree tree;
    // No desktop either: on one, the window would be the default.
    std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + B800_BINARY + "' </dev/null >" +
                      tree.path("out").string() + " 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
