// The emulated PC on the headless display: the frame clock and latching,
// the keyboard buffer, the speaker delay, the console layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/headless/headless.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"

namespace {

using namespace platform;

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        trace_ = std::tmpfile();
        ASSERT_NE(trace_, nullptr);
        display_ = std::make_unique<headless::HeadlessDisplay>(trace_);
    }
    void TearDown() override {
        platform::pc::machine::reset();
        std::fclose(trace_);
    }
    void start(const std::string& script) {
        std::string error;
        ASSERT_TRUE(display_->load_script(script, error)) << error;
        shell::power_on(display_.get());
    }
    std::string trace() { return harness::read_trace(trace_); }
    // What a program does to move the screen: start address during the
    // frame, preset row scan during the retrace, then wait for the retrace end.
    static void scroll_to(int scan_line) {
        auto start = static_cast<std::uint16_t>(scan_line / 16 * 80);
        platform::pc::video::crtc_write(platform::pc::video::CRTC_START_HIGH, static_cast<std::uint8_t>(start >> 8));
        platform::pc::video::crtc_write(platform::pc::video::CRTC_START_LOW, static_cast<std::uint8_t>(start & 0xFF));
        while (!platform::pc::video::in_vertical_retrace()) {}
        platform::pc::video::crtc_write(platform::pc::video::CRTC_PRESET_ROW_SCAN,
                                        static_cast<std::uint8_t>(scan_line % 16));
        while (platform::pc::video::in_vertical_retrace()) {}
    }

    std::FILE* trace_ = nullptr;
    std::unique_ptr<headless::HeadlessDisplay> display_;
};

TEST_F(MachineTest, EachRetraceWaitIsOneFrameWithTheRegistersWrittenBeforeItsEnd) {
    start("");
    for (int p : {0, 5, 37, 16 * 30 + 15}) scroll_to(p);
    auto frames = harness::frames(trace());
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(harness::positions(trace()), (std::vector<int>{0, 5, 37, 16 * 30 + 15}));
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].number, i);
    // Virtual time: four frames, nothing more.
    EXPECT_GE(platform::pc::machine::elapsed_ns(), 4 * platform::pc::machine::FRAME_NS);
    EXPECT_LT(platform::pc::machine::elapsed_ns(), 5 * platform::pc::machine::FRAME_NS);
}

TEST_F(MachineTest, RegistersWrittenAfterTheRetraceShowOnlyInTheNextFrame) {
    start("");
    scroll_to(0);
    platform::pc::video::crtc_write(platform::pc::video::CRTC_PRESET_ROW_SCAN, 9);  // while the frame is shown
    scroll_to(32);
    auto frames = harness::frames(trace());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].start, 160);
    EXPECT_EQ(frames[1].preset, 0);
}

TEST_F(MachineTest, PowerOnIsModeThreeBlankInGreyWithTheCursorHome) {
    start("");
    EXPECT_EQ(platform::pc::video::get_video_mode(), 3);
    for (std::size_t i = 0; i < platform::pc::video::TEXT_MEMORY_BYTES; i += 2) {
        ASSERT_EQ(platform::pc::video::state.text_memory[i], 0x20);
        ASSERT_EQ(platform::pc::video::state.text_memory[i + 1], 0x07);
    }
    EXPECT_EQ(platform::pc::video::state.cursor_column, 0);
    EXPECT_EQ(platform::pc::video::state.cursor_row, 0);
    EXPECT_TRUE(platform::pc::video::cursor_visible());
}

TEST_F(MachineTest, ModeSetResetsScrollAndCursorAndClearsUnlessBitSevenIsSet) {
    start("");
    platform::pc::video::text_memory()[100] = 'X';
    platform::pc::video::crtc_write(platform::pc::video::CRTC_START_LOW, 80);
    platform::pc::video::crtc_write(platform::pc::video::CRTC_PRESET_ROW_SCAN, 3);
    platform::pc::video::set_cursor_shape(0x20, 0x20);
    platform::pc::video::set_video_mode(0x83);
    EXPECT_EQ(platform::pc::video::text_memory()[100], 'X');
    EXPECT_EQ(platform::pc::video::start_address(), 0);
    EXPECT_EQ(platform::pc::video::preset_row_scan(), 0);
    EXPECT_TRUE(platform::pc::video::cursor_visible());
    platform::pc::video::set_video_mode(3);
    EXPECT_EQ(platform::pc::video::text_memory()[100], 0x20);
    platform::pc::video::select_400_scan_lines();
    platform::pc::video::set_video_mode(3);
    platform::pc::video::load_8x8_font();
    EXPECT_EQ(platform::pc::video::state.rows, 50);
    EXPECT_EQ(harness::events(trace()),
              (std::vector<std::string>{"cursor 2020", "mode 03", "mode 03", "scanlines 400", "mode 03", "font 8x8"}));
}

