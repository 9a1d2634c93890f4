// The real b800 on a pseudo-terminal opened here: every byte it writes is
// played on the whitelist model, and after every way out the terminal's
// modes must be the ones it had before.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/terminal/terminal_model.h"

namespace {

using Clock = std::chrono::steady_clock;

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class PtyRun {
public:
    PtyRun(const std::vector<std::string>& args, const std::filesystem::path& cwd, int columns = 80, int rows = 25,
           const char* colorterm = nullptr, const char* term = "xterm-256color")
        : model(columns, rows) {
        model.allow_modes = true;
        model.check_depth = true;
        model.depth = colorterm != nullptr ? platform::terminal::render::ColourDepth::TRUECOLOR
                                           : platform::terminal::render::ColourDepth::XTERM256;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return;
        }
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
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            setenv("TERM", term, 1);
            setenv("LANG", "C.UTF-8", 1);
            if (colorterm != nullptr)
                setenv("COLORTERM", colorterm, 1);
            else
                unsetenv("COLORTERM");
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

    ~PtyRun() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    // Reads what b800 writes for up to `ms`, or until `done` holds.
    bool read_until(const std::function<bool()>& done, int ms = 8000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            read_some(static_cast<int>(std::min<long long>(left, 50)));
        }
        return true;
    }

    // Reads until nothing has come for `quiet_ms`.
    void read_quiet(int quiet_ms = 300) {
        while (read_some(quiet_ms) > 0) {}
    }

    bool shows(const std::string& text) const {
        for (int r = 0; r < model.rows(); ++r)
            if (model.row_text(r).find(text) != std::string::npos) return true;
        return false;
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(master_, bytes.data(), bytes.size()));
    }

    // Waits for the process to end (or stop), reading all the while.
    bool wait_status(int& status, int options = 0, int ms = 8000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            read_some(20);
            pid_t r = waitpid(pid_, &status, WNOHANG | options);
            if (r == pid_) {
                if (WIFEXITED(status) || WIFSIGNALED(status)) exited_ = true;
                read_quiet(100);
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
        if (wait_status(status, 0, 1500)) return true;
        send("\x1b");
        return wait_status(status);
    }

    termios modes_now() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }

    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        model.resize(columns, rows);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    pid_t pid() const { return pid_; }
    int master() const { return master_; }

    terminal_model::Terminal model;
    termios before{};
    std::string output;
    bool stall = false;              // stop reading: the terminal does not keep up
    std::size_t read_limit = 65536;  // bytes taken at most by one read, as a slow terminal does

    int read_some(int timeout_ms) {
        if (stall) {
            usleep(static_cast<useconds_t>(timeout_ms) * 1000);
            return 0;
        }
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, timeout_ms) <= 0) return 0;
        char buffer[65536];
        ssize_t n = read(master_, buffer, std::min(sizeof buffer, read_limit));
        if (n <= 0) return 0;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        output.append(chunk);
        model.feed(chunk);
        return static_cast<int>(n);
    }

private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// The screen on leaving: normal screen, cursor shown, modes as before, and
// nothing but b800's own sequences on the way.
void expect_restored(PtyRun& run) {
    EXPECT_EQ("", run.model.error);
    EXPECT_TRUE(run.model.in_ground()) << "output ends inside a sequence";
    EXPECT_FALSE(run.model.alternate);
    EXPECT_TRUE(run.model.cursor_visible);
    EXPECT_TRUE(run.model.whole_screen_scrolls());
    EXPECT_TRUE(same_modes(run.before, run.modes_now())) << "terminal modes not restored";
}

std::string colour_picture() {
    return "\x1b[1;31mRED\x1b[0m \x1b[44;33mYB\x1b[0m \xdb\xb2\xb1\xb0 \x1b[5;32mblink\x1b[0m\r\n";
}

