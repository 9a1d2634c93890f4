// The choice at start, over pipes standing in for the terminal: what is
// asked, what the answers choose, keys typed meanwhile kept for the
// program, answers that come too late taken out of the input, and the way
// out that deletes the images.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/terminal/pixels.h"

namespace {

namespace pixels = platform::terminal::pixels;
using pixels::Pixels;

struct Pipes {
    int input[2] = {-1, -1};   // the terminal's answers, to b800
    int output[2] = {-1, -1};  // b800's question, to the terminal
    Pipes() {
        EXPECT_EQ(pipe(input), 0);
        EXPECT_EQ(pipe2(output, O_NONBLOCK), 0);
        pixels::reset();
        unsetenv("TMUX");
        unsetenv("STY");
    }
    ~Pipes() {
        for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
        pixels::reset();
    }
    void answer(const std::string& bytes) {
        ASSERT_EQ(write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string asked() {
        char buffer[4096];
        ssize_t n = read(output[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
};

TEST(TerminalPixelsStart, KittyAnswersChooseKittyAndKeysTypedMeanwhileAreKept) {
    Pipes p;
    // A key typed before the answers, then the answers (a pipe has no
    // pixel size: the cell size comes from the answer).
    p.answer("q\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[?62;4c");
    pixels::start(p.input[0], p.output[1], "xterm-kitty");
    EXPECT_EQ(p.asked(), platform::terminal::query::QUERY);
    EXPECT_EQ(pixels::chosen(), Pixels::KITTY);
    EXPECT_EQ(pixels::take_typeahead(), "q");
    EXPECT_EQ(pixels::take_typeahead(), "");
    std::string leave = pixels::leave_sequence();
    EXPECT_NE(leave.find("\x1b_Ga=d,d=I,i=47105,q=2\x1b\\"), std::string::npos);
    EXPECT_EQ(leave.rfind("\x1b\\", 0), 0u);
    // The answers came in time: the input is no longer looked at.
    std::string passed;
    pixels::filter_input("\x1b[?62;4c", 8, passed);
    EXPECT_EQ(passed, "\x1b[?62;4c");
}

TEST(TerminalPixelsStart, WithoutAnAnswerTextCellsAndLateAnswersAreTakenOut) {
    Pipes p;
    pixels::start(p.input[0], p.output[1], "xterm");
    EXPECT_EQ(pixels::chosen(), Pixels::OFF);
    EXPECT_EQ(pixels::leave_sequence(), "");
    std::string passed;
    std::string late = "a\x1b_Gi=31;OK\x1b\\\x1b[4;480;900t";
    pixels::filter_input(late.data(), late.size(), passed);
    EXPECT_EQ(passed, "a");
    // A lone ESC at the end of a read is the Esc key, at once.
    pixels::filter_input("\x1b", 1, passed);
    EXPECT_EQ(passed, "a\x1b");
    std::string rest = "\x1b[?62;4cb";
    pixels::filter_input(rest.data(), rest.size(), passed);
    EXPECT_EQ(passed,
              "a\x1b"
              "b");
    // After the device attributes nothing more is taken out.
    pixels::filter_input("\x1b[?62;4c", 8, passed);
    EXPECT_EQ(passed,
              "a\x1b"
              "b\x1b[?62;4c");
}

TEST(TerminalPixelsStart, UnderTmuxOrOnTheConsoleNothingIsAskedUnlessAPresenterIsNamed) {
    {
        Pipes p;
        setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
        pixels::start(p.input[0], p.output[1], "tmux-256color");
        EXPECT_EQ(p.asked(), "");
        EXPECT_EQ(pixels::chosen(), Pixels::OFF);
    }
    {
        Pipes p;
        setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
        p.answer("\x1b[6;16;8t\x1b[?62c");
        pixels::request(Pixels::SIXEL);
        pixels::start(p.input[0], p.output[1], "tmux-256color");
        EXPECT_EQ(pixels::chosen(), Pixels::SIXEL);
        unsetenv("TMUX");
    }
    {
        Pipes p;
        pixels::start(p.input[0], p.output[1], "linux");
        EXPECT_EQ(p.asked(), "") << "the Linux console would print the question";
    }
    {
        Pipes p;
        pixels::request(Pixels::OFF);
        pixels::start(p.input[0], p.output[1], "xterm-kitty");
        EXPECT_EQ(p.asked(), "");
        EXPECT_FALSE(pixels::active());
    }
}

TEST(TerminalPixelsStart, NoCellSizeMeansTextCells) {
    Pipes p;
    p.answer("\x1b_Gi=31;OK\x1b\\\x1b[?62c");
    pixels::start(p.input[0], p.output[1], "xterm-kitty");
    EXPECT_EQ(pixels::chosen(), Pixels::OFF);
}

}  // namespace
