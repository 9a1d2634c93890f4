// Host names as a person meets them in b800: long names, spaces, names that
// differ only in case and FIFOs in the browser, and host paths given on the
// command line, run headless through a key script.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Lines = std::vector<std::string>;

using harness::sauce_record;

using harness::row_text;
using harness::window_rows;

class DosProgram : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("My Picture.ans", "LONG\r\n\x1a" + sauce_record("A long name", "Someone"));
        tree.write("PIC.ANS", "UPPER\r\n");
        tree.write("pic.ans", "lower\r\n");
        tree.write("Long Dir Name/INNER.ANS", "INNER\r\n");
        ASSERT_EQ(mkfifo(tree.path("pipe.ans").c_str(), 0644), 0);
    }
    harness::Run run(std::vector<std::string> args, const std::filesystem::path& cwd) {
        harness::Run r = harness::run_b800(args, cwd);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r;
    }
    harness::TempTree tree;
};

TEST_F(DosProgram, TheBrowserListsAliasesAndOpensWhatTheyStandFor) {
    auto r = run({"--keys=+1 snap Down Enter +1 snap Enter Down Down Down Down Enter +3 canvas Esc "
                  "+3 snap Esc"},
                 tree.root());
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 3u) << r.trace;
    // The FIFO is not there; the long picture is probed through its alias.
    EXPECT_EQ(window_rows(s[0]), (Lines{"..              DIR", "LONGDI~1        DIR",
                                        "MYPICT~1.ANS    A long name                          Someone", "PIC~1.ANS",
                                        "PIC~2.ANS", "A:              Drive", "B:              Drive"}));
    // Enter on the aliased directory lists it.
    EXPECT_EQ(window_rows(s[1])[1], "INNER.ANS");
    // PIC~2.ANS is pic.ans (host order puts PIC.ANS first).
    auto c = harness::canvases(r.trace);
    ASSERT_EQ(c.size(), 1u) << r.trace;
    EXPECT_EQ(row_text(c[0], 1, 1, 80), "lower");
    EXPECT_EQ(window_rows(s[2])[4], "PIC~2.ANS");
}

TEST_F(DosProgram, HostPathsOnTheCommandLineWorkAsTyped) {
    auto here = tree.mkdir("elsewhere");
    // An absolute host path with spaces shows that picture at once.
    auto r = run({"--keys=+2 canvas Esc", tree.path("My Picture.ans").string()}, here);
    auto c = harness::canvases(r.trace);
    ASSERT_EQ(c.size(), 1u) << r.trace;
    EXPECT_EQ(row_text(c[0], 1, 1, 80), "LONG");
    EXPECT_TRUE(harness::snaps(r.trace).empty());  // no browser on this path
    // A relative directory with "..", spaces and a trailing slash is listed.
    r = run({"--keys=+1 snap Esc", "../Long Dir Name/"}, here);
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 1u) << r.trace;
    EXPECT_EQ(window_rows(s[0])[1], "INNER.ANS");
    // A FIFO named on the command line is never opened: the browser comes up.
    r = run({"--keys=+1 snap Esc", "pipe.ans"}, tree.root());
    s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 1u) << r.trace;
    EXPECT_EQ(window_rows(s[0]), (Lines{"..              DIR", "ELSEWH~1        DIR", "LONGDI~1        DIR",
                                        "MYPICT~1.ANS    A long name                          Someone", "PIC~1.ANS",
                                        "PIC~2.ANS", "A:              Drive"}));
}

// Every drive the user maps is in the list: one past a letter left unmapped
// (F: without E:), and one whose file system gives no size (/proc).
TEST_F(DosProgram, EveryMappedDriveIsListedAndOpens) {
    auto r = run({"--drive=D:/proc", "--drive=F:" + tree.path("Long Dir Name").string(),
                  "--keys=+1 End +1 snap Enter +1 snap Esc"},
                 tree.root());
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 2u) << r.trace;
    Lines w = window_rows(s[0]);
    EXPECT_EQ((Lines{w.end() - 4, w.end()}), (Lines{"C:              Drive", "D:              Drive",
                                                    "E:              Drive", "F:              Drive"}));
    EXPECT_EQ(window_rows(s[1])[0], "INNER.ANS");  // F:'s root
}