TEST(TerminalPty, PictureShowsInItsColoursAndEscRestores) {
    harness::TempTree tree;
    tree.write("pic.ans", colour_picture());
    PtyRun run({"pic.ans"}, tree.root());
    ASSERT_TRUE(run.read_until([&] { return run.shows("RED YB"); })) << run.model.error;
    EXPECT_TRUE(run.model.alternate);
    EXPECT_FALSE(run.model.cursor_visible);
    EXPECT_EQ(12, run.model.at(0, 0).foreground);  // light red
    EXPECT_EQ(0, run.model.at(0, 0).background);
    EXPECT_EQ(6, run.model.at(4, 0).foreground);  // brown
    EXPECT_EQ(1, run.model.at(4, 0).background);
    EXPECT_EQ(U'\u2588', run.model.at(7, 0).glyph);
    EXPECT_EQ(U'\u2591', run.model.at(10, 0).glyph);
    // The blinking word comes and goes.
    ASSERT_TRUE(run.read_until([&] { return run.model.at(12, 0).glyph == U' '; }, 3000));
    ASSERT_TRUE(run.read_until([&] { return run.model.at(12, 0).glyph == U'b'; }, 3000));
    EXPECT_EQ(2, run.model.at(12, 0).foreground);
    run.send("\x1b");
    int status = 0;
    ASSERT_TRUE(run.wait_status(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    expect_restored(run);
}

// Each tone of the speaker rings the terminal's bell once.
TEST(TerminalPty, EachToneRingsTheBellOnce) {
    harness::TempTree tree;
    tree.write("bell.ans", "one\x07two\x07three\x07\r\n");
    PtyRun run({"bell.ans"}, tree.root());
    ASSERT_TRUE(run.read_until([&] { return run.shows("onetwothree") && run.model.bells == 3; })) << run.model.error;
    run.read_quiet(300);
    EXPECT_EQ(3, run.model.bells);
    run.send("\x1b");
    int status = 0;
    ASSERT_TRUE(run.wait_status(status));
    EXPECT_EQ(3, run.model.bells);
    expect_restored(run);
}

// The notes of ANSI music are no bells: a terminal rings only the bell's
// tone, with --sound too where the host has no audio device.
TEST(TerminalPty, MusicRingsNoBell) {
    harness::TempTree tree;
    tree.write("tune.ans", "one\x07\x1b[MT255L64CDEFGAB\x0etwo\x07\r\n");
    for (bool sound : {false, true}) {
        std::vector<std::string> args = {"tune.ans"};
        if (sound) args.insert(args.begin(), "--sound");
        PtyRun run(args, tree.root());
        ASSERT_TRUE(run.read_until([&] { return run.shows("onetwo"); })) << run.model.error;
        run.read_quiet(300);
        // Without a device the bell stays; with one, the speaker sounds both instead.
        if (!sound || run.model.bells != 0) {
            EXPECT_EQ(2, run.model.bells) << sound;
        }
        run.send("\x1b");
        int status = 0;
        ASSERT_TRUE(run.wait_status(status));
        expect_restored(run);
    }
}

TEST(TerminalPty, TruecolorWhenTheTerminalSaysSo) {
    harness::TempTree tree;
    tree.write("pic.ans", colour_picture());
    PtyRun run({"pic.ans"}, tree.root(), 80, 25, "truecolor");
    ASSERT_TRUE(run.read_until([&] { return run.shows("RED YB"); })) << run.model.error;
    EXPECT_NE(std::string::npos, run.output.find("\x1b[38;2;255;85;85"));
    int status = 0;
    ASSERT_TRUE(run.leave_still_view(status));
    expect_restored(run);
}

// Every way out gives the terminal back: Esc, Ctrl-C (Ctrl-Break, exit
// 255), and the signals that end a program.
TEST(TerminalPty, EveryWayOutRestoresTheTerminal) {
    struct Way {
        const char* name;
        const char* keys;
        int signal_number;
        int exit_code;  // -1: ended by the signal
    };
    const Way ways[] = {
        {"Esc", "\x1b", 0, 0},        {"Ctrl-C", "\x03", 0, 255}, {"SIGTERM", "", SIGTERM, -1},
        {"SIGHUP", "", SIGHUP, -1},   {"SIGINT", "", SIGINT, -1}, {"SIGQUIT", "", SIGQUIT, -1},
        {"SIGSEGV", "", SIGSEGV, -1},
    };
    harness::TempTree tree;
    tree.write("pic.ans", colour_picture());
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        PtyRun run({"pic.ans"}, tree.root());
        ASSERT_TRUE(run.read_until([&] { return run.shows("RED YB"); })) << run.model.error;
        int status = 0;
        if (way.signal_number != 0) {
            kill(run.pid(), way.signal_number);
            ASSERT_TRUE(run.wait_status(status));
        } else if (way.keys[0] == '\x1b') {
            ASSERT_TRUE(run.leave_still_view(status));
        } else {
            run.send(way.keys);
            ASSERT_TRUE(run.wait_status(status));
        }
        if (way.exit_code >= 0) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(way.exit_code, WEXITSTATUS(status));
        } else if (way.signal_number == SIGSEGV && WIFEXITED(status)) {
            // Under the sanitizers their own handler reports it on the
            // terminal and exits: check what b800 wrote up to its restore.
            EXPECT_NE(0, WEXITSTATUS(status));
            std::size_t leave = run.output.rfind("\x1b[?1049l");
            ASSERT_NE(std::string::npos, leave);
            run.model = terminal_model::Terminal(80, 25);
            run.model.allow_modes = true;
            run.model.feed(run.output.substr(0, leave + 8));
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(way.signal_number, WTERMSIG(status));
        }
        expect_restored(run);
    }
}

