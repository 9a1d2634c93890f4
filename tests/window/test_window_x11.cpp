// The window display end to end, on a virtual X server started here: the
// b800 binary opens its window, screenshots are compared with what
// --render draws, keys are typed with xdotool, and the window is closed
// the two ways an X client can be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/palette.h"
#include "tests/support/harness.h"

// Last: Xlib defines None, which gtest uses as a name.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto WAIT_LIMIT = std::chrono::seconds(20);
// 1600x1000 fits 720x400 twice, not three times.
constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;
constexpr int SCALE = 2;

std::string run_tool(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool tool_exists(const char* name) { return run_tool(std::string("command -v ") + name).size() > 0; }

// A virtual X server on a display number it picks itself, for the tests of this file.
class XServer {
public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            std::string screen = std::to_string(SCREEN_WIDTH) + "x" + std::to_string(SCREEN_HEIGHT) + "x24";
            // Keys held down repeat after 200 ms, every 40 ms.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", "-ardelay", "200", "-arinterval", "40", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        auto deadline = Clock::now() + WAIT_LIMIT;
        while (Clock::now() < deadline) {
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

XServer server;

// The b800 binary, running beside the test with DISPLAY set (or not).
class B800 {
public:
    B800(const std::vector<std::string>& args, const char* display, const fs::path& output,
         const std::string& binary = B800_BINARY) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = open("/dev/null", O_RDWR);
            int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(out, 1);
            dup2(out, 2);
            unsetenv("WAYLAND_DISPLAY");
            if (display != nullptr)
                setenv("DISPLAY", display, 1);
            else
                unsetenv("DISPLAY");
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
    }
    ~B800() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // How the run stands, for a failure's message.
    std::string state() {
        if (pid_ <= 0) return "ended";
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return "running";
        pid_ = -1;
        return "ended with " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    // The exit code, or -1 when it has not ended within the limit (it is then killed).
    int wait_exit() {
        auto deadline = Clock::now() + WAIT_LIMIT;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

std::string env_display() { return "DISPLAY=" + server.name() + " "; }

// The id of this run's window, once it is mapped; empty if none comes. By
// its process, as the window of a run that has just ended may still be
// listed for a moment.
std::string find_window(const B800& b800) {
    auto deadline = Clock::now() + WAIT_LIMIT;
    std::string search = "xdotool search --all --onlyvisible --pid " + std::to_string(b800.pid()) + " --name '^b800$'";
    while (Clock::now() < deadline) {
        std::string id = run_tool(env_display() + search + " 2>/dev/null");
        if (!id.empty()) return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    bool operator==(const Picture& other) const {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
    const std::uint8_t* at(int x, int y) const { return &rgb[static_cast<std::size_t>(y * width + x) * 3]; }
    bool blank() const {
        for (std::uint8_t b : rgb)
            if (b != 0) return false;
        return true;
    }
};

// An image in any form ImageMagick reads, as RGB pixels (through PPM).
Picture decode(const std::string& command, const std::string& format) {
    Picture p;
    std::string ppm = run_tool(command + " | convert " + format + ":- ppm:- 2>/dev/null");
    // P6, width, height, maximum, with comments (ImageMagick puts the
    // window's name there) from '#' to the end of a line.
    std::istringstream in(ppm);
    auto field = [&in] {
        std::string word;
        while (in >> word && word[0] == '#') std::getline(in, word);
        return word;
    };
    std::string magic = field();
    p.width = std::atoi(field().c_str());
    p.height = std::atoi(field().c_str());
    if (magic != "P6" || field() != "255" || p.width <= 0 || p.height <= 0) return {};
    auto size = static_cast<std::size_t>(p.width * p.height * 3);
    if (ppm.size() < size) return {};
    p.rgb.assign(ppm.end() - static_cast<std::ptrdiff_t>(size), ppm.end());
    return p;
}

Picture screenshot(const std::string& window) {
    return decode(env_display() + "xwd -silent -id " + window + " 2>/dev/null", "xwd");
}

// Screenshots until two in a row are the same picture and not black.
Picture settled_screenshot(const std::string& window) {
    Picture last;
    int failed = 0, black = 0, changed = 0;
    auto deadline = Clock::now() + WAIT_LIMIT;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Picture now = screenshot(window);
        if (!now.rgb.empty() && !now.blank() && now == last) return now;
        if (now.rgb.empty())
            ++failed;
        else if (now.blank())
            ++black;
        else
            ++changed;
        last = now;
    }
    ADD_FAILURE() << "window " << window << " never settled: " << failed << " screenshots failed, " << black
                  << " were black, " << changed << " differed from the one before";
    return {};
}

class WindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "convert"})
            if (!tool_exists(tool)) missing_ = std::string("missing ") + tool;
        if (missing_.empty() && !server.start()) missing_ = "the virtual X server did not start";
    }
    static void TearDownTestSuite() { server.stop(); }
    void SetUp() override {
        if (!missing_.empty()) GTEST_FAIL() << missing_ << " (the test command installs it)";
    }
    fs::path output() const { return tree.path("b800.out"); }
    std::string printed() const {
        std::ifstream in(output());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::string missing_;
    harness::TempTree tree;
};
std::string WindowTest::missing_;

// xdotool presses the key through the server when the window has the
// focus, and releases it by sending an event to the window; a key that
// ends the program destroys the window first, the release fails, and the
// key stays down in the server, repeating into the next run's window. The
// second command releases it through the server, where a key not down is
// let be.
void type_key(const std::string& window, const char* key) {
    run_tool(env_display() + "xdotool key --window " + window + " " + key + " 2>/dev/null; " + env_display() +
             "xdotool keyup " + key);
}

// A still picture of colours, line graphics (whose ninth dot repeats the
// eighth) and text.
std::string still_picture() {
    std::string bytes = "\x1b[1;33;44m b800 \x1b[0;36m window \x1b[1;31;42m\xc4\xc4\xc5\xb3\xdb\xb0\xb1\xb2\x1b[0m\r\n";
    for (int row = 2; row <= 20; ++row) {
        bytes += "\x1b[" + std::to_string(30 + row % 8) + ";" + std::to_string(40 + (row / 3) % 8) + "m";
        for (int i = 0; i < row * 3; ++i) bytes += static_cast<char>(0xB0 + (i + row) % 48);
        bytes += "\x1b[0m\r\n";
    }
    return bytes;
}

// 60 rows that tell which they are: cells 1-6 hold the row number in
// binary (a white block for a 1, black for a 0), and the rest is full
// blocks in red and green by turns, so that the boundaries show.
constexpr int TALL_ROWS = 60;
constexpr int CODE_CELLS = 6;

std::string tall_picture() {
    std::string bytes;
    for (int row = 1; row <= TALL_ROWS; ++row) {
        for (int bit = 0; bit < CODE_CELLS; ++bit) bytes += row >> bit & 1 ? "\x1b[1;37m\xdb" : "\x1b[0;30m\xdb";
        bytes += row % 2 ? "\x1b[0;31m" : "\x1b[0;32m";
        bytes += std::string(79 - CODE_CELLS, '\xdb') + "\r\n";
    }
    return bytes;
}

TEST_F(WindowTest, StillPictureIsWhatRenderDrawsAtTheSameScale) {
    fs::path picture = tree.write("still.ans", still_picture());
    for (const char* width : {"9", "8"}) {
        std::string char_width = std::string("--char-width=") + width;
        fs::path png = tree.path(std::string("still") + width + ".png");
        harness::Run render = harness::run_b800(
            {"--render=" + png.string(), char_width, "--scale=" + std::to_string(SCALE), picture.string()});
        ASSERT_EQ(0, render.exit_code) << render.output;
        Picture want = decode("cat " + png.string(), "png");
        ASSERT_EQ(SCALE * (width[0] == '9' ? 720 : 640), want.width);

        B800 b800({"--display=window", char_width, picture.string()}, server.name().c_str(), output());
        std::string window = find_window(b800);
        ASSERT_FALSE(window.empty()) << printed();
        Picture got = settled_screenshot(window);
        ASSERT_EQ(want.width, got.width) << "the largest whole scale that fits the screen";
        ASSERT_EQ(want.height, got.height);
        int wrong = 0;
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x)
                if (std::memcmp(got.at(x, y), want.at(x, y), 3) != 0 && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs with " << char_width;
        EXPECT_EQ(0, wrong);
        type_key(window, "Escape");
        EXPECT_EQ(0, b800.wait_exit()) << printed();
    }
}

TEST_F(WindowTest, APictureInAFontOfItsOwnIsWhatRenderDraws) {
    // The Amiga font its SAUCE record names: the window copies the glyphs the loader loaded.
    harness::SauceFields fields;
    fields.font_name = "Amiga Topaz 1";
    fs::path picture =
        tree.write("amiga.ans", still_picture() + "\x1b[1;37mAmiga Topaz\x1a" + harness::sauce_record(fields));
    fs::path png = tree.path("amiga.png");
    fs::path rom = tree.path("rom.png");
    ASSERT_EQ(0, harness::run_b800({"--render=" + png.string(), "--scale=" + std::to_string(SCALE), picture.string()})
                     .exit_code);
    ASSERT_EQ(0, harness::run_b800(
                     {"--render=" + rom.string(), "--font=8x16", "--scale=" + std::to_string(SCALE), picture.string()})
                     .exit_code);
    Picture want = decode("cat " + png.string(), "png");
    Picture in_rom_font = decode("cat " + rom.string(), "png");
    ASSERT_EQ(want.width, in_rom_font.width);
    EXPECT_NE(want.rgb, in_rom_font.rgb) << "the picture's own font shows other glyphs";

    B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();
    Picture got = settled_screenshot(window);
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    int wrong = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (std::memcmp(got.at(x, y), want.at(x, y), 3) != 0 && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
    EXPECT_EQ(0, wrong);
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();
}

TEST_F(WindowTest, APictureIsICEAndEightDotsWideAsItsSauceRecordSays) {
    // Blinking cells on red, a record with the iCE flag and 8-dot letter
    // spacing: steady text on bright red, 640 dots a line, as --render draws it.
    harness::SauceFields fields;
    fields.flags = 0x03;
    fs::path picture = tree.write(
        "ice.ans", "\x1b[5;41;37m iCE colours \x1b[0m\r\n" + still_picture() + "\x1a" + harness::sauce_record(fields));
    fs::path png = tree.path("ice.png");
    ASSERT_EQ(0, harness::run_b800({"--render=" + png.string(), "--scale=" + std::to_string(SCALE), picture.string()})
                     .exit_code);
    Picture want = decode("cat " + png.string(), "png");
    ASSERT_EQ(SCALE * 640, want.width);

    B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();
    // The window was made for 720 dots a line: the 640 are centred in it.
    for (int look = 0; look < 3; ++look) {
        Picture got = settled_screenshot(window);
        ASSERT_EQ(SCALE * 720, got.width);
        ASSERT_EQ(want.height, got.height);
        int left = (got.width - want.width) / 2, wrong = 0;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x)
                if (std::memcmp(got.at(left + x, y), want.at(x, y), 3) != 0 && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs, look " << look;
        EXPECT_EQ(0, wrong) << "look " << look;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // another blink phase
    }
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();
}

// An XBin of 80x25 in its own palette and its own font of 512 glyphs (the
// second bank where attribute bit 3 is set): the window shows what --render draws.
std::string xbin_picture() {
    auto le16 = [](unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    std::string out = std::string("XBIN\x1A", 5) + le16(80) + le16(25) + std::string("\x10\x1B", 2);
    for (int i = 0; i < 16; ++i)
        out += std::string{static_cast<char>(i * 4), static_cast<char>(63 - i * 3), static_cast<char>(i * 2)};
    for (int glyph = 0; glyph < 512; ++glyph)
        for (int line = 0; line < 16; ++line)
            out += static_cast<char>((glyph * 37 + line * (glyph < 256 ? 11 : 5)) & 0xFF);
    for (int cell = 0; cell < 80 * 25; ++cell) {
        out += static_cast<char>(cell * 7 & 0xFF);
        out += static_cast<char>(cell * 13 & 0x7F);
    }
    return out;
}

TEST_F(WindowTest, AnXbinInItsOwnPaletteAndFontIsWhatRenderDraws) {
    fs::path picture = tree.write("own.xb", xbin_picture());
    fs::path png = tree.path("own.png");
    ASSERT_EQ(0, harness::run_b800({"--render=" + png.string(), "--scale=" + std::to_string(SCALE), picture.string()})
                     .exit_code);
    Picture want = decode("cat " + png.string(), "png");
    B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();
    Picture got = settled_screenshot(window);
    // 8 dots a character, an XBin's only width: the 640 dots centred in the
    // window made for 720.
    ASSERT_EQ(SCALE * 640, want.width);
    ASSERT_EQ(SCALE * 720, got.width);
    ASSERT_EQ(want.height, got.height);
    int left = (got.width - want.width) / 2, wrong = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (std::memcmp(got.at(left + x, y), want.at(x, y), 3) != 0 && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
    EXPECT_EQ(0, wrong);
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();
}

TEST_F(WindowTest, ResizedTheWindowLetterboxesAWholeScaleFourByThreeFillsAndSmallerIsSmooth) {
    fs::path picture = tree.write("still.ans", still_picture());
    fs::path png = tree.path("still.png");
    harness::Run render = harness::run_b800({"--render=" + png.string(), picture.string()});
    ASSERT_EQ(0, render.exit_code) << render.output;
    Picture want = decode("cat " + png.string(), "png");
    ASSERT_EQ(720, want.width);

    // Made smaller than scale 2: scale 1, centred, black around it.
    {
        B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
        std::string window = find_window(b800);
        ASSERT_FALSE(window.empty()) << printed();
        run_tool(env_display() + "xdotool windowsize --sync " + window + " 1000 700");
        Picture got;
        auto deadline = Clock::now() + WAIT_LIMIT;
        while (got.width != 1000 && Clock::now() < deadline) got = settled_screenshot(window);
        ASSERT_EQ(1000, got.width);
        ASSERT_EQ(700, got.height);
        int wrong = 0;
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                int px = x - 140;
                int py = y - 150;
                bool inside = px >= 0 && px < 720 && py >= 0 && py < 400;
                static const std::uint8_t BLACK[3] = {0, 0, 0};
                const std::uint8_t* expected = inside ? want.at(px, py) : BLACK;
                if (std::memcmp(got.at(x, y), expected, 3) != 0) ++wrong;
            }
        }
        EXPECT_EQ(0, wrong) << "pixels off the picture at scale 1 in the middle";
        type_key(window, "Escape");
        EXPECT_EQ(0, b800.wait_exit()) << printed();
    }
    // 4:3: the 400 lines fill 540 in the window it opens with; a pixel of
    // the window is within the colours of the picture lines about it.
    {
        B800 b800({"--display=window", "--aspect=4:3", picture.string()}, server.name().c_str(), output());
        std::string window = find_window(b800);
        ASSERT_FALSE(window.empty()) << printed();
        Picture got = settled_screenshot(window);
        EXPECT_EQ(720, got.width) << b800.state() << ": " << printed();
        ASSERT_EQ(540, got.height);
        int wrong = 0;
        for (int y = 0; y < got.height; ++y) {
            int line = y * 400 / 540;
            for (int x = 0; x < 720; ++x) {
                bool within = true;
                for (int c = 0; c < 3; ++c) {
                    int low = 255, high = 0;
                    for (int l = std::max(0, line - 1); l <= std::min(399, line + 1); ++l) {
                        low = std::min<int>(low, want.at(x, l)[c]);
                        high = std::max<int>(high, want.at(x, l)[c]);
                    }
                    within = within && got.at(x, y)[c] >= low - 2 && got.at(x, y)[c] <= high + 2;
                }
                if (!within && ++wrong <= 3)
                    ADD_FAILURE() << "window pixel " << x << "," << y << " is not near line " << line;
            }
        }
        EXPECT_EQ(0, wrong);
        // A larger window: the picture fills it as far as its shape allows,
        // 1333 x 1000 in 1500 x 1000, not 720 x 540 in the middle.
        run_tool(env_display() + "xdotool windowmove --sync " + window + " 0 0 windowsize --sync " + window +
                 " 1500 1000");
        auto deadline = Clock::now() + WAIT_LIMIT;
        while (got.width != 1500 && Clock::now() < deadline) got = settled_screenshot(window);
        ASSERT_EQ(1500, got.width);
        ASSERT_EQ(1000, got.height);
        int outside = 0;
        for (int y = 0; y < got.height; ++y)
            for (int x : {0, 82, 1417, 1499}) outside += got.at(x, y)[0] + got.at(x, y)[1] + got.at(x, y)[2] != 0;
        EXPECT_EQ(0, outside) << "black either side of the picture";
        // Its top left cell (a blank on blue) begins at 83, 0 and is 16 x 40.
        const std::uint8_t* blue = want.at(0, 0);
        for (auto [x, y] : {std::pair{84, 1}, std::pair{97, 38}, std::pair{84, 38}})
            EXPECT_EQ(0, std::memcmp(got.at(x, y), blue, 3)) << x << "," << y << " is not the first cell's background";
        type_key(window, "Escape");
        EXPECT_EQ(0, b800.wait_exit()) << printed();
    }
    // Smaller than the picture: smooth, not every other pixel dropped, so
    // the shaded blocks show colours between the VGA's.
    {
        B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
        std::string window = find_window(b800);
        ASSERT_FALSE(window.empty()) << printed();
        run_tool(env_display() + "xdotool windowsize --sync " + window + " 360 200");
        Picture got;
        auto deadline = Clock::now() + WAIT_LIMIT;
        while (got.width != 360 && Clock::now() < deadline) got = settled_screenshot(window);
        ASSERT_EQ(360, got.width);
        int between = 0;
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) {
                bool vga = false;
                for (int c = 0; c < platform::pc::palette::COLOURS; ++c) {
                    const auto& v = platform::pc::palette::VGA[c];
                    vga = vga || (got.at(x, y)[0] == v.red && got.at(x, y)[1] == v.green && got.at(x, y)[2] == v.blue);
                }
                between += !vga;
            }
        EXPECT_GT(between, 1000) << "a picture made smaller by dropping pixels shows only VGA colours";
        type_key(window, "Escape");
        EXPECT_EQ(0, b800.wait_exit()) << printed();
    }
}

// The scroll position a screenshot of the tall picture shows, in scan
// lines from the top of row 1, or -1 when it shows no whole row boundary
// or rows that are not 16 scan lines high.
int position_shown(const Picture& p) {
    if (p.rgb.empty()) return -1;
    const int x = (CODE_CELLS * 9 + 4) * SCALE;  // in the red and green blocks
    std::vector<int> at;
    for (int y = 1; y < p.height; ++y)
        if (std::memcmp(p.at(x, y), p.at(x, y - 1), 3) != 0) at.push_back(y);
    if (at.empty()) return -1;
    for (std::size_t i = 1; i < at.size(); ++i)
        if (at[i] - at[i - 1] != 16 * SCALE) return -1;
    // The row that begins at the first boundary, by its code.
    int middle = at[0] + 8 * SCALE;
    if (middle >= p.height) return -1;
    int row = 0;
    for (int bit = 0; bit < CODE_CELLS; ++bit)
        if (p.at((bit * 9 + 4) * SCALE, middle)[0] == 0xFF) row |= 1 << bit;
    return (row - 1) * 16 - at[0] / SCALE;
}

// The position once the picture has stopped moving; -1 if it does not.
int settled_position(const std::string& window) { return position_shown(settled_screenshot(window)); }

constexpr int BOTTOM_LIMIT = (TALL_ROWS - 25) * 16;

TEST_F(WindowTest, KeysReachTheScrollerWhichMovesByScanLines) {
    fs::path picture = tree.write("tall.ans", tall_picture());
    B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();

    // Space stops the preview where it is (or finds it ended), at a whole
    // row; Home goes to the top; Down pushes the picture 3 scan lines a
    // frame, and friction stops it 12, 15 or 18 lines on (as its count of
    // frames stood), between two rows; End shows the last row at the
    // bottom; Esc leaves.
    type_key(window, "space");
    int stopped = settled_position(window);
    EXPECT_EQ(0, stopped % 16) << "the preview shows whole rows: " << stopped;
    type_key(window, "Home");
    int position = -1;
    auto deadline = Clock::now() + WAIT_LIMIT;
    while (position != 0 && Clock::now() < deadline) position = settled_position(window);
    EXPECT_EQ(0, position);

    type_key(window, "Down");
    deadline = Clock::now() + WAIT_LIMIT;
    while (position <= 0 && Clock::now() < deadline) position = settled_position(window);
    EXPECT_TRUE(position == 12 || position == 15 || position == 18) << position;

    type_key(window, "End");
    deadline = Clock::now() + WAIT_LIMIT;
    while (position != BOTTOM_LIMIT && Clock::now() < deadline) position = settled_position(window);
    EXPECT_EQ(BOTTOM_LIMIT, position);
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();
}

TEST_F(WindowTest, AHeldKeyRepeatsAsOnAPc) {
    fs::path picture = tree.write("tall.ans", tall_picture());
    B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();
    type_key(window, "space");
    type_key(window, "Home");
    int position = -1;
    auto deadline = Clock::now() + WAIT_LIMIT;
    while (position != 0 && Clock::now() < deadline) position = settled_position(window);
    ASSERT_EQ(0, position);

    // Held for 0.6 s, the key repeats (after the server's 200 ms, every 40
    // ms): many pushes carry the picture much further than one push's 18
    // scan lines.
    run_tool(env_display() + "xdotool keydown --window " + window + " Down sleep 0.6 keyup --window " + window +
             " Down");
    int furthest = 0;
    deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) furthest = std::max(furthest, position_shown(screenshot(window)));
    EXPECT_GT(furthest, 4 * 18) << "the held key did not repeat";
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();
}

TEST_F(WindowTest, BlinkingCellsBlinkWhileTheProgramWaitsForAKey) {
    // Yellow on blue, blinking, then steady text.
    fs::path picture = tree.write("blink.ans", "\x1b[5;1;33;44mBLINK\x1b[0m steady\r\n");
    B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();
    // The two phases, each 16 frames (0.23 s): with the blinking cells'
    // foreground shown, and without; nothing else changes.
    const int blink_pixels = 5 * 9 * SCALE;
    bool shown = false;
    bool hidden = false;
    Picture first;
    auto deadline = Clock::now() + WAIT_LIMIT;
    while (!(shown && hidden) && Clock::now() < deadline) {
        Picture p = screenshot(window);
        if (p.rgb.empty() || p.blank()) continue;
        int yellow = 0;
        for (int y = 0; y < 16 * SCALE; ++y)
            for (int x = 0; x < blink_pixels; ++x)
                if (p.at(x, y)[0] == 0xFF && p.at(x, y)[1] == 0xFF && p.at(x, y)[2] == 0x55) ++yellow;
        (yellow > 0 ? shown : hidden) = true;
        if (first.rgb.empty()) first = p;
        for (int y = 0; y < p.height; ++y)
            for (int x = y < 16 * SCALE ? blink_pixels : 0; x < p.width; ++x)
                ASSERT_EQ(0, std::memcmp(p.at(x, y), first.at(x, y), 3)) << "only the blinking cells change";
    }
    EXPECT_TRUE(shown) << "the blinking text never showed";
    EXPECT_TRUE(hidden) << "the blinking text never went";
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();
}

TEST_F(WindowTest, TheSpeakerPlaysASquareWaveAtTheTonesFrequency) {
    // SDL's disk driver stands in for a sound card: what would be played
    // goes to a file, as signed 16-bit samples at the rate asked for.
    fs::path samples = tree.path("speaker.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", samples.c_str(), 1);
    fs::path picture = tree.write("bell.ans", "ding\x07\r\n");
    B800 b800({"--display=window", picture.string()}, server.name().c_str(), output());
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();
    EXPECT_FALSE(settled_screenshot(window).rgb.empty());  // loaded, and rung
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();

    std::ifstream in(samples, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> wave(bytes.size() / 2);
    std::memcpy(wave.data(), bytes.data(), wave.size() * 2);
    std::size_t first = wave.size();
    std::size_t last = 0;
    int rising = 0;
    for (std::size_t i = 0; i < wave.size(); ++i) {
        if (wave[i] == 0) continue;
        first = std::min(first, i);
        last = i;
        if (i > 0 && wave[i - 1] <= 0 && wave[i] > 0) ++rising;
    }
    ASSERT_LT(first, last) << "no sound: " << wave.size() << " samples";
    double seconds = static_cast<double>(last - first + 1) / 48000;
    // The bell is 75 ms of 2000 Hz. The device takes it 512 samples (11 ms)
    // at a time, and a busy host may start or stop it a few buffers late.
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 0.2) << "the tone did not stop";
    EXPECT_NEAR(2000, rising / seconds, 2000 * 0.03);
}

// What a window manager sends when its close button is pressed.
bool send_delete_request(const std::string& window) {
    Display* display = XOpenDisplay(server.name().c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

TEST_F(WindowTest, ClosingTheWindowEndsAsCtrlBreak) {
    fs::path still = tree.write("still.ans", still_picture());
    fs::path tall = tree.write("tall.ans", tall_picture());
    struct Case {
        const char* how;
        fs::path picture;
    };
    // Asked to close by the window manager, and destroyed by another
    // client; while a picture is still and during a preview.
    for (const Case& c : {Case{"delete", still}, Case{"destroy", still}, Case{"delete", tall}, Case{"destroy", tall}}) {
        B800 b800({"--display=window", c.picture.string()}, server.name().c_str(), output());
        std::string window = find_window(b800);
        ASSERT_FALSE(window.empty()) << printed();
        if (std::string(c.how) == "delete")
            ASSERT_TRUE(send_delete_request(window));
        else
            run_tool(env_display() + "xdotool windowclose " + window + " 2>/dev/null");
        EXPECT_EQ(255, b800.wait_exit()) << c.how << " " << c.picture.filename() << ": " << printed();
        EXPECT_EQ(std::string::npos, printed().find("X Error")) << printed();
    }
}

TEST_F(WindowTest, WithoutATerminalTheDesktopGetsTheWindow) {
    fs::path picture = tree.write("still.ans", still_picture());
    B800 b800({picture.string()}, server.name().c_str(), output());
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();
    // An Esc typed while the picture loads is taken by the viewer and it
    // waits for another: this one comes once the picture shows.
    EXPECT_FALSE(settled_screenshot(window).rgb.empty());
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();
    EXPECT_EQ("", printed()) << "nothing on stderr, not even from the sound library";
}

// Installed (cmake --install), the program finds its module in PREFIX/lib/b800.
TEST_F(WindowTest, AnInstalledProgramFindsItsWindowModule) {
    fs::path picture = tree.write("still.ans", still_picture());
    fs::path prefix = tree.path("prefix");
    std::string build = fs::path(B800_BINARY).parent_path().string();
    ASSERT_EQ(std::system(("cmake --install '" + build + "' --prefix '" + prefix.string() + "' >/dev/null").c_str()),
              0);
    ASSERT_TRUE(fs::exists(prefix / "lib/b800/b800-window.so"));
    B800 b800({"--display=window", picture.string()}, server.name().c_str(), output(), (prefix / "bin/b800").string());
    std::string window = find_window(b800);
    ASSERT_FALSE(window.empty()) << printed();
    EXPECT_FALSE(settled_screenshot(window).rgb.empty());
    type_key(window, "Escape");
    EXPECT_EQ(0, b800.wait_exit()) << printed();
}

TEST_F(WindowTest, OnATerminalTheTerminalStaysTheDefault) {
    if (!tool_exists("tmux")) GTEST_FAIL() << "missing tmux (the test command installs it)";
    fs::path picture = tree.write("still.ans", still_picture());
    std::string socket = "b800-window-" + std::to_string(getpid());
    std::string tmux = "env -u TMUX tmux -L " + socket + " -f /dev/null ";
    run_tool(tmux + "new-session -d -x 80 -y 25 \"env DISPLAY=" + server.name() + " TERM=xterm-256color " +
             B800_BINARY + " " + picture.string() + "; sleep 30\"");
    bool shown = false;
    auto deadline = Clock::now() + WAIT_LIMIT;
    while (!shown && Clock::now() < deadline) {
        shown = run_tool(tmux + "capture-pane -p").find("b800") != std::string::npos;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << "the picture did not appear in the terminal";
    EXPECT_EQ("", run_tool(env_display() + "xdotool search --name '^b800$' 2>/dev/null")) << "a window opened";
    run_tool(tmux + "kill-server");
}

TEST_F(WindowTest, NoDesktopIsOneLineAndExitTwo) {
    fs::path picture = tree.write("still.ans", still_picture());
    for (const char* display : {static_cast<const char*>(nullptr), ":7999"}) {
        B800 b800({"--display=window", picture.string()}, display, output());
        EXPECT_EQ(2, b800.wait_exit());
        std::string text = printed();
        EXPECT_EQ(0u, text.find("b800: ")) << text;
        EXPECT_EQ(text.size() - 1, text.find('\n')) << "one line: " << text;
    }
}

// The window is a module beside the program: a program copied away from it
// says so in one line, and a terminal run of the copy never needs it.
TEST_F(WindowTest, WithoutItsModuleTheWindowIsOneLineAndExitTwo) {
    fs::path picture = tree.write("still.ans", still_picture());
    fs::path alone = tree.path("alone");
    fs::create_directories(alone);
    fs::copy_file(B800_BINARY, alone / "b800");
    std::string run = env_display() + (alone / "b800").string() + " --display=window " + picture.string();
    std::string text = run_tool(run + " 2>&1; echo \"exit $?\"");
    EXPECT_EQ(0u, text.find("b800: cannot load the window display (")) << text;
    EXPECT_EQ(text.find('\n'), text.find("\nexit 2\n")) << "one line, and exit 2: " << text;
    std::string headless = (alone / "b800").string() + " --display=headless --keys=+5\\ Esc " + picture.string();
    EXPECT_EQ("exit 0\n", run_tool(headless + " 2>&1; echo \"exit $?\""));
}

}  // namespace
