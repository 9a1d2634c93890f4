// Text memory as a window onto the picture: every frame the display latches
// shows exactly the picture at the scroll position, also the frames at which
// the rows (or columns) move in text memory, at any height and width, on
// the 25- and the 50-line display; and the moves are few.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/headless/headless.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "services/session.h"
#include "services/video_modes.h"
#include "shell/power_on.h"
#include "viewer/scroller.h"
#include "viewer/text_window.h"

namespace {

namespace picture = services::picture;
namespace text_window = viewer::text_window;
namespace video = platform::pc::video;

// A cell no other cell of the picture has nearby, so that a frame showing a
// row or a column off by any amount differs.
std::uint8_t character_at(std::uint32_t column, std::uint32_t row) {
    return static_cast<std::uint8_t>(0x21 + (row * 7 + column) % 200);
}
std::uint8_t attribute_at(std::uint32_t column, std::uint32_t row) {
    return static_cast<std::uint8_t>((row / 3 + column * 5) & 0x7F);
}

// The headless display, checking each frame against the picture at the
// position the registers were last set for.
class CheckingDisplay : public platform::headless::HeadlessDisplay {
public:
    CheckingDisplay() : HeadlessDisplay(nullptr) {}
    void present(const platform::pc::display::Frame& frame) override {
        HeadlessDisplay::present(frame);
        ++frames;
        if (text_window::state.shown_x > max_x) max_x = text_window::state.shown_x;
        if (max_x > 0 && text_window::state.shown_x == 0) back_at_left = true;
        if (viewer::scroller::state.last_key == 0x1B) return;  // the mode set of Esc blanks the screen
        std::uint32_t top = static_cast<std::uint32_t>(text_window::state.shown_position) / 16;
        std::uint32_t left = static_cast<std::uint32_t>(text_window::state.shown_x) / video::char_width();
        EXPECT_EQ(frame.preset_row_scan, text_window::state.shown_position % 16);
        EXPECT_EQ(frame.panning, text_window::state.shown_x % video::char_width());
        // The screen's rows and columns, and the ones the preset and the panning bring in.
        std::uint32_t rows = frame.rows + (frame.preset_row_scan > 0 ? 1 : 0);
        std::uint32_t columns = 80 + (frame.panning > 0 ? 1 : 0);
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t c = 0; c < columns; ++c) {
                std::size_t cell = frame.start_address + std::size_t{r} * frame.row_pitch + c;
                int shown = cell < 16384 ? frame.text_memory[cell * 2] << 8 | frame.text_memory[cell * 2 + 1] : 0;
                std::uint32_t row = top + r, column = left + c;
                int expected = row < picture::state.rows && column < picture::state.width
                                   ? character_at(column, row) << 8 | attribute_at(column, row)
                                   : 0;
                if (shown != expected) {
                    ++wrong;
                    if (wrong < 5)
                        ADD_FAILURE() << "frame " << frame.number << " at " << text_window::state.shown_position << ","
                                      << text_window::state.shown_x << ": row " << r << " column " << c;
                }
            }
    }
    int frames = 0;
    int wrong = 0;
    std::int32_t max_x = 0;     // the furthest right shown
    bool back_at_left = false;  // at the left edge again after that
};

class TextWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::pc::machine::reset();
        picture::reset();
    }
    // Draws a picture as the loader does, into the store through to text
    // memory, and views it with `script` on the 25- or 50-line display.
    void view(std::uint16_t width, std::uint32_t rows, const std::string& script, bool fifty = false) {
        display_ = std::make_unique<CheckingDisplay>();
        std::string error;
        ASSERT_TRUE(display_->load_script(script, error)) << error;
        shell::power_on(display_.get());
        if (fifty) {
            // As the browser makes it once F1 asked for it.
            services::session::state.fifty_line_requested = 1;
            services::video_modes::set_fifty_line_mode();
        }
        services::video_modes::clear_canvas();
        picture::begin(width);
        text_window::begin();
        for (std::uint32_t row = 0; row < rows; ++row)
            for (std::uint32_t column = 0; column < picture::state.width; ++column)
                picture::put_cell(static_cast<std::uint16_t>(column + 1), row + 1, character_at(column, row),
                                  attribute_at(column, row));
        picture::set_rows(rows);
        viewer::scroller::scroll_picture();
    }
    std::unique_ptr<CheckingDisplay> display_;
};

TEST_F(TextWindowTest, ATallPictureShowsWholeInEveryFrameAcrossTheMovesOfItsRows) {
    // The preview down 1,000 rows and back, End, Home, a glide with bounces.
    view(80, 1000, "+2000 x +5 End +5 Home +5 PgDn*8 +200 Up*5 +100 Esc");
    EXPECT_GT(display_->frames, 2200);
    EXPECT_EQ(display_->wrong, 0);
    EXPECT_GE(text_window::state.moves, 12u);
    // A move keeps more than a hundred rows of travel ahead of the view.
    EXPECT_LE(text_window::state.moves, 24u);
}

TEST_F(TextWindowTest, AWidePictureGlidesSidewaysDotByDotToItsEdges) {
    const struct {
        std::uint16_t width;
        bool fifty;
    } cases[] = {{160, false}, {81, false}, {510, false}, {160, true}, {400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.fifty ? " on 50 lines" : ""));
        view(c.width, 120, "+300 Right*15 +60 Down*5 +200 Right*15 +400 Left*15 +300 Left*15 +400 Esc", c.fifty);
        EXPECT_EQ(display_->wrong, 0);
        EXPECT_EQ(display_->max_x, viewer::scroller::right_limit());
        EXPECT_EQ(viewer::scroller::right_limit(), (c.width - 80) * 9);
        EXPECT_TRUE(display_->back_at_left);
    }
}

TEST_F(TextWindowTest, APictureNarrowerThanTheScreenShowsBlackBesideItAndGoesNowhereSideways) {
    view(40, 60, "+200 Right*15 +100 Down +100 Esc");
    EXPECT_EQ(display_->wrong, 0);
    EXPECT_EQ(display_->max_x, 0);
    EXPECT_EQ(text_window::state.pitch, 80u);
}

TEST_F(TextWindowTest, EightyColumnsAndTheSeedsCanvasNeverMoveTheWindow) {
    view(80, 204, "+500 End +5 Esc");
    EXPECT_EQ(text_window::state.moves, 0u);
    EXPECT_EQ(display_->wrong, 0);
}

}  // namespace