// A resize redraws at once, at the new size; a small terminal shows the
// size it needs, and nothing is drawn beyond its edges.
TEST(TerminalPty, ResizeRedrawsAtOnce) {
    harness::TempTree tree;
    std::string picture;
    for (int row = 1; row <= 25; ++row)
        picture += "\x1b[" + std::to_string(row % 7 + 31) + "mrow" + std::to_string(row) + "\r\n";
    tree.write("rows.ans", picture);
    PtyRun run({"rows.ans"}, tree.root());
    ASSERT_TRUE(run.read_until([&] { return run.shows("row25"); })) << run.model.error;
    run.read_quiet();
    int clears = run.model.clears;
    run.resize(30, 10);
    ASSERT_TRUE(run.read_until([&] { return run.model.clears > clears && run.shows("b800 needs a terminal"); }, 3000))
        << run.model.error;
    EXPECT_EQ("b800 needs a terminal of 80x25", run.model.row_text(0).substr(0, 30));
    run.read_quiet();
    clears = run.model.clears;
    run.resize(100, 40);
    ASSERT_TRUE(run.read_until([&] { return run.model.clears > clears && run.shows("row25"); }, 3000))
        << run.model.error;
    run.send("\x1b");
    int status = 0;
    ASSERT_TRUE(run.wait_status(status));
    expect_restored(run);
}

