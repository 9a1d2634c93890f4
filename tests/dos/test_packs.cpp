// Art packs as a person meets them: b800 run headless over a tree holding a
// ZIP, its members listed with their titles, a picture opened inside, a
// nested archive entered, ".." leading back out, the pack named on the
// command line; and, under strace, nothing written anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using harness::Member;
using harness::Snap;
using Lines = std::vector<std::string>;

const std::string RED_HI = "\x1b[1;31mHI\x1b[0m\r\n\x1a" + harness::sauce_record("Red Hello", "Tester");

// Columns 2 to 75 of a window row without the trailing blanks.
std::string row(const Snap& s, int r) {
    std::string cells;
    for (int c = 2; c <= 75; ++c) cells += static_cast<char>(s.cell(c, r) >> 8);
    while (!cells.empty() && cells.back() == ' ') cells.pop_back();
    return cells;
}
Lines window(const Snap& s) {
    Lines out;
    for (int r = 18; r <= 24; ++r) out.push_back(row(s, r));
    return out;
}
int highlighted(const Snap& s) {
    for (int k = 0; k < 7; ++k)
        if ((s.cell(2, 18 + k) & 0xFF) == 0x70) return k;
    return -1;
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file under `root` with its size, time and content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string what = e.is_directory() ? "dir" : std::to_string(e.file_size()) + " " + read_file(e.path());
        what += " " + std::to_string(e.last_write_time().time_since_epoch().count());
        out[e.path().string()] = what;
    }
    return out;
}

class Packs : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path inner = tree_.path("inner.zip");
        harness::write_zip(inner, {{"IN.ANS", "inside\r\n\x1a" + harness::sauce_record("Inside", "Nested")}});
        std::string inner_bytes = read_file(inner);
        fs::remove(inner);
        harness::write_zip(tree_.path("PACK.ZIP"),
                           {{"RED.ANS", RED_HI},
                            {"BLUE.ANS", "blue\r\n\x1a" + harness::sauce_record("Blue", "Painter"), false, true},
                            {"Long Picture Name.ans", "long\r\n"},
                            {"sub/DEEP.ANS", "deep\r\n"},
                            {"../../ESCAPE.ANS", "escape\r\n"},
                            {"INNER.ZIP", inner_bytes}});
        tree_.write("LOOSE.ANS", "loose\r\n");
    }
    harness::Run run(const std::string& keys, std::vector<std::string> more = {}) {
        more.insert(more.begin(), "--keys=" + keys);
        harness::Run r = harness::run_b800(more, tree_.root());
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r;
    }
    harness::TempTree tree_;
};

const Lines PACK_TOP{"..              DIR",
                     "INNER.ZIP       DIR",
                     "SUB             DIR",
                     "BLUE.ANS        Blue                                 Painter",
                     "ESCAPE.ANS",
                     "LONGPI~1.ANS",
                     "RED.ANS         Red Hello                            Tester"};

const std::string WALK =
    "Down Enter +1 snap Down*6 Enter +3 canvas Esc +3 snap Home Down Enter +1 snap Enter +1 snap "
    "Enter +1 snap Esc";

TEST_F(Packs, APackIsBrowsedLikeADirectoryAndLeftByItsParentEntry) {
    auto r = run(WALK);
    auto s = harness::snaps(r.trace);
    ASSERT_EQ(s.size(), 5u) << r.trace;
    EXPECT_EQ(window(s[0]), PACK_TOP);
    EXPECT_EQ(highlighted(s[0]), 0);
    auto c = harness::canvases(r.trace);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].cell(1, 1), 0x480C);  // H in bright red
    EXPECT_EQ(c[0].cell(2, 1), 0x490C);
    // Back from the picture: the same list, the picture selected.
    EXPECT_EQ(window(s[1]), PACK_TOP);
    EXPECT_EQ(highlighted(s[1]), 6);
    // The nested archive, with its own title; its ".." back to the pack.
    EXPECT_EQ(window(s[2]), (Lines{"..              DIR", "IN.ANS          Inside                               Nested",
                                   "A:              Drive", "B:              Drive", "C:              Drive", "", ""}));
    EXPECT_EQ(window(s[3]), PACK_TOP);
    // The pack's ".." leads to the host directory holding it.
    EXPECT_EQ(window(s[4]), (Lines{"..              DIR", "PACK.ZIP        DIR", "LOOSE.ANS", "A:              Drive",
                                   "B:              Drive", "C:              Drive", ""}));
}