TEST_F(MachineTest, KeysArriveOnTheScriptsTimelineAndExtendedKeysReadAsZeroThenScan) {
    start("a +10 Down Esc");
    EXPECT_TRUE(platform::pc::keyboard::key_pressed());
    EXPECT_EQ(platform::pc::keyboard::read_key(), 'a');
    EXPECT_FALSE(platform::pc::keyboard::key_pressed() &&
                 platform::pc::machine::elapsed_ns() < 10 * platform::pc::machine::FRAME_NS);
    EXPECT_EQ(platform::pc::keyboard::read_key(), 0);  // waits ten frames for Down
    EXPECT_GE(platform::pc::machine::elapsed_ns(), 10 * platform::pc::machine::FRAME_NS);
    EXPECT_TRUE(platform::pc::keyboard::key_pressed());  // its scan code is held back
    EXPECT_EQ(platform::pc::keyboard::read_key(), 0x50);
    EXPECT_EQ(platform::pc::keyboard::read_key(), 0x1B);
    EXPECT_EQ(harness::frames(trace()).size(), 10u);
}

TEST_F(MachineTest, TheBufferHoldsFifteenKeysAndDropsTheRest) {
    start("x*15 x*5");
    int keys = 0;
    while (platform::pc::keyboard::key_pressed()) {
        EXPECT_EQ(platform::pc::keyboard::read_key(), 'x');
        ++keys;
    }
    EXPECT_EQ(keys, 15);
}

TEST_F(MachineTest, IdleKeyPollsSleepInsteadOfSpinning) {
    start("+3 q");
    int polls = 0;
    while (!platform::pc::keyboard::key_pressed()) ++polls;
    // Each pair of empty polls sleeps half a frame: a handful, not millions.
    EXPECT_LE(polls, 16);
    EXPECT_GE(platform::pc::machine::elapsed_ns(), 3 * platform::pc::machine::FRAME_NS);
}

TEST_F(MachineTest, DelayLetsFramesPassAndTonesAreTraced) {
    start("");
    platform::pc::speaker::tone(2000);
    platform::pc::speaker::delay_ms(75);
    platform::pc::speaker::silence();
    std::string t = trace();
    EXPECT_EQ(harness::frames(t).size(), 5u);  // 75 ms at 70.086 Hz
    auto ev = harness::events(t);
    EXPECT_EQ(ev, (std::vector<std::string>{"tone 2000", "silence"}));
}

TEST_F(MachineTest, SnapShowsTheLatchedRegistersAndTheRowsFromTheStartAddress) {
    start("+2 snap");
    platform::pc::video::text_memory()[160 * 3] = 0xDB;  // row 4, column 1
    platform::pc::video::text_memory()[160 * 3 + 1] = 0x4C;
    scroll_to(16 * 3 + 4);
    scroll_to(16 * 3 + 4);
    auto snaps = harness::snaps(trace());
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].frame, 2u);
    EXPECT_EQ(snaps[0].lines, 25);
    EXPECT_EQ(snaps[0].start, 240);
    EXPECT_EQ(snaps[0].preset, 4);
    EXPECT_EQ(snaps[0].cell(1, 1), 0xDB4C);
    EXPECT_EQ(snaps[0].text[0].substr(0, 3), "\u2588");
}

// A host clock that always wakes 100 us late, longer than the retrace pulse.
class LateWaker : public platform::pc::display::Display {
public:
    std::int64_t now_ns() override { return now; }
    void wait(std::int64_t deadline_ns, bool) override { now = std::max(now, deadline_ns + 100000); }
    void present(const platform::pc::display::Frame&) override { ++frames; }
    void event(platform::pc::display::Event, unsigned) override {}
    void shutdown(int) override {}
    std::int64_t now = 0;
    int frames = 0;
};