// Whatever a picture or a file name holds, only b800's own sequences and
// printable glyphs reach the terminal.
TEST(TerminalPty, RandomPicturesAndNamesReachTheTerminalOnlyAsGlyphs) {
    std::mt19937 random(800);
    harness::TempTree tree;
    for (int i = 0; i < 3; ++i) {
        std::string bytes;
        for (int k = 0; k < 6000; ++k) bytes += static_cast<char>(random());
        // Escape-heavy noise as well.
        for (int k = 0; k < 2000; ++k) bytes += "\x1b[\x07\x1b]0;\x9b\r\n\x00\x1a"[random() % 12];
        tree.write("noise" + std::to_string(i) + ".ans", bytes);
        PtyRun run({"noise" + std::to_string(i) + ".ans"}, tree.root());
        run.read_until([&] { return !run.model.error.empty(); }, 1200);
        run.send("\x1b[6~\x1b[6~\x1b[F");
        run.read_until([&] { return !run.model.error.empty(); }, 600);
        run.send("\x1b");
        int status = 0;
        ASSERT_TRUE(run.wait_status(status));
        expect_restored(run);
    }
    harness::TempTree names;
    for (int i = 0; i < 24; ++i) {
        std::string name;
        for (int k = 0; k < 6; ++k) {
            char c = static_cast<char>(random() % 255 + 1);
            name += c == '/' ? '\x1b' : c;
        }
        names.write(name + ".ans", "\x1b[31mx");
        names.write("\x1b[2J\x07" + std::to_string(i) + ".ans", "y");
    }
    PtyRun run({}, names.root());
    run.read_until([&] { return !run.model.error.empty(); }, 1500);
    run.send("\x1b[B\x1b[B\x1b[B\x1b[6~\x1b[6~");
    run.read_until([&] { return !run.model.error.empty(); }, 800);
    run.send("\x1b");
    int status = 0;
    ASSERT_TRUE(run.wait_status(status));
    expect_restored(run);
}

// When the terminal does not keep up, frames are dropped, not queued: after
// a stall only about what one frame takes is still to come.
TEST(TerminalPty, FramesAreSkippedWhileTheTerminalIsBusy) {
    harness::TempTree tree;
    std::string picture;
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 80; ++column) {
            picture += "\x1b[" + std::to_string(30 + (row + column) % 8) + ";" +
                       std::to_string(40 + (row * 3 + column) % 8) + "m";
            picture += static_cast<char>('A' + (row + column) % 26);
        }
    }
    tree.write("tall.ans", picture);
    PtyRun run({"tall.ans"}, tree.root());
    ASSERT_TRUE(run.read_until([&] { return run.model.glyphs > 2000; })) << run.model.error;
    std::size_t first_frame_bytes = run.output.size();
    run.stall = true;
    run.read_some(1500);  // the preview goes on scrolling meanwhile
    run.send("\x1b");
    run.read_some(500);
    std::size_t before_resume = run.output.size();
    run.stall = false;
    int status = 0;
    ASSERT_TRUE(run.wait_status(status));
    EXPECT_TRUE(WIFEXITED(status));
    std::size_t after_resume = run.output.size() - before_resume;
    // What the terminal's own buffer held, the rest of one frame, and the
    // frame after Esc: nothing like the ~100 frames of the stall.
    EXPECT_LT(after_resume, 256 * 1024 + 3 * first_frame_bytes) << "first frame " << first_frame_bytes;
    std::printf("first frame %zu bytes, %zu bytes came after the stall\n", first_frame_bytes, after_resume);
    expect_restored(run);
}

// CPU time the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return -1;
    char text[1024] = {};
    std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return -1;
    long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) return -1;
    return utime + stime;
}

// How often the process has gone to sleep and woken: an idle one shows none.
long wakeups(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) return -1;
    char line[256];
    long total = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long n = 0;
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) total += n;
        if (std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) total += n;
    }
    std::fclose(f);
    return total;
}

