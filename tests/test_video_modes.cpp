// The viewer's display operations: canvas blanking, the 50-line display,
// mode 3 and the cursor shapes, as the hardware sees them.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/headless/headless.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "tests/support/harness.h"
#include "viewer/video_modes.h"

namespace {

using namespace platform;

class VideoModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        trace_ = std::tmpfile();
        display_ = std::make_unique<headless::HeadlessDisplay>(trace_);
        machine::power_on(display_.get());
    }
    void TearDown() override {
        machine::reset();
        std::fclose(trace_);
    }
    std::vector<std::string> events() { return harness::events(harness::read_trace(trace_)); }
    std::FILE* trace_ = nullptr;
    std::unique_ptr<headless::HeadlessDisplay> display_;
};

TEST_F(VideoModesTest, ClearCanvasBlacksEveryCellBelowTheScreenToo) {
    viewer::video_modes::clear_canvas();
    for (std::size_t i = 0; i < video::TEXT_MEMORY_BYTES; ++i) ASSERT_EQ(video::state.text_memory[i], 0) << i;
}

TEST_F(VideoModesTest, FiftyLinesIsFourHundredScanLinesModeThreeAndTheEightByEightFont) {
    viewer::video_modes::hide_cursor();
    viewer::video_modes::set_fifty_line_mode();
    EXPECT_EQ(video::state.rows, 50);
    EXPECT_EQ(video::state.char_height, 8);
    EXPECT_TRUE(video::cursor_visible());  // the mode set shows it again
    viewer::video_modes::hide_cursor();
    EXPECT_FALSE(video::cursor_visible());
    viewer::video_modes::set_text_mode_3();
    EXPECT_EQ(video::state.rows, 25);
    viewer::video_modes::show_cursor();
    EXPECT_EQ(events(), (std::vector<std::string>{"cursor 2020", "scanlines 400", "mode 03", "font 8x8", "cursor 2020",
                                                  "mode 03", "cursor 0607"}));
}

}  // namespace
