// The real program, headless, driven through a directory tree made to hurt
// it: FIFOs, sockets, device nodes, symlink loops, links into /proc and
// /dev, names with control bytes, ESC and invalid UTF-8, case twins, names
// of 255 bytes, a nesting deeper than PATH_MAX, a 1 GiB sparse file and a
// file replaced while it is shown. Every step has a time limit; the program
// must end by itself with its exit code, and strace must show that it
// never opened anything for writing, nor created, renamed, removed or
// changed anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

constexpr int STEP_LIMIT_S = 120;

// Syscalls that change the file system: any of them, even failed, is a fault.
const char* const CHANGING_CALLS[] = {
    "creat",        "mkdir",        "mkdirat",   "rmdir",    "unlink",    "unlinkat",  "rename",    "renameat",
    "renameat2",    "link",         "linkat",    "symlink",  "symlinkat", "chmod",     "fchmod",    "fchmodat",
    "chown",        "fchown",       "lchown",    "fchownat", "truncate",  "ftruncate", "utime",     "utimes",
    "utimensat",    "futimesat",    "mknod",     "mknodat",  "setxattr",  "lsetxattr", "fsetxattr", "removexattr",
    "lremovexattr", "fremovexattr", "fallocate", "mount",    "umount2",
};
const char* const WRITING_CALLS[] = {"write", "pwrite64", "writev", "pwritev", "pwritev2", "sendto", "sendmsg"};
const char* const OPENING_CALLS[] = {"open", "openat", "openat2"};

std::string traced_calls() {
    std::string list = "pipe,pipe2";
    for (const char* c : CHANGING_CALLS) list += std::string(",") + c;
    for (const char* c : WRITING_CALLS) list += std::string(",") + c;
    for (const char* c : OPENING_CALLS) list += std::string(",") + c;
    return list;
}

struct Outcome {
    bool finished = false;  // ended by itself within the limit
    bool exited = false;
    int exit_code = -1;
    int signal = 0;
    double seconds = 0;
    std::string output;                   // the trace and standard error
    std::vector<std::string> violations;  // strace lines that change the host
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of an strace log that write, create, rename, remove or change
// anything: opens for writing, the changing calls, and writes to anything
// but standard output, standard error and the program's own pipes.
std::vector<std::string> violations_in(const std::string& log) {
    std::vector<std::string> found;
    std::set<long> pipe_fds;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        std::string call = line.substr(space + 1);
        while (!call.empty() && call[0] == ' ') call.erase(0, 1);
        if (call.rfind("<...", 0) == 0 || call.rfind("+++", 0) == 0 || call.rfind("---", 0) == 0) continue;
        auto paren = call.find('(');
        if (paren == std::string::npos) continue;
        std::string name = call.substr(0, paren);
        std::string args = call.substr(paren + 1);
        if (name == "pipe" || name == "pipe2") {
            long a = -1, b = -1;
            if (std::sscanf(args.c_str(), "[%ld, %ld]", &a, &b) == 2) pipe_fds.insert({a, b});
            continue;
        }
        bool bad = false;
        for (const char* c : CHANGING_CALLS) bad |= name == c;
        for (const char* c : OPENING_CALLS) {
            if (name != c) continue;
            for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "O_TMPFILE"})
                bad |= args.find(flag) != std::string::npos;
        }
        for (const char* c : WRITING_CALLS) {
            if (name != c) continue;
            long fd = std::strtol(args.c_str(), nullptr, 10);
            bad |= fd != 1 && fd != 2 && pipe_fds.count(fd) == 0;
        }
        if (bad) found.push_back(line.substr(0, 300));
    }
    return found;
}

