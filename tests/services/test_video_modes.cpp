// The viewer's display operations: canvas blanking, the 50-line display,
// mode 3 and the cursor shapes, as the hardware sees them.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/headless/headless.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "services/video_modes.h"
#include "tests/support/harness.h"

namespace {

using namespace platform;

class VideoModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        trace_ = std::tmpfile();
        display_ = std::make_unique<headless::HeadlessDisplay>(trace_);
        platform::pc::machine::power_on(display_.get());
    }
    void TearDown() override {
        platform::pc::machine::reset();
        std::fclose(trace_);
    }
    std::vector<std::string> events() { return harness::events(harness::read_trace(trace_)); }
    std::FILE* trace_ = nullptr;
    std::unique_ptr<headless::HeadlessDisplay> display_;
};

TEST_F(VideoModesTest, ClearCanvasBlacksEveryCellBelowTheScreenToo) {
    services::video_modes::clear_canvas();
    for (std::size_t i = 0; i < platform::pc::video::TEXT_MEMORY_BYTES; ++i)
        ASSERT_EQ(platform::pc::video::state.text_memory[i], 0) << i;
}

TEST_F(VideoModesTest, FiftyLinesIsFourHundredScanLinesModeThreeAndTheEightByEightFont) {
    services::video_modes::hide_cursor();
    services::video_modes::set_fifty_line_mode();
    EXPECT_EQ(platform::pc::video::state.rows, 50);
    EXPECT_EQ(platform::pc::video::char_height(), 8);
    EXPECT_TRUE(platform::pc::video::cursor_visible());  // the mode set shows it again
    services::video_modes::hide_cursor();
    EXPECT_FALSE(platform::pc::video::cursor_visible());
    services::video_modes::set_text_mode_3();
    EXPECT_EQ(platform::pc::video::state.rows, 25);
    services::video_modes::show_cursor();
    EXPECT_EQ(events(), (std::vector<std::string>{"cursor 2020", "scanlines 400", "mode 03", "font 8x8", "cursor 2020",
                                                  "mode 03", "cursor 0607"}));
}

}  // namespace
