// Sixel images of the PC's screen, read back by a small sixel decoder that
// accepts nothing but what the encoder may write: the pixels must be the
// rasteriser's, and a frame that shows the same as the last costs nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/raster/raster.h"
#include "platform/terminal/sixel.h"

namespace {

namespace sixel = platform::terminal::sixel;
namespace fit = platform::terminal::fit;
namespace raster = platform::raster;

constexpr int UNSET = -1;

// One sixel string decoded: the colour registers it defines and its
// pixels (register numbers, UNSET where nothing was painted).
struct Decoded {
    std::string error;
    int width = 0;  // from the raster attributes
    int height = 0;
    sixel::Percent registers[256];
    std::vector<int> pixels;
    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

int number(const std::string& s, std::size_t& i) {
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    return v;
}

Decoded decode(const std::string& s) {
    Decoded d;
    const std::string head = "\x1bP0;1;0q\"1;1;";
    if (s.compare(0, head.size(), head) != 0 || s.size() < head.size() + 2 || s.compare(s.size() - 2, 2, "\x1b\\"))
        return d.error = "not a sixel string of the expected form", d;
    std::size_t i = head.size();
    d.width = number(s, i);
    if (s[i++] != ';') return d.error = "raster attributes", d;
    d.height = number(s, i);
    d.pixels.assign(static_cast<std::size_t>(d.width) * d.height, UNSET);
    int colour = 0, x = 0, band = 0;
    std::size_t end = s.size() - 2;
    while (i < end) {
        char c = s[i++];
        if (c == '#') {
            colour = number(s, i);
            if (i < end && s[i] == ';') {
                ++i;
                if (number(s, i) != 2) return d.error = "colour not RGB", d;
                sixel::Percent& p = d.registers[colour & 255];
                ++i, p.red = number(s, i);
                ++i, p.green = number(s, i);
                ++i, p.blue = number(s, i);
            }
        } else if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            band += 6;
        } else if (c == '!' || (c >= '?' && c <= '~')) {
            int repeat = 1;
            if (c == '!') {
                repeat = number(s, i);
                c = s[i++];
                if (c < '?' || c > '~') return d.error = "bad repeat", d;
            }
            int bits = c - '?';
            for (int k = 0; k < repeat; ++k, ++x) {
                for (int r = 0; r < 6; ++r) {
                    if (!(bits & (1 << r))) continue;
                    if (x >= d.width || band + r >= d.height) return d.error = "paint outside the raster", d;
                    d.pixels[static_cast<std::size_t>(band + r) * d.width + x] = colour;
                }
            }
        } else {
            return d.error = "unexpected byte " + std::to_string(static_cast<unsigned char>(c)), d;
        }
    }
    return d;
}

TEST(TerminalSixel, PixelsComeBackAsTheyWentInBehindTheirMargins) {
    std::mt19937 random(3);
    for (auto [width, height, left, top] : {std::array<int, 4>{13, 7, 0, 0}, {40, 25, 3, 5}, {720, 12, 9, 0}}) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
        // Runs of one colour, as pictures have them, and single pixels.
        for (std::size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 16 : (p / 9) % 16);
        std::string out;
        sixel::encode({pixels.data(), width, height, width}, left, top, out);
        Decoded d = decode(out);
        ASSERT_EQ(d.error, "") << width << "x" << height;
        ASSERT_EQ(d.width, left + width);
        ASSERT_EQ(d.height, top + height);
        int wrong = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                bool margin = x < left || y < top;
                int want = margin ? UNSET : pixels[static_cast<std::size_t>(y - top) * width + (x - left)];
                wrong += d.at(x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << width << "x" << height << "+" << left << "+" << top;
    }
}

TEST(TerminalSixel, RegistersHoldTheVgaPaletteInPercent) {
    const std::uint8_t pixels[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out;
    sixel::encode({pixels, 16, 1, 16}, 0, 0, out);
    Decoded d = decode(out);
    ASSERT_EQ(d.error, "");
    // 00h, 55h, AAh, FFh: 0, 33, 67 and 100 percent; brown is AA5500h.
    EXPECT_EQ(d.registers[6].red, 67);
    EXPECT_EQ(d.registers[6].green, 33);
    EXPECT_EQ(d.registers[6].blue, 0);
    EXPECT_EQ(d.registers[15].red, 100);
    EXPECT_EQ(d.registers[8].green, 33);
}

TEST(TerminalSixel, RegistersHoldTheFramesOwnColours) {
    const std::uint8_t pixels[2] = {3, 9};
    platform::pc::palette::Colours colours = platform::pc::palette::DEFAULT_COLOURS;
    colours[3] = {0xFF, 0x80, 0x00};
    std::string out;
    sixel::encode({pixels, 2, 1, 2}, 0, 0, out, colours);
    Decoded d = decode(out);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.registers[3].red, 100);
    EXPECT_EQ(d.registers[3].green, 50);
    EXPECT_EQ(d.registers[3].blue, 0);
    EXPECT_EQ(d.registers[9].blue, 100);  // the others as they were
}

// What a presenter writes to make the window black before it draws.
constexpr char CLEAR_TO_BLACK[] = "\x1b[0;48;5;16m\x1b[2J";

struct Screen {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(32768, 0);
    platform::pc::display::Frame frame;
    Screen() {
        frame.text_memory = memory.data();
        frame.cursor_visible = false;
        for (int i = 0; i < 80 * 60; ++i) {
            memory[static_cast<std::size_t>(i) * 2] = static_cast<std::uint8_t>('A' + i % 26);
            memory[static_cast<std::size_t>(i) * 2 + 1] = static_cast<std::uint8_t>(i % 0x7f);
        }
    }
};

std::vector<std::uint8_t> rasterised(const platform::pc::display::Frame& frame) {
    std::vector<std::uint8_t> pixels(720 * 400);
    raster::draw_frame(frame, raster::Style{}, raster::Image{pixels.data(), 720, 400, 720});
    return pixels;
}

// Pixels of `d` that differ from `want` (720 x 400) placed `left`, `top` into it.
int differences(const Decoded& d, const std::vector<std::uint8_t>& want, int left, int top) {
    if (d.width != left + 720 || d.height != top + 400) return -1;
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 720; ++x) wrong += d.at(left + x, top + y) != want[static_cast<std::size_t>(y) * 720 + x];
    return wrong;
}