// Runs b800 headless under strace with `args`, in `cwd` and then down the
// relative `steps` (so that the working directory may be deeper than any
// path the host takes), killing it and all it started past the limit.
Outcome run_traced(const std::vector<std::string>& args, const fs::path& cwd,
                   const std::vector<std::string>& steps = {}, int limit_s = STEP_LIMIT_S) {
    harness::TempTree scratch;
    fs::path output = scratch.path("output.txt");
    fs::path log = scratch.path("strace.txt");
    std::vector<std::string> argv = {"strace",
                                     "-f",
                                     "-qq",
                                     "-s",
                                     "64",
                                     "-o",
                                     log.string(),
                                     "-e",
                                     "trace=" + traced_calls(),
                                     B800_BINARY,
                                     "--display=headless",
                                     "--trace=-"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv;
    for (auto& a : argv) c_argv.push_back(a.data());
    c_argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(cwd.c_str()) != 0) _exit(200);
        for (const auto& s : steps)
            if (chdir(s.c_str()) != 0) _exit(201);
        int in = open("/dev/null", O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(202);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // LeakSanitizer cannot run under ptrace.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execvp("strace", c_argv.data());
        _exit(203);
    }
    Outcome o;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done == pid) {
            o.finished = true;
            break;
        }
        if (o.seconds > limit_s) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    o.exited = WIFEXITED(status);
    o.exit_code = o.exited ? WEXITSTATUS(status) : -1;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    o.output = read_all(output);
    o.violations = violations_in(read_all(log));
    return o;
}

std::string describe(const Outcome& o) {
    std::ostringstream s;
    s << (o.finished ? "ended" : "HUNG (killed)") << " after " << o.seconds << " s, exit " << o.exit_code << ", signal "
      << o.signal;
    for (const auto& v : o.violations) s << "\n  changes the host: " << v;
    std::string tail = o.output.size() > 400 ? o.output.substr(o.output.size() - 400) : o.output;
    return s.str() + "\n  output ends: " + tail;
}

// A sound step: ended by itself with `code`, and changed nothing.
void expect_sound(const Outcome& o, int code, const std::string& what) {
    EXPECT_TRUE(o.finished && o.exited && o.exit_code == code && o.violations.empty()) << what << ": " << describe(o);
}

// Keys that move the selection down k entries, open it, and leave whatever
// it opened and then the program. The keyboard buffer holds 15 keys, so a
// frame passes after each one.
std::string open_entry_keys(int k) {
    std::string keys;
    for (int i = 0; i < k; ++i) keys += "Down +1 ";
    return keys + "Enter +30 snap Esc +10 Esc +10 Esc +10 Esc";
}

std::string sauce_picture(std::string_view title) {
    return "\x1b[1;33mhostile\x1b[0m\r\n\x1a" + harness::sauce_record(title, "nobody");
}

class HostileTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree_ = new harness::TempTree;
        const fs::path& root = tree_->root();
        auto at = [&](std::string_view name) { return (root / fs::path(name)).string(); };

        ASSERT_EQ(0, mkfifo(at("PIPE.ANS").c_str(), 0644));
        int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string sock_path = at("SOCK.ANS");
        ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
        ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        close(sock);
        if (geteuid() == 0) {
            ASSERT_EQ(0, mknod(at("NULL.ANS").c_str(), S_IFCHR | 0644, makedev(1, 3)));
            ASSERT_EQ(0, mknod(at("ZERO.ANS").c_str(), S_IFCHR | 0644, makedev(1, 5)));
        }
        std::error_code ec;
        fs::create_symlink("LOOP.ANS", at("LOOP.ANS"));
        fs::create_symlink("B.LNK", at("A.LNK"));
        fs::create_symlink("A.LNK", at("B.LNK"));
        fs::create_directory_symlink(".", at("SELF"));
        fs::create_directory_symlink("/proc", at("PROC"));
        fs::create_directory_symlink("/dev", at("DEV"));
        fs::create_symlink("/dev/zero", at("DEVZERO.ANS"));
        fs::create_symlink("/dev/tty", at("TTY.ANS"));
        fs::create_symlink("/proc/self/status", at("STATUS.ANS"));
        fs::create_symlink("/proc/self/mem", at("MEM.ANS"));

        tree_->write(
            "\x01\x02"
            "ctl.ans",
            "control bytes in the name\r\n");
        tree_->write("\x1b[2J\x1b]0;retitled\x07.ans", "ESC in the name\r\n");
        tree_->write("\xff\xfe\x80.ans", "invalid UTF-8 in the name\r\n");
        tree_->write("Twin.ans", "Twin\r\n");
        tree_->write("TWIN.ANS", "TWIN\r\n");
        tree_->write("twin.ans", "twin\r\n");
        tree_->write(std::string(251, 'L') + ".ans", "a name of 255 bytes\r\n");
        tree_->write(std::string(255, 'D') + "/INSIDE.ANS", "inside a directory of 255 bytes\r\n");
        tree_->write("GOOD.ANS", sauce_picture("An ordinary title"));
        tree_->write("SWAP.ANS", "to be replaced\r\n");

        // 1 GiB of zeros without a chunk end: read to its end.
        { std::ofstream(at("HUGE.ANS")); }
        fs::resize_file(at("HUGE.ANS"), std::uintmax_t{1} << 30);

        // Deeper than PATH_MAX: made a step at a time, relative to the last.
        fs::create_directory(at("deep"));
        int dir = open(at("deep").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir, 0);
        std::string component(250, 'd');
        for (std::size_t depth = 0; depth * 251 <= PATH_MAX + 251; ++depth) {
            ASSERT_EQ(0, mkdirat(dir, component.c_str(), 0755));
            int next = openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(next, 0);
            close(dir);
            dir = next;
            ++deep_steps_;
        }
        int pic = openat(dir, "BOTTOM.ANS", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(pic, 0);
        ASSERT_EQ(4, write(pic, "end\n", 4));
        close(pic);
        close(dir);
    }

    static void TearDownTestSuite() {
        // Past PATH_MAX, rm walks the tree where std::filesystem cannot.
        std::string cmd = "rm -rf '" + tree_->root().string() + "'";
        EXPECT_EQ(0, std::system(cmd.c_str()));
        delete tree_;
        tree_ = nullptr;
    }

    void SetUp() override {
        if (std::system("strace -V >/dev/null 2>&1") != 0) FAIL() << "strace is needed (./test.sh installs it)";
    }

    static std::vector<std::string> top_names() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tree_->root())) names.push_back(e.path().filename().string());
        return names;
    }

    static harness::TempTree* tree_;
    static int deep_steps_;
};

harness::TempTree* HostileTree::tree_ = nullptr;
int HostileTree::deep_steps_ = 0;

// The watch is not blind: a trace file is a file opened for writing.
TEST_F(HostileTree, TheWatchSeesAFileOpenedForWriting) {
    harness::TempTree dir;
    Outcome o = run_traced({"--trace=" + dir.path("trace.txt").string(), "--keys=+1 Esc"}, tree_->root());
    EXPECT_TRUE(o.finished && o.exit_code == 0) << describe(o);
    ASSERT_FALSE(o.violations.empty()) << describe(o);
    EXPECT_NE(std::string::npos, o.violations[0].find("trace.txt")) << o.violations[0];
    EXPECT_NE(std::string::npos, o.violations[0].find("O_WRONLY")) << o.violations[0];
}

TEST_F(HostileTree, EveryEntryOfTheBrowserOpensAndLeaves) {
    // Every host entry listed, "..", and the drives: more than that many
    // steps down only lands on the last entry again.
    int entries = static_cast<int>(top_names().size()) + 4;
    std::string shown;
    for (int k = 0; k <= entries; ++k) {
        Outcome o = run_traced({"--keys=" + open_entry_keys(k)}, tree_->root());
        expect_sound(o, 0, "entry " + std::to_string(k));
        for (const auto& snap : harness::snaps(o.output))
            for (const auto& line : snap.text) shown += line + "\n";
    }
    // The keys reached the entries: a picture was shown, and the directory
    // of a 255-byte name was entered.
    EXPECT_NE(std::string::npos, shown.find("hostile")) << shown;
    EXPECT_NE(std::string::npos, shown.find("INSIDE.ANS")) << shown;
}

TEST_F(HostileTree, EveryNameAsTheArgument) {
    for (const auto& name : top_names()) {
        // A picture shows and Esc ends it; anything else opens the browser.
        Outcome o = run_traced({"--keys=+30 Esc +10 Esc +10 Esc", name}, tree_->root());
        expect_sound(o, 0, "argument '" + name + "'");
        Outcome whole = run_traced({"--keys=+30 Esc +10 Esc +10 Esc", (tree_->root() / name).string()}, "/");
        expect_sound(whole, 0, "argument with its path '" + name + "'");
    }
}

