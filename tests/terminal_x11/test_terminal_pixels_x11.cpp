// b800 in real terminals that show images, on a private X server: xterm as
// a VT340 (sixel) and kitty (its graphics protocol). Screenshots of the
// terminal must hold, pixel for pixel at a whole-number scale, what the
// rasteriser draws for the picture at some scroll position, and the rows of
// `b800 --render` at that scale from there; after one Down
// the picture rests 12, 15 or 18 scan lines down, which no row of text
// cells can show; when the window changes size the picture follows.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/display.h"
#include "platform/pc/palette.h"
#include "platform/raster/raster.h"
#include "tests/support/harness.h"

#include <png.h>

namespace {

using namespace std::chrono_literals;
namespace raster = platform::raster;

constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;
// The terminals' background: no VGA colour, so the picture's edges show.
constexpr int BACKGROUND[3] = {0x12, 0x34, 0x56};
constexpr std::uint8_t NOT_VGA = 0xff;

bool installed(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(20ms);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A private X server, its display number chosen by itself.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            std::string screen = std::to_string(SCREEN_WIDTH) + "x" + std::to_string(SCREEN_HEIGHT) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   nullptr);
            _exit(127);
        }
        close(fds[1]);
        char digits[16] = {};
        std::size_t got = 0;
        while (got < sizeof digits - 1) {
            ssize_t n = read(fds[0], digits + got, 1);
            if (n <= 0 || digits[got] == '\n') break;
            ++got;
        }
        close(fds[0]);
        digits[got] = '\0';
        if (got > 0) name_ = std::string(":") + digits;
    }
    ~Xvfb() { stop(pid_); }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    bool background(int x, int y) const {
        const std::uint8_t* p = at(x, y);
        return p[0] == BACKGROUND[0] && p[1] == BACKGROUND[1] && p[2] == BACKGROUND[2];
    }
};

Shot screenshot(const std::string& display) {
    Shot shot;
    std::string command = "import -display " + display + " -window root -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return shot;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), pipe);
    pclose(pipe);
    if (got != bytes.size()) return shot;
    shot.width = SCREEN_WIDTH;
    shot.height = SCREEN_HEIGHT;
    shot.rgb = std::move(bytes);
    return shot;
}

// With B800_SHOTS=DIR set, a failing test leaves its last screenshot there.
void keep(const Shot& shot, const std::string& name) {
    const char* dir = std::getenv("B800_SHOTS");
    if (dir == nullptr || shot.width == 0) return;
    std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", shot.width, shot.height);
    std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), f);
    std::fclose(f);
}

// The VGA colour a screenshot pixel shows; the terminals may round a
// colour register's percentages to a neighbouring level.
std::uint8_t vga_index(const std::uint8_t* p, int& worst) {
    for (int c = 0; c < platform::pc::palette::COLOURS; ++c) {
        const auto& v = platform::pc::palette::VGA[c];
        int d = std::max({std::abs(p[0] - v.red), std::abs(p[1] - v.green), std::abs(p[2] - v.blue)});
        if (d <= 3) {
            worst = std::max(worst, d);
            return static_cast<std::uint8_t>(c);
        }
    }
    return NOT_VGA;
}

// Where the picture is on the screenshot: the window around it is black
// (b800 clears it so), the terminal's own background shows at most in its
// border, and the picture's left column and top row are never black (the
// test picture's first column has a blue background). The scale is found
// with the picture (identify).
struct Found {
    int left = 0;
    int top = 0;
    int scale = 0;
    int position = -1;  // the scroll position in scan lines whose rasterisation it is
    int worst_colour_error = 0;
    int not_black_around = 0;  // pixels around the picture that are neither black nor the terminal's border
};

bool black(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// The box of what is neither black nor the terminal's background.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
};
Box drawn_box(const Shot& shot) {
    Box box{shot.width, shot.height, -1, -1};
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!black(shot.at(x, y)) && !shot.background(x, y)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

bool locate(const Shot& shot, Found& found) {
    Box box = drawn_box(shot);
    if (box.right < 0) return false;
    found.left = box.left;
    found.top = box.top;
    return true;
}

// Pixels outside the picture's box that are neither black nor the terminal's background.
int not_black_around(const Shot& shot, const Found& found) {
    int right = found.left + 720 * found.scale, bottom = found.top + raster::SCAN_LINES * found.scale;
    int count = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            bool inside = x >= found.left && x < right && y >= found.top && y < bottom;
            if (!inside && !black(shot.at(x, y)) && !shot.background(x, y)) ++count;
        }
    return count;
}

