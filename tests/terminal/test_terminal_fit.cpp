// Fitting the PC's picture into a window measured in pixels, and the
// nearest-neighbour scaling that draws it there.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/terminal/fit.h"

namespace {

namespace fit = platform::terminal::fit;

TEST(TerminalFit, WholeNumberScaleWhereItFitsAndNothingBelowOne) {
    struct {
        int window_width, window_height, picture_width;
        fit::Fit want;
    } cases[] = {
        {720, 400, 720, {720, 400, 0, 0, 1}},
        {1600, 1000, 720, {1440, 800, 80, 100, 2}},
        {2200, 801, 720, {1440, 800, 380, 0, 2}},  // the height decides
        {1000, 1000, 640, {640, 400, 180, 300, 1}},
        {719, 400, 720, {}},  // one pixel short: nothing, never a picture with dropped pixels
        {600, 416, 720, {}},
        {1000, 300, 720, {}},
        {1, 1, 720, {}},
        {0, 400, 720, {}},
        // A window of any size: the scale stops at 8.
        {32767, 32767, 720, {5760, 3200, 13503, 14783, 8}},
    };
    for (const auto& c : cases) {
        fit::Fit got = fit::fit(c.window_width, c.window_height, c.picture_width, 400);
        EXPECT_EQ(got, c.want) << c.window_width << "x" << c.window_height << ": " << got.width << "x" << got.height
                               << "+" << got.left << "+" << got.top << " scale " << got.scale;
    }
}

// Sizes a terminal tells (its answers, its window) are outside input: a
// window of them stays within what a display can be, and its products do
// not overflow.
TEST(TerminalFit, WindowsAreBoundedWhateverTheirSizesSay) {
    fit::Window huge = fit::bounded(65535, 65535, 999999, 999999);
    EXPECT_EQ(huge, (fit::Window{65535, 65535, fit::MAX_PIXELS, fit::MAX_PIXELS}));
    EXPECT_EQ(huge.width(), fit::MAX_PIXELS);
    EXPECT_EQ(huge.height(), fit::MAX_PIXELS);
    EXPECT_EQ(fit::bounded(-5, 25, -1, 16), (fit::Window{0, 25, 0, 16}));
    EXPECT_EQ(fit::bounded(1LL << 40, 10, 8, 16).columns, fit::MAX_CELLS);
    EXPECT_EQ((fit::Window{100, 30, 9, 16}.width()), 900);
}

TEST(TerminalFit, CellPositionSplitsPixelsIntoCellAndOffset) {
    fit::Window window{100, 40, 9, 18};
    fit::CellPosition p = fit::cell_position(window, 40, 100);
    EXPECT_EQ(p.column, 4);
    EXPECT_EQ(p.offset_x, 4);
    EXPECT_EQ(p.row, 5);
    EXPECT_EQ(p.offset_y, 10);
}

TEST(TerminalFit, WholeNumberScalingRepeatsEachPixel) {
    const std::uint8_t in[] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    std::uint8_t out[6 * 4] = {};
    fit::scale_nearest({in, 3, 2, 3}, out, 6, 4, 6);
    const std::uint8_t want[] = {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6};
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 24), std::vector<std::uint8_t>(want, want + 24));
}

// A tall picture scaled band by band, as the kitty image is edited, gives
// the rows that scaling it whole gives, at whole and fractional scales.
TEST(TerminalFit, BandsScaleAsTheWholePictureDoes) {
    std::mt19937 random(7);
    const int width = 72, height = 368;  // like 230 rows of 16, a tenth as wide
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height);
    for (auto& p : picture) p = static_cast<std::uint8_t>(random() % 16);
    for (int out_height : {40, 80, 37, 53}) {  // screen 40 high: x1, x2, and two fractions
        int tall_height = fit::scaled_row(height, out_height, 40);
        int out_width = width * out_height / 40;
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(out_width) * tall_height);
        fit::scale_rows({picture.data(), width, height, width}, 0, 40, out_height, whole.data(), out_width, out_width,
                        0, tall_height);
        for (int first : {0, 16, 33, 200}) {
            int count = 48;
            int out_first = fit::scaled_row(first, out_height, 40);
            int out_end = fit::scaled_row(first + count, out_height, 40);
            std::vector<std::uint8_t> band(static_cast<std::size_t>(out_width) * (out_end - out_first));
            fit::scale_rows({picture.data() + first * width, width, count, width}, first, 40, out_height, band.data(),
                            out_width, out_width, out_first, out_end - out_first);
            EXPECT_TRUE(std::equal(band.begin(), band.end(), whole.begin() + out_first * out_width))
                << "height " << out_height << " band from " << first;
        }
    }
}

}  // namespace