// A still picture larger than the terminal takes in one write, read by a
// slow terminal: the rest is written as the terminal drains, sleeping in
// between, and once it is all there the program sleeps until a key.
TEST(TerminalPty, APartialWriteIsFinishedWithoutSpinning) {
    harness::TempTree tree;
    std::string picture;
    for (int row = 0; row < 24; ++row) {
        // 80 columns: the cursor wraps to the next row by itself.
        for (int column = 0; column < 80; ++column)
            picture += "\x1b[" + std::to_string(30 + (row + column) % 8) + ";" +
                       std::to_string(40 + (row * 3 + column + 1) % 8) + "m" + static_cast<char>('A' + column % 26);
    }
    picture += "\x1b[0mlast row";
    tree.write("dense.ans", picture);
    PtyRun run({"dense.ans"}, tree.root());
    run.read_limit = 512;
    long cpu_before = cpu_ticks(run.pid());
    auto start = Clock::now();
    int reads = 0;
    while (!run.shows("last row") && reads < 1000) {
        usleep(5000);
        if (run.read_some(0) > 0) ++reads;
    }
    double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu_s = static_cast<double>(cpu_ticks(run.pid()) - cpu_before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    ASSERT_TRUE(run.shows("last row")) << run.model.error;
    EXPECT_GT(run.output.size(), 20000u) << "the picture should not fit one write to the terminal";
    for (int row = 0; row < 24; ++row) EXPECT_EQ('A', run.model.row_text(row)[0]) << row;
    EXPECT_LT(cpu_s, 0.2 * wall_s) << reads << " reads in " << wall_s << " s";
    run.read_limit = 65536;
    run.read_quiet(200);
    long before = wakeups(run.pid());
    run.read_some(600);
    EXPECT_LT(wakeups(run.pid()) - before, 10) << "wakeups in 0.6 s of a still picture";
    run.send("\x1b");
    int status = 0;
    ASSERT_TRUE(run.wait_status(status));
    expect_restored(run);
}

// A terminal that takes each frame in parts, draining a few milliseconds
// after it comes (as an emulator busy drawing does): the rest of a frame is
// written when the terminal is writable again, with nothing polled in
// between. A terminal without scrolling makes every step of the preview a
// full redraw, larger than the terminal takes at once.
TEST(TerminalPty, ASlowTerminalCostsLittleCpu) {
    harness::TempTree tree;
    std::string picture;
    for (int row = 0; row < 200; ++row)
        for (int column = 0; column < 80; ++column)
            picture += "\x1b[" + std::to_string((row + column) % 2) + ";" + std::to_string(30 + (row + column) % 8) +
                       ";" + std::to_string(40 + (row * 3 + column) % 8) + "m" +
                       static_cast<char>('A' + (row + column) % 26);
    tree.write("tall.ans", picture);
    PtyRun run({"tall.ans"}, tree.root(), 80, 25, nullptr, "xterm-color");
    ASSERT_TRUE(run.read_until([&] { return run.output.size() > 20000; }));
    long cpu_before = cpu_ticks(run.pid());
    auto start = Clock::now();
    std::size_t bytes_before = run.output.size();
    while (Clock::now() - start < std::chrono::milliseconds(1500)) {
        pollfd fd{run.master(), POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0) continue;
        usleep(4000);
        while (run.read_some(0) > 0) {}
    }
    double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu_s = static_cast<double>(cpu_ticks(run.pid()) - cpu_before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::size_t bytes = run.output.size() - bytes_before;
    EXPECT_GT(bytes, 200000u) << "the preview should keep the terminal busy";
    // Drawing itself takes about 1% (20% under the sanitizers); spinning took 63%.
    EXPECT_LT(cpu_s, 0.4 * wall_s) << bytes << " bytes in " << wall_s << " s";
    std::printf("%zu bytes in %.2f s, CPU %.0f%%\n", bytes, wall_s, 100 * cpu_s / wall_s);
    run.send("\x1b");
    int status = 0;
    ASSERT_TRUE(run.wait_status(status));
}

TEST(TerminalPty, NotATerminal) {
    harness::TempTree tree;
    std::filesystem::path log = tree.path("log");
    std::string command = std::string(B800_BINARY) + " --display=terminal </dev/null >" + log.string() + " 2>&1";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    std::FILE* f = std::fopen(log.c_str(), "r");
    ASSERT_NE(nullptr, f);
    char line[256] = {};
    EXPECT_NE(nullptr, std::fgets(line, sizeof line, f));
    std::fclose(f);
    EXPECT_STREQ("b800: standard input and output are not a terminal\n", line);
}

}  // namespace
