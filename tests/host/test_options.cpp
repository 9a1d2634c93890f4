// The command line as a user types it: options before or after the
// arguments up to "--", the options that do not go with a run refused, the
// README's table of options the same as --help, and an output that cannot
// be written (standard output, the trace) said so.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

bool one_line(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

// The text of the first `snap` of a run, row 1.
std::string first_row(const harness::Run& r) {
    auto s = harness::snaps(r.trace);
    return s.empty() ? "(no snap)" : harness::row_text(s[0], 1, 1, 80);
}

TEST(Options, MayFollowTheArgumentsUntilTwoDashes) {
    harness::TempTree tree;
    tree.write("pic.ans", "PICTURE");
    tree.write("-dash.ans", "DASH");
    // After the argument, as GNU tools take them.
    auto after = harness::run_b800({"pic.ans", "--keys=+5 snap Esc"}, tree.root());
    EXPECT_EQ(after.exit_code, 0) << after.output;
    EXPECT_EQ(first_row(after), "PICTURE");
    // After "--" a word that begins with '-' is the argument, not an option.
    auto dashed = harness::run_b800({"--keys=+5 snap Esc", "--", "-dash.ans"}, tree.root());
    EXPECT_EQ(dashed.exit_code, 0) << dashed.output;
    EXPECT_EQ(first_row(dashed), "DASH");
    auto unknown = harness::run_b800({"--keys=+5 snap Esc", "-dash.ans"}, tree.root());
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.output.find("unknown option '-dash.ans'"), std::string::npos) << unknown.output;
}

TEST(Options, ThoseWithoutEffectWhereGivenAreRefusedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--font=8x8", "pic.ans"}, "--font goes with --render"},
        {{"--scale=2", "pic.ans"}, "--scale goes with --render"},
        {{"--aspect=4:3", "pic.ans"}, "--aspect goes with the window"},
        {{"--pixels=off", "pic.ans"}, "--pixels goes with the terminal display"},
        {{"--render=out.png", "pic.ans", "--keys=Esc"}, "--keys goes with --display=headless"},
        {{"--render=out.png", "--ice", "pic.ans", "--blink"}, "--ice and --blink exclude each other"},
        {{"--display=paper", "pic.ans", "--display=headless"}, "unknown display 'paper'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        harness::TempTree tree;
        tree.write("pic.ans", "A");
        auto r = harness::run_b800(c.args, tree.root());
        EXPECT_EQ(r.exit_code, 2) << r.output;
        EXPECT_TRUE(one_line(r.output)) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(tree.path("out.png")));
    }
}

// What a shell command prints and its exit code.
struct Shell {
    int exit_code = -1;
    std::string output;
};
Shell shell(const std::string& command) {
    harness::TempTree tree;
    std::string out = tree.path("out").string();
    int status = std::system((command + " 2>'" + out + "'").c_str());
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Every option name ("--name", "-h") in `text`, with how often it occurs.
std::multiset<std::string> option_names(const std::string& text) {
    std::multiset<std::string> names;
    static const std::regex NAME(R"((^|[^-\w])(--[a-z][a-z-]*|-h)\b)");
    for (std::sregex_iterator it(text.begin(), text.end(), NAME), end; it != end; ++it) names.insert((*it)[2]);
    return names;
}

TEST(Options, TheReadmeTableListsExactlyTheOptionsOfHelp) {
    auto usage = harness::run_b800({"--help"});
    ASSERT_EQ(usage.exit_code, 0);
    EXPECT_EQ(harness::run_b800({"-h"}).output, usage.output);
    // The option column of --help: each line's first words, before the text.
    std::multiset<std::string> in_help;
    std::istringstream lines(usage.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) continue;
        auto gap = line.find("  ", 2);
        for (const auto& name : option_names(line.substr(0, gap))) in_help.insert(name);
    }

    // The option column of the README's table of options.
    std::ifstream readme(std::string(B800_SOURCE_DIR) + "/README.md");
    std::multiset<std::string> in_readme;
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "| option | meaning |") in_table = true;
        if (!in_table) continue;
        if (line.empty()) break;
        if (line.rfind("| `", 0) != 0) continue;
        auto column_end = line.find(" | ");
        for (const auto& name : option_names(line.substr(0, column_end))) in_readme.insert(name);
    }
    ASSERT_FALSE(in_help.empty());
    EXPECT_EQ(in_readme, in_help);
    for (const auto& name : in_readme) EXPECT_EQ(in_readme.count(name), 1u) << name << " listed twice";
}

TEST(Options, AnOutputThatCannotBeWrittenIsOneLineAndExitOne) {
    harness::TempTree tree;
    tree.write("pic.ans", "A");
    std::string b800 = "cd '" + tree.root().string() + "' && '" + B800_BINARY + "' ";
    for (std::string command : {"--help >/dev/full", "--version >/dev/full", "-h >/dev/full",
                                "--display=headless --keys='+5 Esc' --trace=- pic.ans >/dev/full",
                                "--display=headless --keys='+5 Esc' --trace=/dev/full pic.ans"}) {
        Shell r = shell(b800 + command);
        EXPECT_EQ(r.exit_code, 1) << command;
        EXPECT_TRUE(one_line(r.output)) << r.output;
        EXPECT_NE(r.output.find("no space left on the device"), std::string::npos) << r.output;
    }
}

}  // namespace