// A chain of directories of 200-byte names, `levels` deep under `top`,
// made and removed through descriptors, since its full path is longer than
// the host takes in one call.
class DeepChain {
public:
    static constexpr std::size_t NAME_BYTES = 200;
    DeepChain(const std::filesystem::path& top, int levels) : top_(top), levels_(levels) {
        int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            mkdirat(fd, name().c_str(), 0755);
            int next = openat(fd, name().c_str(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
        }
        if (fd >= 0) close(fd);
    }
    ~DeepChain() {
        std::vector<int> fds{open(top_.c_str(), O_RDONLY | O_DIRECTORY)};
        for (int i = 0; i < levels_ && fds.back() >= 0; ++i)
            fds.push_back(openat(fds.back(), name().c_str(), O_RDONLY | O_DIRECTORY));
        for (int i = levels_ - 1; i >= 0; --i) {
            if (fds[static_cast<std::size_t>(i)] >= 0)
                unlinkat(fds[static_cast<std::size_t>(i)], name().c_str(), AT_REMOVEDIR);
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    static std::string name() { return std::string(NAME_BYTES, 'd'); }
    // The host path `depth` levels down.
    std::string path(int depth) const {
        std::string p = top_.string();
        for (int i = 0; i < depth; ++i) p += "/" + name();
        return p;
    }

private:
    std::filesystem::path top_;
    int levels_;
};

// Runs b800 headless with the working directory `depth` levels down the
// chain, reached a level at a time; its exit code and what it printed.
harness::Run run_in_deep(const DeepChain& chain, int depth, const std::vector<std::string>& args) {
    harness::TempTree scratch;
    std::string out = scratch.path("out.txt").string();
    pid_t child = fork();
    if (child == 0) {
        if (chdir(chain.path(0).c_str()) != 0) _exit(120);
        for (int i = 0; i < depth; ++i)
            if (chdir(DeepChain::name().c_str()) != 0) _exit(121);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<std::string> all{B800_BINARY, "--display=headless", "--trace=-"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(B800_BINARY, argv.data());
        _exit(122);
    }
    int status = 0;
    waitpid(child, &status, 0);
    harness::Run r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(out);
    r.output.assign(std::istreambuf_iterator<char>(in), {});
    r.trace = r.output;
    return r;
}

// Paths longer than the host takes: an argument or a working directory is
// a one-line message and exit 2 at start; a directory too deep to enter is
// refused, as an unreadable one is, and the browser goes back to its start.
TEST(DosProgramLongPaths, PathsTheHostCannotTakeAreRefused) {
    harness::TempTree tree;
    std::string argument;
    while (argument.size() < PATH_MAX + 100) argument += "SOMEDIR\\";
    auto r = harness::run_b800({"--keys=Esc", argument + "PIC.ANS"}, tree.root());
    EXPECT_EQ(r.exit_code, 2) << r.output;
    EXPECT_NE(r.output.find("longer than the host allows"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;

    const int levels = PATH_MAX / (DeepChain::NAME_BYTES + 1) + 2;
    DeepChain chain(tree.root(), levels);
    r = run_in_deep(chain, levels, {"--keys=Esc"});
    EXPECT_EQ(r.exit_code, 2) << r.output;
    EXPECT_NE(r.output.find("working directory"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;

    // The deepest level the host can still take, whose subdirectory it cannot.
    int depth = 0;
    while (chain.path(depth + 1).size() < PATH_MAX) ++depth;
    r = run_in_deep(chain, depth, {"--keys=+1 snap Down Enter +1 snap Esc"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 2u) << r.trace;
    EXPECT_EQ(window_rows(s[0])[1], "DDDDDD~1        DIR");
    EXPECT_EQ(window_rows(s[1]), window_rows(s[0]));  // back at the start, the same list
}

// A picture of 20 GiB with no chunk end in it takes half a minute to read
// to its end; a Ctrl-Break during the read ends the program at once, with
// 255 as on any Ctrl-Break.
TEST(DosProgramBreak, CtrlBreakEndsTheProgramWhileAHugePictureIsRead) {
    harness::TempTree tree;
    tree.write("HUGE.ANS", "");
    ASSERT_EQ(truncate(tree.path("HUGE.ANS").c_str(), 20ll << 30), 0);
    auto started = std::chrono::steady_clock::now();
    auto r = harness::run_b800({"--keys=Ctrl-Break", "HUGE.ANS"}, tree.root());
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.exit_code, 255) << r.output;
    EXPECT_NE(r.trace.find("exit 255"), std::string::npos) << r.trace;
    EXPECT_LT(seconds, 5.0) << "the break waited for the read";
}

}  // namespace