TEST(MachineLateHost, OversleepingNeverCostsAFrame) {
    LateWaker host;
    platform::pc::machine::power_on(&host);
    constexpr int STEPS = 200;
    for (int i = 0; i < STEPS; ++i) {
        // The scroller's preview: a key poll, a step, another key poll.
        if (!platform::pc::keyboard::key_pressed()) {
            platform::pc::video::crtc_write(platform::pc::video::CRTC_START_LOW, static_cast<std::uint8_t>(i));
            while (!platform::pc::video::in_vertical_retrace()) {}
            while (platform::pc::video::in_vertical_retrace()) {}
        }
        (void)platform::pc::keyboard::key_pressed();
    }
    // One frame a step: the late wake-ups are absorbed, not paid for.
    EXPECT_LE(host.now, (STEPS + 1) * platform::pc::machine::FRAME_NS);
    EXPECT_GE(host.frames, STEPS - 1);
    platform::pc::machine::reset();
}

TEST(HeadlessScript, BadTokensAreRefusedWithTheirText) {
    struct Case {
        const char* script;
        bool ok;
    } cases[] = {
        {"Esc", true},
        {"esc,ENTER , f12", true},
        {"Down*3 +0 snap canvas", true},
        {"x y z + * ,", true},
        {"Ctrl-C", true},
        {"Escape", false},
        {"F13", false},
        {"+x", false},
        {"Down*", false},
        {"Down*z", false},
        {"Down*15", true},
        {"Down*16", false},  // more than the keyboard buffer holds at once
        {"Down*99999999", false},
        {"ab", false},
    };
    for (const auto& c : cases) {
        headless::HeadlessDisplay d(nullptr);
        std::string error;
        EXPECT_EQ(d.load_script(c.script, error), c.ok) << c.script;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

class ConsoleTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        start("");
        platform::pc::console::start();
    }
    static std::uint16_t cell(int column, int row) { return harness::memory_cell(column, row); }
};

TEST_F(ConsoleTest, AttributeRules) {
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x07);  // under the power-on cursor
    platform::pc::console::set_foreground(0x1C);                   // above 0Fh: low bits plus blink
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x8C);
    platform::pc::console::set_background(15);
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0xFC);
    platform::pc::console::intensity_off();
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0xF4);
    platform::pc::console::set_foreground(8);
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x78);
    platform::pc::console::intensity_on();
    EXPECT_EQ(platform::pc::console::state.text_attribute, 0x78);
}

TEST_F(ConsoleTest, WriteTextPerformsControlsWrapsAndScrolls) {
    platform::pc::console::state.text_attribute = 0x1E;
    platform::pc::console::position_cursor(79, 1);
    platform::pc::console::write_text("ABC");  // wraps after column 80
    EXPECT_EQ(cell(79, 1), 0x411E);
    EXPECT_EQ(cell(80, 1), 0x421E);
    EXPECT_EQ(cell(1, 2), 0x431E);
    platform::pc::console::write_text("\bD\rE\nF");
    EXPECT_EQ(cell(1, 2), 0x451E);                  // BS back onto C, D over it, CR, E over D
    EXPECT_EQ(cell(2, 3), 0x461E);                  // LF keeps the column
    platform::pc::console::position_cursor(81, 1);  // off screen: ignored
    platform::pc::console::position_cursor(5, 25);
    platform::pc::console::write_text("Z\n");
    EXPECT_EQ(cell(5, 24), 0x5A1E);  // scrolled up one row
    EXPECT_EQ(cell(1, 25), 0x201E);
    EXPECT_EQ(platform::pc::video::state.cursor_row, 24);
    EXPECT_EQ(platform::pc::video::state.cursor_column, 5);
}

TEST_F(ConsoleTest, ClearScreenBlanksOnlyTheConsoleScreen) {
    platform::pc::video::text_memory()[160 * 25] = 'K';
    platform::pc::console::state.text_attribute = 0x4C;
    platform::pc::console::clear_screen();
    EXPECT_EQ(cell(1, 1), 0x204C);
    EXPECT_EQ(cell(80, 25), 0x204C);
    EXPECT_EQ(cell(1, 26), 0x4B07);
}

TEST_F(ConsoleTest, BellBeepsThroughTheSpeaker) {
    platform::pc::console::write_text("\a");
    auto ev = harness::events(trace());
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].rfind("tone ", 0), 0u);
    EXPECT_EQ(ev[1], "silence");
    EXPECT_EQ(cell(1, 1), 0x2007);
}

TEST_F(ConsoleTest, NothingIsWrittenWhileAFileErrorIsPending) {
    static dos::TextStream never_opened;
    dos::close_text(never_opened);  // not open: leaves 103 pending
    ASSERT_NE(dos::pending_io_error(), 0);
    platform::pc::console::write_text("X");
    EXPECT_EQ(cell(1, 1), 0x2007);
    dos::take_pending_error();
    platform::pc::console::write_text("X");
    EXPECT_EQ(cell(1, 1), 0x5807);
}

}  // namespace