TEST_F(Packs, APackNamedOnTheCommandLineIsBrowsed) {
    for (std::string argument :
         {std::string("PACK.ZIP"), std::string("pack.zip/"), (tree_.root() / "PACK.ZIP").string()}) {
        auto r = run("+1 snap Esc", {argument});
        auto s = harness::snaps(r.trace);
        ASSERT_EQ(s.size(), 1u) << argument << r.trace;
        EXPECT_EQ(window(s[0]), PACK_TOP) << argument;
    }
    // A member named on the command line is shown at once.
    auto r = run("+3 canvas Esc", {"PACK.ZIP/RED.ANS"});
    auto c = harness::canvases(r.trace);
    ASSERT_EQ(c.size(), 1u) << r.trace;
    EXPECT_EQ(c[0].cell(1, 1), 0x480C);
}

// Under strace: no file is made, changed, renamed or removed, and nothing
// is written but the trace on standard output and the memory files that
// hold the members read. (The leak checker of a sanitizer build cannot run
// under ptrace.)
TEST_F(Packs, NothingIsWrittenAnywhere) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    auto before = snapshot(tree_.root());
    harness::TempTree scratch;
    fs::path log = scratch.path("strace.log");
    fs::path out = scratch.path("out.txt");
    std::string command = "cd " + shell_quote(tree_.root().string()) +
                          " && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o " + shell_quote(log.string()) +
                          " -e trace=%file,%desc,memfd_create " + shell_quote(B800_BINARY) + " --display=headless " +
                          shell_quote("--keys=" + WALK) + " --trace=- </dev/null >" + shell_quote(out.string()) +
                          " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(out);
    ASSERT_NE(read_file(out).find("exit 0"), std::string::npos);
    EXPECT_EQ(snapshot(tree_.root()), before);

    const std::regex changes(
        R"(^\d+ +(unlink|unlinkat|rename|renameat|renameat2|mkdir|mkdirat|rmdir|link|linkat|symlink|symlinkat|)"
        R"(chmod|fchmod|fchmodat|chown|fchown|lchown|fchownat|truncate|utime|utimes|utimensat|futimesat|mknod|)"
        R"(mknodat|setxattr|lsetxattr|fsetxattr|removexattr|lremovexattr|fremovexattr|creat)\()");
    const std::regex write_open(R"(^\d+ +(open|openat|openat2)\(.*(O_WRONLY|O_CREAT|O_TRUNC|O_APPEND))");
    const std::regex writes(
        R"(^\d+ +(write|pwrite64|writev|pwritev|pwritev2|ftruncate|fallocate|sendfile|copy_file_range|splice)\((\d+)(<[^>]*>)?)");
    const std::regex shared_map(R"(^\d+ +mmap\(.*PROT_WRITE.*MAP_SHARED.*, (\d+)(<[^>]*>)?,)");
    std::istringstream lines(read_file(log));
    std::string line;
    int memory_files = 0;
    int archive_opens = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        EXPECT_FALSE(std::regex_search(line, changes)) << line;
        EXPECT_FALSE(std::regex_search(line, write_open)) << line;
        if (std::regex_search(line, m, writes)) {
            bool own_output = m[2] == "1" || m[2] == "2";
            bool memory = m[3].str().rfind("</memfd:b800-member", 0) == 0;
            bool pipe = m[3].str().rfind("<pipe:", 0) == 0;  // (the sanitizers' own)
            EXPECT_TRUE(own_output || memory || pipe) << line;
        }
        if (std::regex_search(line, m, shared_map)) {
            EXPECT_EQ(m[2].str().rfind("</memfd:", 0), 0u) << line;
        }
        if (line.find("memfd_create(\"b800-member\"") != std::string::npos) ++memory_files;
        if (line.find("PACK.ZIP\", O_RDONLY") != std::string::npos) ++archive_opens;
    }
    EXPECT_GT(memory_files, 0);  // the members were read, into memory
    EXPECT_GT(archive_opens, 0);
}