// The sixel string in a presenter's output, after its cursor placement.
std::string image_of(const std::string& out, std::string& before) {
    std::size_t at = out.find("\x1bP");
    before = out.substr(0, at);
    return at == std::string::npos ? std::string() : out.substr(at);
}

TEST(TerminalSixelPresenter, SendsTheScreenOnlyWhenItShowsSomethingElse) {
    Screen s;
    sixel::Presenter presenter;
    presenter.set_window({100, 30, 8, 16});
    presenter.set_limit(0, 0);  // 800 x 464 above the bottom row: 720 x 400 at 40, 32
    std::string out;
    presenter.present(s.frame, out);
    std::string placement;
    Decoded d = decode(image_of(out, placement));
    ASSERT_EQ(d.error, "");
    // Cleared to black, then at the cell 6,3.
    EXPECT_EQ(placement, std::string(CLEAR_TO_BLACK) + "\x1b[3;6H");
    EXPECT_EQ(differences(d, rasterised(s.frame), 0, 0), 0);

    // The next frame, the same screen: nothing.
    out.clear();
    s.frame.number = 1;
    presenter.present(s.frame, out);
    EXPECT_EQ(out, "");
    // Scrolled by a scan line: a new image, of that position.
    s.frame.preset_row_scan = 1;
    presenter.present(s.frame, out);
    d = decode(image_of(out, placement));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(placement, "\x1b[3;6H");
    EXPECT_EQ(differences(d, rasterised(s.frame), 0, 0), 0);
    // The same pixels in other colours: the whole screen again, in those.
    out.clear();
    s.frame.colours[2] = {0x00, 0x80, 0xFF};
    presenter.present(s.frame, raster::Style{}, out);
    d = decode(image_of(out, placement));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(differences(d, rasterised(s.frame), 0, 0), 0);
    EXPECT_EQ(d.registers[2].green, 50);
}

// A terminal's window of sixel pixels: clears to black, cursor placements and images.
struct Window {
    int width, height, cell_width, cell_height;
    std::vector<int> pixels;
    std::string error;
    Window(int w, int h, int cw, int ch) : width(w), height(h), cell_width(cw), cell_height(ch), pixels(w * h, UNSET) {}
    void play(const std::string& out) {
        int row = 0, column = 0;
        std::size_t i = 0;
        while (i < out.size() && error.empty()) {
            if (out.compare(i, sizeof CLEAR_TO_BLACK - 1, CLEAR_TO_BLACK) == 0) {
                pixels.assign(pixels.size(), 0);
                i += sizeof CLEAR_TO_BLACK - 1;
            } else if (out.compare(i, 2, "\x1b[") == 0) {
                std::size_t end = out.find('H', i);
                if (end == std::string::npos || std::sscanf(out.c_str() + i, "\x1b[%d;%dH", &row, &column) != 2)
                    return void(error = "bad CUP");
                i = end + 1;
            } else if (out.compare(i, 2, "\x1bP") == 0) {
                std::size_t end = out.find("\x1b\\", i);
                Decoded d = decode(out.substr(i, end + 2 - i));
                if (!d.error.empty()) return void(error = d.error);
                int left = (column - 1) * cell_width, top = (row - 1) * cell_height;
                for (int y = 0; y < d.height; ++y)
                    for (int x = 0; x < d.width; ++x)
                        if (d.at(x, y) != UNSET)
                            pixels[static_cast<std::size_t>((top + y) * width + left + x)] = d.at(x, y);
                i = end + 2;
            } else {
                return void(error = "unexpected byte");
            }
        }
    }
};