TEST_F(HostileTree, DownTheNestingAndBack) {
    std::string keys;
    // Entry 0 is "..", entry 1 the one directory below: down to the bottom,
    // further than any path the host takes, then up again.
    for (int i = 0; i <= deep_steps_ + 1; ++i) keys += "Down +1 Enter +1 ";
    for (int i = 0; i <= deep_steps_ + 1; ++i) keys += "Home +1 Enter +1 ";
    Outcome o = run_traced({"--keys=" + keys + "Esc"}, tree_->root() / "deep");
    expect_sound(o, 0, "down the nesting");
}

TEST_F(HostileTree, StartedDeeperThanPathMax) {
    std::vector<std::string> steps(static_cast<std::size_t>(deep_steps_), std::string(250, 'd'));
    Outcome o = run_traced({"--keys=+10 Esc"}, tree_->root() / "deep", steps);
    // A working directory that cannot be used is a one-line message.
    expect_sound(o, 2, "started at the bottom of the nesting");
    EXPECT_EQ(1, std::count(o.output.begin(), o.output.end(), '\n')) << o.output;
}

TEST_F(HostileTree, AnArgumentLongerThanTheHostTakes) {
    std::string path;
    while (path.size() <= 4200) path += std::string(250, 'd') + "/";
    Outcome o = run_traced({"--keys=+10 Esc", path + "BOTTOM.ANS"}, tree_->root() / "deep");
    expect_sound(o, 2, "an argument of more than 4,096 bytes");
}

TEST_F(HostileTree, AFileReplacedWhileItIsShown) {
    const fs::path& root = tree_->root();
    harness::TempTree sources;
    std::vector<std::string> versions = {
        "",
        "short\r\n",
        sauce_picture("replaced"),
        std::string(100000, 'x') + "\r\n",
        "\x1b[2J" + std::string(5000, '\n'),
    };
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (unsigned n = 0; !stop; ++n) {
            fs::path next = sources.write("v" + std::to_string(n % 2), versions[n % versions.size()]);
            std::error_code ec;
            fs::rename(next, root / "SWAP.ANS", ec);
            if (n % 7 == 0) fs::remove(root / "SWAP.ANS", ec);  // gone for a moment now and then
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 10; ++i) {
        Outcome o = run_traced({"--keys=+5 PgDn +5 End +5 Esc +5 Esc", "SWAP.ANS"}, root);
        expect_sound(o, 0, "shown while replaced, run " + std::to_string(i));
    }
    std::string keys;
    for (int i = 0; i < 30; ++i) keys += "Down +1 Enter +3 Esc +1 ";
    Outcome browsing = run_traced({"--keys=" + keys + "Esc +1 Esc +1 Esc", "SWAP.ANS"}, root);
    stop = true;
    swapper.join();
    expect_sound(browsing, 0, "browsed while replaced");
}

TEST_F(HostileTree, CtrlBreakEndsAHugeRead) {
    Outcome whole = run_traced({"--keys=+30 Esc", "HUGE.ANS"}, tree_->root());
    expect_sound(whole, 0, "the huge file read to its end");
    Outcome broken = run_traced({"--keys=Ctrl-C", "HUGE.ANS"}, tree_->root());
    expect_sound(broken, 255, "Ctrl-Break while the huge file is read");
    EXPECT_LT(broken.seconds * 4, whole.seconds) << "the break waited for the read";
}

TEST_F(HostileTree, ControlBytesInASauceTitle) {
    harness::TempTree dir;
    dir.write("BELL.ANS", sauce_picture("\x07\x07\x07 bells, LF \x0a, CR \x0d, BS \x08"));
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "Down +1 Up +1 ";
    Outcome o = run_traced({"--keys=" + keys + "Esc"}, dir.root());
    expect_sound(o, 0, "a title of control bytes");
    EXPECT_EQ(std::string::npos, o.output.find("tone ")) << "a title beeped";
}

}  // namespace