// The archive libraries are loaded when the first pack is read: a run that
// meets none never maps them (nor the libraries they bring).
TEST_F(Packs, TheArchiveLibrariesAreLoadedForAPackOnly) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    harness::TempTree scratch;
    auto libraries_opened = [&](const std::string& keys, const std::string& argument) {
        fs::path log = scratch.path("strace.log");
        std::string command = "cd " + shell_quote(tree_.root().string()) +
                              " && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + shell_quote(log.string()) +
                              " -e trace=openat " + shell_quote(B800_BINARY) + " --display=headless " +
                              shell_quote("--keys=" + keys) + " " + argument + " </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << keys;
        std::string opened = read_file(log);
        return std::pair{opened.find("libarchive.so") != std::string::npos,
                         opened.find("libdeflate.so") != std::string::npos};
    };
    EXPECT_EQ(libraries_opened("+3 Esc", "LOOSE.ANS"), std::pair(false, false)) << "a picture";
    EXPECT_EQ(libraries_opened("+1 Down Down Esc", ""), std::pair(false, false)) << "a folder beside a pack";
    EXPECT_EQ(libraries_opened(WALK, ""), std::pair(true, true)) << "into the pack";
}

// b800 run headless in `dir` with at most `kib` KiB of address space (a
// sanitizer build cannot run so: it reserves terabytes at start).
harness::Run run_within(const fs::path& dir, int kib, const std::string& keys, const std::string& pack) {
    harness::TempTree scratch;
    fs::path trace = scratch.path("trace.txt");
    fs::path out = scratch.path("out.txt");
    std::string command = "cd " + shell_quote(dir.string()) + " && ulimit -v " + std::to_string(kib) + " && " +
                          shell_quote(B800_BINARY) + " --display=headless " + shell_quote("--trace=" + trace.string()) +
                          " " + shell_quote("--keys=" + keys) + " " + shell_quote(pack) + " </dev/null >" +
                          shell_quote(out.string()) + " 2>&1";
    int status = std::system(command.c_str());
    harness::Run r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.trace = read_file(trace);
    r.output = read_file(out);
    return r;
}

TEST(PacksInLittleMemory, WhatCannotBeHadIsAnUnreadableMemberNotAnEnd) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers cannot run within a bound of address space";
#endif
    // Three nested ZIPs of a stored 60 MiB member and a picture, in 200 MB:
    // two nested packs' bytes do not fit beside a member read whole.
    harness::TempTree tree;
    fs::path inner = tree.path("inner.zip");
    harness::write_zip(inner, {{"ZEROS.BIN", "", false, true, 60u << 20},
                               {"PIC.ANS", "pic\r\n\x1a" + harness::sauce_record("Inside", "Nested")}});
    std::string inner_bytes = read_file(inner);
    fs::remove(inner);
    harness::write_zip(tree.path("NESTS.ZIP"),
                       {{"N1.ZIP", inner_bytes}, {"N2.ZIP", inner_bytes}, {"N3.ZIP", inner_bytes}});
    inner_bytes.clear();
    // One member of exactly the member bound, in 100 MB.
    harness::write_zip(tree.path("EDGE.ZIP"), {{"EDGE.ANS", "", false, false, 64u << 20}, {"SMALL.ANS", "small\r\n"}});
    // Into each nested pack and back; in the first, its picture with its title.
    auto nests = run_within(tree.root(), 200000,
                            "+2 Down Enter +3 snap Home Enter +2 Down*2 Enter +3 Home Enter +2 Down*3 Enter +3 Esc",
                            "NESTS.ZIP");
    EXPECT_EQ(nests.exit_code, 0) << nests.output;
    auto s = harness::snaps(nests.trace);
    ASSERT_EQ(s.size(), 1u) << nests.output;
    EXPECT_EQ(window(s[0])[1], "PIC.ANS         Inside                               Nested");
    auto edge = run_within(tree.root(), 100000, "+1 snap Esc", "EDGE.ZIP");
    EXPECT_EQ(edge.exit_code, 0) << edge.output;
    ASSERT_EQ(harness::snaps(edge.trace).size(), 1u) << edge.output;
}

}  // namespace
