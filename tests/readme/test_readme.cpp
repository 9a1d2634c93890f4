// Every command the README shows is run here as a reader would type it, in a
// home, a working folder and a copy of the source tree of its own (the
// build and run script builds in the tree's `build`, and the developer's
// own is left alone): the build and run script on a terminal, the install
// step (the program then found as `b800` on the PATH), each use of b800
// (those that show something on a terminal, left with Esc), and the
// folder-of-art script. The commands for developers that
// the test command itself runs are checked to be in it. A command the README
// gains that no row here runs fails the test.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The commands of the README's code blocks (lines indented by four spaces
// after a blank line, outside fenced blocks), a comment after two blanks
// and '#' left off.
std::vector<std::string> readme_commands() {
    std::istringstream readme(read_text(fs::path(B800_SOURCE_DIR) / "README.md"));
    std::vector<std::string> commands;
    bool fenced = false;
    bool in_block = false;
    std::string previous = "";
    for (std::string line; std::getline(readme, line); previous = line) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced) continue;
        bool code = line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos;
        in_block = code && (in_block || previous.empty());
        if (!in_block) continue;
        std::string command = line.substr(4);
        if (auto comment = command.find("  #"); comment != std::string::npos) command.resize(comment);
        while (!command.empty() && command.back() == ' ') command.pop_back();
        commands.push_back(command);
    }
    return commands;
}

// The files of the source tree at `from`: what git tracks there and what
// it would add (a change not yet committed comes along), or, outside a git
// checkout, every file but the build folders and git's own.
std::vector<fs::path> source_files(const fs::path& from) {
    std::vector<fs::path> files;
    std::string list = "git -C '" + from.string() + "' ls-files -z --cached --others --exclude-standard 2>/dev/null";
    if (FILE* pipe = popen(list.c_str(), "r")) {
        std::string names;
        char buffer[65536];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) names.append(buffer, n);
        bool listed = pclose(pipe) == 0;
        for (std::size_t start = 0, end; listed && (end = names.find('\0', start)) != std::string::npos;
             start = end + 1)
            files.emplace_back(names.substr(start, end - start));
        if (listed && !files.empty()) return files;
    }
    files.clear();
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().filename().string();
        if (it->is_directory() && it.depth() == 0 && (name == ".git" || name.rfind("build", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) files.push_back(fs::relative(it->path(), from));
    }
    return files;
}

// A copy of the source tree at `from` in `to`, modes and links kept.
void copy_source(const fs::path& from, const fs::path& to) {
    for (const fs::path& file : source_files(from)) {
        // A file deleted but not yet committed is listed and not there.
        if (!fs::exists(fs::symlink_status(from / file))) continue;
        fs::create_directories((to / file).parent_path());
        fs::copy(from / file, to / file, fs::copy_options::copy_symlinks);
    }
}

// When `path` was last changed, or nothing when it is not there.
std::string stamp(const fs::path& path) {
    std::error_code ec;
    auto time = fs::last_write_time(path, ec);
    return ec ? "" : std::to_string(time.time_since_epoch().count());
}

// The reader's machine: a home with art in it, a working folder with
// pictures, the source tree as the reader has it, the program installed as
// the README says.
struct Machine {
    harness::TempTree tree;
    fs::path home = tree.mkdir("home");
    fs::path work = tree.mkdir("work");
    fs::path source = tree.mkdir("source");
    std::string path = (home / ".local/bin").string() + ":" + std::getenv("PATH");

    Machine() {
        tree.write("home/art/PICTURE.ANS", "\x1b[1;33mHELLO ART");
        tree.write("home/art/OTHER.ANS", "OTHER");
        tree.write("work/PICTURE.ANS", "\x1b[1;32mHELLO WORK");
        tree.write("work/a.ans", "A");
        tree.write("work/b.ans", "B");
        tree.mkdir("work/pngs");
        copy_source(B800_SOURCE_DIR, source);
    }

