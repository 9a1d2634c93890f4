// The real b800 on a pseudo-terminal that answers the start's question as a
// terminal that shows images would: the presenter follows the answer, the
// answers never reach the PC's keyboard (even when they come late), keys
// typed meanwhile do, and every way out deletes the images before the
// terminal is given back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/query.h"
#include "tests/support/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string KITTY_ANSWER = "\x1b_Gi=31;OK\x1b\\\x1b[?62;c";
const std::string SIXEL_ANSWER = "\x1b[?63;1;2;4;6c";
const std::string IMAGE = "\x1b_Ga=t";
const std::string SIXEL = "\x1bP0;1;0q";
const std::string REMOVE_ALL = "\x1b\\\x1b_Ga=d,d=I,i=47105,q=2\x1b\\";
const std::string LEAVE_ALTERNATE = "\x1b[?1049l";

class Pty {
public:
    // A window of 100 x 30 cells, 900 x 480 pixels unless `pixels` is false.
    Pty(const std::vector<std::string>& args, const std::filesystem::path& cwd, bool pixels = true) {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        size.ws_xpixel = pixels ? 900 : 0;
        size.ws_ypixel = pixels ? 480 : 0;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        tcgetattr(master_, &before);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            close(slave_);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            unsetenv("TMUX");
            unsetenv("STY");
            std::vector<char*> argv;
            std::string binary = B800_BINARY;
            argv.push_back(binary.data());
            std::vector<std::string> copies = args;
            for (auto& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Pty() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    // Reads until `text` has come (after `from`), for up to `ms`.
    bool read_until(const std::string& text, int ms = 8000, std::size_t from = 0) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (output.find(text, from) == std::string::npos) {
            if (Clock::now() >= end) return false;
            read_some(20);
        }
        return true;
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    bool ended(int& status, int ms = 8000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            read_some(20);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                while (read_some(100) > 0) {}
                return true;
            }
        }
        return false;
    }
    // Esc ends the still view of a short picture, but an Esc that comes while
    // the picture is still being read is taken as the key typed during
    // loading, and the view waits for the next one: a second Esc, then, if
    // the first has not ended it within a while.
    bool leave_still_view(int& status) {
        send("\x1b");
        if (ended(status, 1500)) return true;
        send("\x1b");
        return ended(status);
    }
    bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    termios modes_now() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    pid_t pid() const { return pid_; }

    std::string output;
    termios before{};

private:
    int read_some(int timeout_ms) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, timeout_ms) <= 0) return 0;
        char buffer[65536];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return 0;
        output.append(buffer, static_cast<std::size_t>(n));
        return static_cast<int>(n);
    }
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
};

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

std::string tall_picture() {
    std::string out;
    for (int r = 0; r < 40; ++r) out += "\x1b[" + std::to_string(31 + r % 7) + ";44mrow " + std::to_string(r) + "\r\n";
    return out;
}