// The screen the rasteriser draws for text memory `memory` scrolled to `position`.
std::vector<std::uint8_t> drawn(const std::vector<std::uint8_t>& memory, int position) {
    platform::pc::display::Frame frame;
    frame.text_memory = memory.data();
    frame.start_address = static_cast<std::uint16_t>(position / 16 * 80);
    frame.preset_row_scan = static_cast<std::uint8_t>(position % 16);
    frame.cursor_visible = false;
    std::vector<std::uint8_t> pixels(720 * raster::SCAN_LINES);
    raster::draw_frame(frame, raster::Style{}, raster::Image{pixels.data(), 720, raster::SCAN_LINES, 720});
    return pixels;
}

// The picture on the screenshot, one palette index a picture pixel; false
// when a scaled pixel is not one colour throughout or not a VGA colour.
bool picture_of(const Shot& shot, Found& found, std::vector<std::uint8_t>& out) {
    out.assign(720 * raster::SCAN_LINES, 0);
    int s = found.scale;
    if (found.left + 720 * s > shot.width || found.top + raster::SCAN_LINES * s > shot.height) return false;
    for (int y = 0; y < raster::SCAN_LINES * s; ++y) {
        for (int x = 0; x < 720 * s; ++x) {
            std::uint8_t c = vga_index(shot.at(found.left + x, found.top + y), found.worst_colour_error);
            std::uint8_t& slot = out[static_cast<std::size_t>(y / s) * 720 + x / s];
            if (c == NOT_VGA) return false;
            if (x % s == 0 && y % s == 0)
                slot = c;
            else if (slot != c)
                return false;
        }
    }
    return true;
}

// The scroll position among 0..max whose rasterisation the screenshot shows,
// at the scale (4 down to 1) at which it shows it.
bool identify(const Shot& shot, const std::vector<std::uint8_t>& memory, int max_position, Found& found) {
    if (!locate(shot, found)) return false;
    std::vector<std::uint8_t> picture;
    for (int scale = 4; scale >= 1; --scale) {
        found.scale = scale;
        found.worst_colour_error = 0;
        if (!picture_of(shot, found, picture)) continue;
        for (int p = 0; p <= max_position; ++p) {
            if (drawn(memory, p) == picture) {
                found.position = p;
                found.not_black_around = not_black_around(shot, found);
                return true;
            }
        }
    }
    return false;
}

// The screen drawn for `memory` at `position`, found anywhere its box can be
// (a screen whose first column or row is black, as the browser's).
bool find_at(const Shot& shot, const std::vector<std::uint8_t>& memory, int position, Found& found) {
    Box box = drawn_box(shot);
    if (box.right < 0) return false;
    std::vector<std::uint8_t> want = drawn(memory, position);
    std::vector<std::uint8_t> picture;
    for (int scale = 4; scale >= 1; --scale) {
        int width = 720 * scale, height = raster::SCAN_LINES * scale;
        if (box.right - box.left >= width || box.bottom - box.top >= height) continue;
        for (int top = box.top; top >= std::max(0, box.bottom - height + 1); --top)
            for (int left = box.left; left >= std::max(0, box.right - width + 1); --left) {
                // A few pixels first: most places are wrong at once.
                bool maybe = true;
                for (int k = 0; k < 64 && maybe; ++k) {
                    int x = (k * 97) % 720, y = (k * 53) % raster::SCAN_LINES;
                    int worst = 0;
                    maybe = vga_index(shot.at(left + x * scale, top + y * scale), worst) ==
                            want[static_cast<std::size_t>(y) * 720 + x];
                }
                if (!maybe) continue;
                Found f;
                f.left = left;
                f.top = top;
                f.scale = scale;
                if (picture_of(shot, f, picture) && picture == want) {
                    f.position = position;
                    f.not_black_around = not_black_around(shot, f);
                    found = f;
                    return true;
                }
            }
    }
    return false;
}