    // Runs `command` with sh in `dir` (the working folder unless given); its
    // exit code, and its standard output and error in `output`.
    int run(const std::string& command, std::string* output = nullptr, const fs::path& dir = {}) const {
        fs::path out = tree.path("output");
        std::string line = "cd '" + (dir.empty() ? work : dir).string() + "' && HOME='" + home.string() + "' PATH='" +
                           path + "' && (" + command + ") </dev/null >'" + out.string() + "' 2>&1";
        int status = std::system(line.c_str());
        if (output != nullptr) *output = read_text(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// `command` with sh on a terminal of 80x25 in `dir`: once `ready` has been
// written, Esc is typed every 700 ms until the command ends (an Esc that
// comes while a picture is still read is taken as the key typed meanwhile).
struct TerminalRun {
    int exit_code = -1;
    std::string output;
};
TerminalRun on_terminal(const Machine& machine, const std::string& command, const fs::path& dir, std::string_view ready,
                        int limit_s) {
    TerminalRun run;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        ADD_FAILURE() << "forkpty";
        return run;
    }
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("HOME", machine.home.c_str(), 1);
        setenv("PATH", machine.path.c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        // The build shares the machine with the other tests.
        setenv("CMAKE_BUILD_PARALLEL_LEVEL", "6", 0);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto end = Clock::now() + std::chrono::seconds(limit_s);
    auto next_esc = Clock::time_point::max();
    int status = 0;
    while (Clock::now() < end) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
        }
        if (next_esc == Clock::time_point::max() && run.output.find(ready) != std::string::npos)
            next_esc = Clock::now() + std::chrono::milliseconds(300);
        if (Clock::now() >= next_esc) {
            if (write(master, "\x1b", 1) != 1) break;
            next_esc = Clock::now() + std::chrono::milliseconds(700);
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            close(master);
            return run;
        }
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(master);
    ADD_FAILURE() << "still running after " << limit_s << " s: " << command;
    return run;
}

bool whole_png(const fs::path& path) {
    std::string bytes = read_text(path);
    return bytes.size() > 20 && bytes.compare(0, 4, "\x89PNG") == 0 && bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

constexpr std::string_view ALTERNATE_SCREEN = "\x1b[?1049h";

// How each command of the README is run. The key is the command as the
// README writes it.
using Runner = std::function<void(const Machine&)>;
struct Row {
    std::string command;
    Runner run;
};

void shown_on_a_terminal(const Machine& m, const std::string& command, std::string_view shows) {
    TerminalRun run = on_terminal(m, command, m.work, ALTERNATE_SCREEN, 30);
    EXPECT_EQ(run.exit_code, 0) << command;
    EXPECT_NE(run.output.find(shows), std::string::npos) << command << " did not show " << shows;
}

// A line of a script of the project's own that runs `what`.
void run_by(const std::string& script, const std::string& what) {
    EXPECT_NE(read_text(fs::path(B800_SOURCE_DIR) / script).find(what), std::string::npos)
        << script << " no longer runs " << what;
}

std::vector<Row> rows() {
    return {
        {"./run.sh [PICTURE.ANS | DIRECTORY/ | PATTERN]",
         [](const Machine& m) {
             // The set-up (what is missing) and a whole release build.
             std::string command = "./run.sh '" + (m.work / "PICTURE.ANS").string() + "'";
             TerminalRun run = on_terminal(m, command, m.source, "HELLO WORK", 900);
             EXPECT_EQ(run.exit_code, 0) << run.output.substr(0, 2000);
             EXPECT_TRUE(fs::exists(m.source / "build/b800"));
         }},
        {"cmake --install build --prefix ~/.local",
         [](const Machine& m) {
             std::string output;
             ASSERT_EQ(m.run("cmake --install build --prefix ~/.local", &output, m.source), 0) << output;
             EXPECT_EQ(m.run("command -v b800", &output), 0);
             EXPECT_EQ(output, (m.home / ".local/bin/b800").string() + "\n");
             EXPECT_EQ(m.run("b800 --version", &output), 0);
             EXPECT_EQ(output.rfind("b800 ", 0), 0u) << output;
             bool has_window = fs::exists(m.source / "build/b800-window.so");
             EXPECT_EQ(fs::exists(m.home / ".local/lib/b800/b800-window.so"), has_window);
         }},
        {"./test.sh", [](const Machine&) { run_by(".ci/run", "exec ./test.sh"); }},
        {"b800 ~/art/", [](const Machine& m) { shown_on_a_terminal(m, "b800 ~/art/", "OTHER.ANS"); }},
        {"b800 ~/art/PICTURE.ANS",
         [](const Machine& m) { shown_on_a_terminal(m, "b800 ~/art/PICTURE.ANS", "HELLO ART"); }},
        {"b800 '*.ans'", [](const Machine& m) { shown_on_a_terminal(m, "b800 '*.ans'", "PICTURE.ANS"); }},
        {"b800 --render=pic.png PICTURE.ANS",
         [](const Machine& m) {
             EXPECT_EQ(m.run("b800 --render=pic.png PICTURE.ANS"), 0);
             EXPECT_TRUE(whole_png(m.work / "pic.png"));
         }},
        {"b800 --render=pngs/ *.ans --scale=2",
         [](const Machine& m) {
             EXPECT_EQ(m.run("b800 --render=pngs/ *.ans --scale=2"), 0);
             EXPECT_TRUE(whole_png(m.work / "pngs/a.png"));
             EXPECT_TRUE(whole_png(m.work / "pngs/b.png"));
         }},
        {"b800 --render=- PICTURE.ANS > pic.png",
         [](const Machine& m) {
             fs::remove(m.work / "pic.png");
             EXPECT_EQ(m.run("b800 --render=- PICTURE.ANS > pic.png"), 0);
             EXPECT_TRUE(whole_png(m.work / "pic.png"));
         }},
        {"b800 --display=headless --keys='+60 snap Esc' --trace=- PICTURE.ANS",
         [](const Machine& m) {
             std::string trace;
             EXPECT_EQ(m.run("b800 --display=headless --keys='+60 snap Esc' --trace=- PICTURE.ANS", &trace), 0);
             EXPECT_NE(trace.find("HELLO WORK"), std::string::npos) << trace.substr(0, 500);
             EXPECT_NE(trace.find("\nexit 0\n"), std::string::npos);
         }},
        // The fuzz targets: the test command builds them so and runs each
        // for 10 s; an hour each is on demand.
        {"CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DB800_FUZZ=ON -DB800_TESTS=OFF",
         [](const Machine&) { run_by("test.sh", "-DB800_FUZZ=ON \\\n  -DB800_TESTS=OFF"); }},
        {"cmake --build build-fuzz",
         [](const Machine&) { run_by("scripts/setup.sh", "cmake --build \"$build_dir\""); }},
        {"fuzz/run_fuzzers.sh build-fuzz 3600 10000000 fuzz-out",
         [](const Machine&) { run_by("test.sh", "fuzz/run_fuzzers.sh\" \"$here/build-fuzz\""); }},
        // The benchmarks measure for minutes: on demand, never in a test; the
        // test command builds them so that they keep compiling.
        {"bench/run", [](const Machine&) { run_by("test.sh", "-DB800_BENCH=ON"); }},
        // The web build and the program for node: the test command builds
        // it (web.build) and runs the node program on pictures, folders and
        // packs against the native one (web.node).
        {"scripts/web.sh OUT", [](const Machine&) { run_by("tests/CMakeLists.txt", "scripts/web.sh"); }},
        {"node OUT/b800-node.js --display=headless --keys='+30 snap Down Enter +100 snap Esc Esc' --trace=- ~/art/",
         [](const Machine&) { run_by("tests/CMakeLists.txt", "web/test_node.js"); }},
        {"scripts/corpus_run.sh build-asan/b800 ~/art [WORK_DIR]",
         [](const Machine& m) {
             std::string output;
             std::string command =
                 "'" + (m.source / "scripts/corpus_run.sh").string() + "' '" + B800_BINARY + "' ~/art";
             EXPECT_EQ(m.run(command, &output), 0) << output;
         }},
    };
}

TEST(Readme, EveryCommandItShowsIsRunHere) {
    std::vector<std::string> commands = readme_commands();
    std::vector<Row> table = rows();
    ASSERT_GT(commands.size(), 10u);
    for (const auto& command : commands) {
        bool known = std::any_of(table.begin(), table.end(), [&](const Row& r) { return r.command == command; });
        EXPECT_TRUE(known) << "the README shows a command no test runs: " << command
                           << " (add a row to tests/readme/test_readme.cpp)";
    }
    // The developer's own build, which the build and run script would
    // reconfigure were it run in their tree.
    fs::path developer_build = fs::path(B800_SOURCE_DIR) / "build/CMakeCache.txt";
    std::string developer_stamp = stamp(developer_build);
    Machine machine;
    // The build and then the install first: the other commands find the
    // program as b800.
    std::stable_partition(table.begin(), table.end(), [](const Row& r) {
        return r.command.rfind("./run.sh", 0) == 0 || r.command.rfind("cmake --install", 0) == 0;
    });
    for (const Row& row : table) {
        SCOPED_TRACE(row.command);
        bool shown = std::find(commands.begin(), commands.end(), row.command) != commands.end();
        EXPECT_TRUE(shown) << "a row for a command the README no longer shows";
        if (shown) row.run(machine);
    }
    EXPECT_EQ(stamp(developer_build), developer_stamp) << "the developer's build was touched: " << developer_build;
}

}  // namespace
