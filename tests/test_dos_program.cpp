// Host names as a person meets them in b800: long names, spaces, names that
// differ only in case and FIFOs in the browser, and host paths given on the
// command line, run headless through a key script.
#include <sys/stat.h>

#include <gtest/gtest.h>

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

}  // namespace