TEST(TerminalSixelPresenter, AChangeInARowSendsOnlyTheTextRowsThatHoldIt) {
    Screen s;
    sixel::Presenter presenter;
    presenter.set_window({100, 31, 8, 15});
    presenter.set_limit(0, 0);  // 800 x 450 above the bottom row: 720 x 400 at 40, 25
    Window window(800, 465, 8, 15);
    std::string out;
    presenter.present(s.frame, out);
    window.play(out);
    EXPECT_EQ(window.pixels[0], 0) << "black around the picture";
    EXPECT_EQ(window.pixels[static_cast<std::size_t>(464 * 800 + 799)], 0) << "black around the picture";
    for (int cell : {10 * 80 + 5, 24 * 80 + 79, 1}) {
        s.memory[static_cast<std::size_t>(cell) * 2] ^= 0x21;  // rows 10, 24 and 0
        out.clear();
        presenter.present(s.frame, out);
        std::string placement;
        Decoded d = decode(image_of(out, placement));
        ASSERT_EQ(d.error, "") << "cell " << cell;
        EXPECT_LE(d.height, 16 + 2 * 15) << "cell " << cell << ": more than the rows that changed";
        window.play(out);
        ASSERT_EQ(window.error, "");
        std::vector<std::uint8_t> want = rasterised(s.frame);
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 720; ++x)
                wrong += window.pixels[static_cast<std::size_t>((25 + y) * 800 + 40 + x)] !=
                         want[static_cast<std::size_t>(y) * 720 + x];
        EXPECT_EQ(wrong, 0) << "after changing cell " << cell;
    }
}

TEST(TerminalSixelPresenter, BlinkPhaseRedrawsOnlyWhenACellBlinks) {
    Screen s;
    sixel::Presenter presenter;
    presenter.set_window({100, 30, 8, 16});
    presenter.set_limit(0, 0);
    std::string out;
    platform::terminal::presenter::Drawn r = presenter.present(s.frame, out);
    EXPECT_FALSE(r.blinking);
    out.clear();
    s.frame.blink_visible = false;
    presenter.present(s.frame, out);
    EXPECT_EQ(out, "") << "no cell blinks";
    s.memory[3] = 0x8f;  // the second cell blinks, white on black
    r = presenter.present(s.frame, out);
    EXPECT_TRUE(r.blinking);
    EXPECT_NE(out, "");
    out.clear();
    s.frame.blink_visible = true;
    presenter.present(s.frame, out);
    EXPECT_NE(out, "") << "the blinking cell shows again";
}

TEST(TerminalSixelPresenter, ScalesToTheWindowWithinTheTerminalsLimit) {
    Screen s;
    sixel::Presenter presenter;
    std::string out;
    std::string placement;
    // 1600 x 980 above the bottom row takes scale 2, at 80, 90: cell 11,5
    // and 10 rows into it; unless the terminal takes at most 1000 x 1000.
    presenter.set_window({200, 50, 8, 20});
    presenter.set_limit(0, 0);
    presenter.present(s.frame, out);
    Decoded d = decode(image_of(out, placement));
    EXPECT_EQ(presenter.fit().scale, 2);
    EXPECT_EQ(placement, std::string(CLEAR_TO_BLACK) + "\x1b[5;11H");
    EXPECT_EQ(d.width, 1440);
    EXPECT_EQ(d.height, 10 + 800);
    EXPECT_EQ(d.at(3, 10 + 5), rasterised(s.frame)[static_cast<std::size_t>(2) * 720 + 1]);
    out.clear();
    presenter.set_window({200, 50, 8, 20});
    presenter.set_limit(1000, 1000);
    presenter.present(s.frame, out);
    d = decode(image_of(out, placement));
    EXPECT_EQ(presenter.fit().scale, 1);
    EXPECT_EQ(d.width, 720);
    // Centred in the whole window: (1600 - 720) / 2 = 440, 55 cells; (980 - 400) / 2 = 290.
    EXPECT_EQ(placement, std::string(CLEAR_TO_BLACK) + "\x1b[15;56H");
    // Too small for anything: nothing is drawn.
    out.clear();
    presenter.set_window({0, 0, 8, 20});
    presenter.set_limit(0, 0);
    presenter.present(s.frame, out);
    EXPECT_EQ(out, CLEAR_TO_BLACK);
    EXPECT_FALSE(presenter.fits(s.frame));
    // Never below 1:1: a window one pixel short of the screen above its
    // bottom row, or a terminal's limit one pixel short, does not hold it.
    presenter.set_window({90, 26, 8, 16});
    presenter.set_limit(0, 0);
    EXPECT_TRUE(presenter.fits(s.frame));
    presenter.set_window({89, 26, 8, 16});
    EXPECT_FALSE(presenter.fits(s.frame));
    presenter.set_window({90, 25, 8, 16});
    EXPECT_FALSE(presenter.fits(s.frame));
    presenter.set_window({200, 50, 8, 20});
    presenter.set_limit(719, 1000);
    EXPECT_FALSE(presenter.fits(s.frame));
}

}  // namespace