TEST(TerminalPixelsPty, ThePresenterFollowsTheAnswer) {
    harness::TempTree tree;
    tree.write("pic.ans", "\x1b[1;31mRED\r\n");
    struct {
        const char* name;
        std::vector<std::string> options;
        std::string answer;
        bool kitty, sixel;
        bool pixels = true;          // the window's size in pixels is known
        const char* note = nullptr;  // text cells say why the window cannot have pixels
    } cases[] = {
        {"kitty", {}, KITTY_ANSWER, true, false},
        {"sixel", {}, SIXEL_ANSWER, false, true},
        {"both", {}, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c", true, false},
        {"text", {}, "\x1b[?62;1c", false, false},
        {"forced sixel", {"--pixels=sixel"}, KITTY_ANSWER, false, true},
        {"off", {"--pixels=off"}, KITTY_ANSWER, false, false},
        // Without the size in pixels, the cell's or the text area's from the answers.
        {"kitty cell size", {}, "\x1b_Gi=31;OK\x1b\\\x1b[6;16;9t\x1b[?62c", true, false, false},
        {"kitty area size", {}, "\x1b_Gi=31;OK\x1b\\\x1b[4;480;900t\x1b[?62c", true, false, false},
        {"kitty no size", {}, KITTY_ANSWER, false, false, false},
        // Never below 1:1: a window of 600 x 390 pixels gets text cells, which say why.
        {"kitty too small",
         {},
         "\x1b_Gi=31;OK\x1b\\\x1b[6;13;6t\x1b[?62c",
         false,
         false,
         false,
         "b800: text cells: pixels need 720x400, this window has 600x390"},
        // xterm's answers where its largest graphic is smaller than the picture.
        {"sixel limit too small",
         {},
         "\x1b[?2;0;480;312S\x1b[?2;0;640;480S\x1b[?63;1;2;4;6c",
         false,
         false,
         true,
         "b800: text cells: pixels need 720x400, this terminal's images 640x480 at most"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.push_back("pic.ans");
        Pty pty(args, tree.root(), c.pixels);
        bool asked = pty.read_until(platform::terminal::query::QUERY, 3000);
        if (asked) pty.send(c.answer);
        EXPECT_EQ(asked, c.options.empty() || c.options[0] != "--pixels=off");
        // Whatever is drawn, it is drawn within this time.
        std::string want = c.kitty ? IMAGE : c.sixel ? SIXEL : "RED";
        EXPECT_TRUE(pty.read_until(want, 5000));
        EXPECT_EQ(pty.output.find(IMAGE) != std::string::npos, c.kitty);
        EXPECT_EQ(pty.output.find(SIXEL) != std::string::npos, c.sixel);
        if (c.note != nullptr) {
            EXPECT_TRUE(pty.read_until(c.note, 5000)) << c.note;
        }
        int status = 0;
        ASSERT_TRUE(pty.leave_still_view(status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(TerminalPixelsPty, LateAnswersAreNoKeysAndKeysTypedMeanwhileCount) {
    harness::TempTree tree;
    tree.write("short.ans", "short\r\n");
    tree.write("tall.ans", tall_picture());
    {
        // The answer comes after the start stopped waiting: text cells, and
        // the still view, which any Esc would end, goes on.
        Pty pty({"short.ans"}, tree.root());
        ASSERT_TRUE(pty.read_until(platform::terminal::query::QUERY, 3000));
        std::this_thread::sleep_for(600ms);
        pty.send(KITTY_ANSWER);
        std::this_thread::sleep_for(600ms);
        int status = 0;
        EXPECT_FALSE(pty.ended(status, 300)) << "the late answer ended the still view";
        EXPECT_EQ(pty.output.find(IMAGE), std::string::npos);
        pty.send("\x1b");
        ASSERT_TRUE(pty.ended(status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    {
        // Esc typed before the answer: it stops the preview of a tall
        // picture and leaves after one step, with no other key.
        Pty pty({"tall.ans"}, tree.root());
        ASSERT_TRUE(pty.read_until(platform::terminal::query::QUERY, 3000));
        pty.send("\x1b" + KITTY_ANSWER);
        int status = 0;
        ASSERT_TRUE(pty.ended(status)) << "the Esc typed during the question was lost";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_NE(pty.output.find(IMAGE), std::string::npos);
    }
}

TEST(TerminalPixelsPty, EveryWayOutDeletesTheImagesAndRestoresTheTerminal) {
    struct Way {
        const char* name;
        const char* keys;
        int signal_number;
    } ways[] = {{"Esc", "\x1b", 0},
                {"Ctrl-C", "\x03", 0},
                {"SIGTERM", "", SIGTERM},
                {"SIGHUP", "", SIGHUP},
                {"SIGSEGV", "", SIGSEGV}};
    harness::TempTree tree;
    tree.write("tall.ans", tall_picture());
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Pty pty({"tall.ans"}, tree.root());
        ASSERT_TRUE(pty.read_until(platform::terminal::query::QUERY, 3000));
        pty.send(KITTY_ANSWER);
        // While the preview moves the image: placements.
        ASSERT_TRUE(pty.read_until("a=p,", 5000));
        if (way.signal_number != 0)
            kill(pty.pid(), way.signal_number);
        else
            pty.send(way.keys);
        int status = 0;
        ASSERT_TRUE(pty.ended(status));
        std::size_t leave = pty.output.rfind(LEAVE_ALTERNATE);
        ASSERT_NE(leave, std::string::npos);
        std::size_t removed = pty.output.rfind(REMOVE_ALL, leave);
        ASSERT_NE(removed, std::string::npos) << "the images were not deleted";
        for (const char* again : {"\x1b_Ga=t", "\x1b_Ga=f", "\x1b_Ga=p"})
            EXPECT_EQ(pty.output.find(again, removed), std::string::npos) << "an image came back after the deletion";
        // The tail from the deletion on holds only the way out.
        EXPECT_LT(leave - removed, 200u);
        EXPECT_TRUE(same_modes(pty.before, pty.modes_now()));
    }
}

}  // namespace