// The picture as `b800 --render` writes it at `scale`, as RGB rows.
struct Rendered {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};
Rendered render(const harness::TempTree& tree, int scale) {
    Rendered out;
    std::string png = tree.path("render.png").string();
    std::string command = std::string("'") + B800_BINARY + "' --render='" + png + "' --scale=" + std::to_string(scale) +
                          " '" + tree.path("tall.ans").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, png.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return Rendered{};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// The screenshot's picture against the rendered picture's rows from
// `position` scan lines down, pixel for pixel; the count of pixels unlike.
int unlike_rendered(const Shot& shot, const Found& found, const Rendered& rendered, int position) {
    int s = found.scale;
    if (rendered.width != 720 * s || rendered.height < (position + raster::SCAN_LINES) * s) return -1;
    int unlike = 0;
    for (int y = 0; y < raster::SCAN_LINES * s; ++y)
        for (int x = 0; x < 720 * s; ++x) {
            const std::uint8_t* want =
                &rendered.rgb[(static_cast<std::size_t>(position * s + y) * rendered.width + x) * 3];
            int error = 0;
            // Colours as the terminal's screenshot has them (sixel registers may round).
            std::uint8_t got = vga_index(shot.at(found.left + x, found.top + y), error);
            std::uint8_t expected = vga_index(want, error);
            unlike += got != expected || got == NOT_VGA;
        }
    return unlike;
}

// 60 rows, each unlike the others: its number, and blocks, shades and
// letters in colours that change along the row and down the picture.
std::string tall_picture() {
    std::string out;
    const unsigned char glyphs[] = {0xdb, 0xb0, 0xb1, 0xb2, 0xdc, 0xdf, 0xc4, 0xba};
    for (int r = 0; r < 60; ++r) {
        char head[32];
        std::snprintf(head, sizeof head, "\x1b[0;1;37;44mROW %02d ", r);
        out += head;
        for (int c = 0; c < 70; ++c) {
            char sgr[24];
            std::snprintf(sgr, sizeof sgr, "\x1b[%d;%d;%dm", (c / 7 + r) % 2, 30 + (c + r) % 8, 40 + (c / 5 + r) % 8);
            out += sgr;
            out += static_cast<char>(c % 9 == 8 ? 'A' + r % 26 : glyphs[(c + r * 3) % 8]);
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

// Text memory holding the cells of a headless `snap` or `canvas` block.
std::vector<std::uint8_t> memory_of(const harness::Snap& block) {
    std::vector<std::uint8_t> memory(32768, 0);
    for (int row = 0; row < static_cast<int>(block.cells.size()); ++row) {
        const std::string& line = block.cells[static_cast<std::size_t>(row)];
        for (int column = 0; column * 5 + 4 <= static_cast<int>(line.size()); ++column) {
            unsigned value =
                static_cast<unsigned>(std::stoul(line.substr(static_cast<std::size_t>(column) * 5, 4), nullptr, 16));
            std::size_t at = (static_cast<std::size_t>(row) * 80 + column) * 2;
            if (at + 1 >= memory.size()) break;
            memory[at] = static_cast<std::uint8_t>(value >> 8);
            memory[at + 1] = static_cast<std::uint8_t>(value);
        }
    }
    return memory;
}

// Text memory as the loader leaves it, from the headless display's dump.
std::vector<std::uint8_t> loaded_memory(const harness::TempTree& tree) {
    harness::Run run = harness::run_b800({"--keys=+3 canvas Esc", "tall.ans"}, tree.root());
    auto dumps = harness::canvases(run.trace);
    return dumps.empty() ? std::vector<std::uint8_t>(32768, 0) : memory_of(dumps.front());
}

// How long a terminal may take to start and show its first picture.
constexpr std::chrono::seconds STARTUP_LIMIT{45};

// Waits up to `seconds` for a screenshot that shows `memory` at `position`.
bool wait_for(const std::string& display, const std::vector<std::uint8_t>& memory, int position, int seconds,
              const std::string& name, Found* found = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Shot shot;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        Found f;
        shot = screenshot(display);
        if (find_at(shot, memory, position, f)) {
            if (found != nullptr) *found = f;
            return true;
        }
    }
    keep(shot, name);
    return false;
}

struct Terminal {
    const char* name;
    // The command that runs `b800` in the terminal, given the X display.
    std::vector<std::string> (*command)(const std::string& b800);
    std::vector<std::string> env;
    int expected_scale;
    // A new window size in pixels, and the scale the picture takes there.
    const char* resized;
    int resized_scale;
};

// Test names and failure messages show the terminal's name, not the struct's bytes.
void PrintTo(const Terminal& terminal, std::ostream* out) { *out << terminal.name; }

std::vector<std::string> xterm_command(const std::string& b800) {
    return {"xterm",
            "-ti",
            "vt340",
            "-xrm",
            "XTerm*decTerminalID: vt340",
            "-xrm",
            "XTerm*numColorRegisters: 256",
            "-bg",
            "#123456",
            "-fn",
            "fixed",
            "-geometry",
            "120x32+0+0",  // 720 x 416 pixels: the picture ends in the row above the last
            "-e",
            b800};
}

std::vector<std::string> kitty_command(const std::string& b800) {
    return {"kitty",
            "--config",
            "NONE",
            "-o",
            "background=#123456",
            "-o",
            "initial_window_width=1560",
            "-o",
            "initial_window_height=960",
            "-o",
            "remember_window_size=no",
            "-o",
            "window_padding_width=0",
            "-o",
            "cursor_blink_interval=0",
            b800};
}

// The terminal runs b800 with `arguments` in the tree by a script, which
// records how b800 ended in status.txt.
pid_t start_in_terminal(const Terminal& terminal, harness::TempTree& tree, const std::string& display,
                        const std::string& arguments) {
    std::string script = "#!/bin/sh\ncd '" + tree.root().string() + "' && '" + B800_BINARY + "' " + arguments +
                         " 2>stderr.txt; echo $? >status.txt\n";
    std::string wrapper = tree.write("run.sh", script).string();
    chmod(wrapper.c_str(), 0755);
    std::vector<std::string> env = terminal.env;
    env.push_back("DISPLAY=" + display);
    return spawn(terminal.command(wrapper), env);
}

// Types `keys` (xdotool key names) into the terminal window, which has the focus.
void type(const std::string& display, const std::string& keys) {
    std::string command = "DISPLAY=" + display + " xdotool key " + keys;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// How b800 ended: the status its script recorded, waited for a while.
std::string ending(const harness::TempTree& tree) {
    std::string status;
    for (int i = 0; i < 100 && status.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        FILE* f = std::fopen(tree.path("status.txt").c_str(), "r");
        if (f == nullptr) continue;
        char line[16] = {};
        if (std::fgets(line, sizeof line, f) != nullptr) status = line;
        std::fclose(f);
    }
    return status;
}

class TerminalPixels : public ::testing::TestWithParam<Terminal> {};

TEST_P(TerminalPixels, StillScrolledAndResizedPicturesAreTheRasterisersPixels) {
    const Terminal& terminal = GetParam();
    if (!installed("Xvfb") || !installed("import") || !installed("xdotool") || !installed(terminal.name))
        GTEST_SKIP() << "needs Xvfb, ImageMagick, xdotool and " << terminal.name;
    harness::TempTree tree;
    tree.write("tall.ans", tall_picture());
    std::vector<std::uint8_t> memory = loaded_memory(tree);
    ASSERT_NE(memory[0], 0) << "the headless run gave no canvas";
    // 60 rows: the bottom limit is 35 rows down.
    const int max_position = (60 - 25) * 16;

    Xvfb x;
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
    pid_t term = start_in_terminal(terminal, tree, x.name(), "tall.ans");

    // The preview sweeps down and back, then the picture rests at the top.
    // The terminal's start is most of the wait: kitty draws with a software
    // renderer here, which a loaded machine makes slow.
    Found found;
    auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
    bool at_top = false;
    Shot shot;
    while (!at_top && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        Found f;
        shot = screenshot(x.name());
        at_top = identify(shot, memory, max_position, f) && f.position == 0;
        if (at_top) found = f;
    }
    if (!at_top) keep(shot, std::string(terminal.name) + "-top");
    ASSERT_TRUE(at_top) << terminal.name << " never showed the picture at the top";
    EXPECT_EQ(found.scale, terminal.expected_scale);
    EXPECT_EQ(found.not_black_around, 0) << "the window around the picture is black";
    Rendered rendered = render(tree, found.scale);
    EXPECT_EQ(unlike_rendered(shot, found, rendered, 0), 0) << "unlike --render at the top";
    // Long enough for the preview to be over (about 72 frames).
    std::this_thread::sleep_for(3s);

    std::string focus = "DISPLAY=" + x.name() + " xdotool search --pid " + std::to_string(term) +
                        " windowfocus --sync 2>/dev/null || DISPLAY=" + x.name() + " xdotool search --class " +
                        terminal.name + " windowfocus --sync";
    std::system(focus.c_str());
    std::string down = "DISPLAY=" + x.name() + " xdotool key Down";
    ASSERT_EQ(std::system(down.c_str()), 0);
    // Down glides and friction stops it, by the friction's phase when the
    // key is read, at 18 (0, 3, 6, 9, 11, ...), 15 or 12: never a whole row.
    bool rested = false;
    int last = -1;
    deadline = std::chrono::steady_clock::now() + 30s;
    while (!rested && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        Found f;
        shot = screenshot(x.name());
        if (!identify(shot, memory, max_position, f)) continue;
        rested = f.position == last && (f.position == 12 || f.position == 15 || f.position == 18);
        last = f.position;
        if (rested) found = f;
    }
    if (!rested) keep(shot, std::string(terminal.name) + "-rest");
    if (rested) {
        EXPECT_EQ(unlike_rendered(shot, found, rendered, found.position), 0)
            << "unlike --render " << found.position << " scan lines down";
    }
    EXPECT_TRUE(rested) << terminal.name << " did not show the picture resting between two rows (last seen at " << last
                        << ")";
    RecordProperty("worst_colour_error", found.worst_colour_error);

    // The window changes size: the picture follows, at the same position.
    std::string resize = "DISPLAY=" + x.name() + " xdotool getwindowfocus windowsize --sync " + terminal.resized;
    ASSERT_EQ(std::system(resize.c_str()), 0);
    Found before = found;
    bool followed = false;
    deadline = std::chrono::steady_clock::now() + 20s;
    while (!followed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        Found f;
        shot = screenshot(x.name());
        followed = identify(shot, memory, max_position, f) && f.position == before.position &&
                   f.scale == terminal.resized_scale && (f.left != before.left || f.top != before.top);
    }
    if (!followed) keep(shot, std::string(terminal.name) + "-resized");
    EXPECT_TRUE(followed) << terminal.name << " did not follow the resize to " << terminal.resized;

    type(x.name(), "Escape");
    EXPECT_EQ(ending(tree), "0\n") << "b800 in " << terminal.name << " did not end with 0 after Esc";
    stop(term);
}

// From the browser to a picture and back: the screens between are changes
// of text memory, which kitty gets as edits of its image.
TEST_P(TerminalPixels, TheBrowserComesBackAfterAPicture) {
    const Terminal& terminal = GetParam();
    if (!installed("Xvfb") || !installed("import") || !installed("xdotool") || !installed(terminal.name))
        GTEST_SKIP() << "needs Xvfb, ImageMagick, xdotool and " << terminal.name;
    harness::TempTree tree;
    tree.write("art/tall.ans", tall_picture());
    // The same walk headless: the browser, Down onto the picture, the picture, and the browser again.
    harness::Run run =
        harness::run_b800({"--keys=+5 snap Down +5 snap Enter +200 Esc +5 snap Esc", "art/"}, tree.root());
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 3u) << run.trace.substr(0, 300);

    Xvfb x;
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
    pid_t term = start_in_terminal(terminal, tree, x.name(), "art/");
    ASSERT_TRUE(
        wait_for(x.name(), memory_of(snaps[0]), 0, STARTUP_LIMIT.count(), std::string(terminal.name) + "-browser"));
    std::string focus = "DISPLAY=" + x.name() + " xdotool search --class " + terminal.name + " windowfocus --sync";
    std::system(focus.c_str());
    type(x.name(), "Down");
    ASSERT_TRUE(wait_for(x.name(), memory_of(snaps[1]), 0, 10, std::string(terminal.name) + "-down"));
    type(x.name(), "Return");
    std::this_thread::sleep_for(3s);  // the preview
    type(x.name(), "Escape");
    EXPECT_TRUE(wait_for(x.name(), memory_of(snaps[2]), 0, 10, std::string(terminal.name) + "-back"))
        << terminal.name << " did not show the browser again";
    type(x.name(), "Escape");
    EXPECT_EQ(ending(tree), "0\n");
    stop(term);
}

// A picture in the font its SAUCE record names: the terminal shows that
// font's glyphs, as --render draws them.
TEST_P(TerminalPixels, APictureInAFontOfItsOwnIsTheRenderedOne) {
    const Terminal& terminal = GetParam();
    if (!installed("Xvfb") || !installed("import") || !installed("xdotool") || !installed(terminal.name))
        GTEST_SKIP() << "needs Xvfb, ImageMagick, xdotool and " << terminal.name;
    harness::TempTree tree;
    harness::SauceFields fields;
    fields.font_name = "Amiga Topaz 2";
    std::string picture;
    for (int r = 0; r < 20; ++r)
        picture += "\x1b[0;" + std::to_string(30 + r % 8) + ";" + std::to_string(40 + (r + 3) % 8) +
                   "mThe quick brown fox jumps over the lazy dog \xe9\xe8\xfc\xdf\xb0\xbb 0123456789\r\n";
    tree.write("tall.ans", picture + "\x1a" + harness::sauce_record(fields));

    Xvfb x;
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
    pid_t term = start_in_terminal(terminal, tree, x.name(), "tall.ans");
    Found found;
    Shot shot;
    Rendered rendered;
    int unlike = -1;
    auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
    while (unlike != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        shot = screenshot(x.name());
        if (!locate(shot, found)) continue;
        if (rendered.width != 720 * found.scale) rendered = render(tree, found.scale);
        unlike = unlike_rendered(shot, found, rendered, 0);
    }
    if (unlike != 0) keep(shot, std::string(terminal.name) + "-font");
    EXPECT_EQ(unlike, 0) << terminal.name << " did not show the picture as --render draws it in its font";
    std::string focus = "DISPLAY=" + x.name() + " xdotool search --pid " + std::to_string(term) +
                        " windowfocus --sync 2>/dev/null || DISPLAY=" + x.name() + " xdotool search --class " +
                        terminal.name + " windowfocus --sync";
    std::system(focus.c_str());
    type(x.name(), "Escape");
    EXPECT_EQ(ending(tree), "0\n");
    stop(term);
}

// An XBin in a font of its own of 512 glyphs (the second bank where
// attribute bit 3 is set), named by its SAUCE record's data type: the
// terminal shows its glyphs as --render draws them.
TEST_P(TerminalPixels, AnXbinInItsOwnFontIsTheRenderedOne) {
    const Terminal& terminal = GetParam();
    if (!installed("Xvfb") || !installed("import") || !installed("xdotool") || !installed(terminal.name))
        GTEST_SKIP() << "needs Xvfb, ImageMagick, xdotool and " << terminal.name;
    harness::TempTree tree;
    auto le16 = [](unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    std::string xbin = std::string("XBIN\x1A", 5) + le16(80) + le16(25) + std::string("\x10\x12", 2);
    for (int glyph = 0; glyph < 512; ++glyph)
        for (int line = 0; line < 16; ++line)
            xbin += static_cast<char>((glyph * 37 + line * (glyph < 256 ? 11 : 5)) & 0xFF);
    for (int cell = 0; cell < 80 * 25; ++cell) {
        xbin += static_cast<char>(cell * 7 & 0xFF);
        xbin += static_cast<char>(cell * 13 & 0x7F);
    }
    harness::SauceFields fields;
    fields.data_type = 6;  // XBin: the name's .ans does not decide
    fields.file_type = 0;
    tree.write("tall.ans", xbin + "\x1a" + harness::sauce_record(fields));

    Xvfb x;
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
    pid_t term = start_in_terminal(terminal, tree, x.name(), "tall.ans");
    Found found;
    Shot shot;
    Rendered rendered;
    int unlike = -1;
    auto deadline = std::chrono::steady_clock::now() + STARTUP_LIMIT;
    while (unlike != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        shot = screenshot(x.name());
        if (!locate(shot, found)) continue;
        if (rendered.width != 720 * found.scale) rendered = render(tree, found.scale);
        unlike = unlike_rendered(shot, found, rendered, 0);
    }
    if (unlike != 0) keep(shot, std::string(terminal.name) + "-xbin");
    EXPECT_EQ(unlike, 0) << terminal.name << " did not show the XBin as --render draws it in its font";
    std::string focus = "DISPLAY=" + x.name() + " xdotool search --pid " + std::to_string(term) +
                        " windowfocus --sync 2>/dev/null || DISPLAY=" + x.name() + " xdotool search --class " +
                        terminal.name + " windowfocus --sync";
    std::system(focus.c_str());
    type(x.name(), "Escape");
    EXPECT_EQ(ending(tree), "0\n");
    stop(term);
}

INSTANTIATE_TEST_SUITE_P(X11, TerminalPixels,
                         ::testing::Values(Terminal{"xterm", xterm_command, {}, 1, "1000 600", 1},
                                           // kitty draws with OpenGL: Mesa's software renderer here.
                                           Terminal{
                                               "kitty", kitty_command, {"LIBGL_ALWAYS_SOFTWARE=1"}, 2, "1000 700", 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
