// The smooth scroller on the headless display: the preview, the still view,
// the keys, friction and bounce, one step per frame, read from the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ansi/canvas.h"
#include "platform/headless/headless.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "services/session.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"
#include "viewer/scroller.h"

namespace {

using namespace platform;
namespace scroller = viewer::scroller;
using Positions = std::vector<int>;

class ScrollerTest : public ::testing::Test {
protected:
    void TearDown() override { stop(); }
    void stop() {
        platform::pc::machine::reset();
        display_.reset();
        if (trace_ != nullptr) std::fclose(trace_);
        trace_ = nullptr;
    }
    // A fresh PC and trace for each case: the script, and the picture's height.
    void start(const std::string& script, int highest_row) {
        stop();
        trace_ = std::tmpfile();
        ASSERT_NE(trace_, nullptr);
        display_ = std::make_unique<headless::HeadlessDisplay>(trace_);
        std::string error;
        ASSERT_TRUE(display_->load_script(script, error)) << error;
        shell::power_on(display_.get());
        ansi::canvas::canvas_init();
        // The seed's canvas holds the picture, which is as tall as its highest row.
        services::picture::set_seed_canvas(true);
        services::picture::set_rows(static_cast<std::uint32_t>(highest_row));
    }
    std::string trace() { return harness::read_trace(trace_); }
    Positions positions() { return harness::positions(trace()); }
    std::vector<std::string> events() { return harness::events(trace()); }

    // Steps of the interactive loop from a set state, with `key` (an
    // extended key's scan code) waiting before the first.
    Positions steps(int count, std::uint8_t scan = 0) {
        if (scan != 0) platform::pc::keyboard::push_key(0, scan);
        for (int i = 0; i < count; ++i) EXPECT_TRUE(scroller::scroll_step());
        return positions();
    }

    std::FILE* trace_ = nullptr;
    std::unique_ptr<headless::HeadlessDisplay> display_;
};

Positions rows(std::initializer_list<int> rs) {
    Positions out;
    for (int r : rs) out.push_back(r * 16);
    return out;
}

TEST_F(ScrollerTest, PreviewSweepsDownAndBackShowingTheBottomTwice) {
    start("+30 Esc", 26);
    scroller::scroll_picture();
    Positions p = positions();
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(Positions(p.begin(), p.begin() + 4), rows({0, 1, 1, 0}));

    start("+30 Esc", 30);
    scroller::scroll_picture();
    p = positions();
    ASSERT_GE(p.size(), 12u);
    EXPECT_EQ(Positions(p.begin(), p.begin() + 12), rows({0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0}));
}

TEST_F(ScrollerTest, AKeyStopsThePreviewAndTheLoopShowsWhereItStopped) {
    // An ordinary key and an extended one: neither moves anything after the stop.
    for (const char* key : {"x", "Down", "Esc"}) {
        start(std::string("+20 ") + key + " +10 Esc", 100);
        scroller::scroll_picture();
        Positions p = positions();
        // The preview shows rows 0, 1, ... one a frame; the key arrives after
        // frame 19, so the sweep stops at row 20, which the loop then shows.
        ASSERT_GE(p.size(), 22u) << key;
        for (int r = 0; r < 20; ++r) EXPECT_EQ(p[r], r * 16) << key;
        for (std::size_t j = 20; j + 1 < p.size(); ++j) EXPECT_EQ(p[j], 20 * 16) << key << " frame " << j;
        EXPECT_EQ(p.back(), 0) << key;  // the ending resets the registers
        EXPECT_EQ(events(), (std::vector<std::string>{"mode 03", "cursor 2020"})) << key;
        if (std::string(key) == "Esc")
            EXPECT_EQ(p.size(), 22u) << "Esc leaves after one step";
        else
            EXPECT_GE(p.size(), 30u) << key;
    }
}

TEST_F(ScrollerTest, EscTypedWhileLoadingATallPictureLeavesAfterOneStep) {
    start("Esc", 100);
    scroller::scroll_picture();
    EXPECT_EQ(positions(), (Positions{0, 0}));
    EXPECT_EQ(events(), (std::vector<std::string>{"mode 03", "cursor 2020"}));
}

TEST_F(ScrollerTest, StillViewWaitsForEscAndIgnoresEveryOtherKey) {
    for (int highest : {25, 1, 0}) {
        // The first Esc is taken as the key typed while loading.
        start("Esc +3 F1 Down Enter +3 Esc", highest);
        scroller::scroll_picture();
        EXPECT_GE(platform::pc::machine::elapsed_ns(), 6 * platform::pc::machine::FRAME_NS) << highest;
        EXPECT_EQ(positions().back(), 0) << highest;
        EXPECT_EQ(services::session::state.fifty_line_requested, 0) << highest;
        EXPECT_EQ(events(), (std::vector<std::string>{"cursor 2020"})) << highest;  // no mode set
        EXPECT_FALSE(platform::pc::keyboard::key_pressed()) << highest;
    }
}

TEST_F(ScrollerTest, UpAtTheTopBouncesAtHalfStrength) {
    start("", 40);
    EXPECT_EQ(steps(6, platform::pc::keys::SCAN_UP), (Positions{0, 0, 1, 2, 2, 2}));
}

TEST_F(ScrollerTest, BottomBounceCutsThePositionAndHalvesTheVelocity) {
    start("", 40);  // bottom limit 240
    scroller::state.position = 235;
    scroller::state.velocity = 12;
    EXPECT_EQ(steps(4), (Positions{235, 240, 234, 228}));
}

TEST_F(ScrollerTest, PicturesPastTheCanvasScrollAsPicturesOf204Rows) {
    struct Case {
        int highest, rows;
    } cases[] = {{203, 203}, {204, 204}, {205, 204}, {255, 204}};
    for (const auto& c : cases) {
        int bottom = (c.rows - 25) * 16;
        // The preview's lowest row.
        start("+600 Esc", c.highest);
        scroller::scroll_picture();
        Positions p = positions();
        EXPECT_EQ(*std::max_element(p.begin(), p.end()), bottom) << c.highest;
        EXPECT_EQ(p[static_cast<std::size_t>(c.rows - 25)], bottom) << c.highest;
        // End, and a bounce off the bottom.
        start("", c.highest);
        scroller::state.position = 100;
        EXPECT_EQ(steps(2, platform::pc::keys::SCAN_END), (Positions{100, bottom})) << c.highest;
        scroller::state.position = bottom - 4;
        scroller::state.velocity = 10;
        scroller::state.friction_count = 0;
        EXPECT_TRUE(scroller::scroll_step());
        EXPECT_EQ(scroller::state.position, bottom) << c.highest;
        EXPECT_EQ(scroller::state.velocity, -5) << c.highest;
        // PgDn's big impulse stops five rows above the bottom.
        for (int at : {bottom - 81, bottom - 80}) {
            start("", c.highest);
            scroller::state.position = at;
            steps(1, platform::pc::keys::SCAN_PGDN);
            EXPECT_EQ(scroller::state.velocity, at < bottom - 80 ? 16 : 6) << c.highest << " at " << at;
        }
    }
}

TEST_F(ScrollerTest, KeysAddTheirImpulses) {
    struct Case {
        int highest, position, velocity;
        std::uint8_t scan;
        int to_velocity;
    } cases[] = {
        {100, 1000, 0, platform::pc::keys::SCAN_UP, -3},
        {100, 1000, 0, platform::pc::keys::SCAN_DOWN, 3},
        {100, 161, 0, platform::pc::keys::SCAN_PGUP, -16},
        {100, 160, 0, platform::pc::keys::SCAN_PGUP, -6},
        {60, 479, 0, platform::pc::keys::SCAN_PGDN, 16},  // threshold (60 - 30) x 16 = 480
        {60, 480, 0, platform::pc::keys::SCAN_PGDN, 6},
        {27, 0, 0, platform::pc::keys::SCAN_PGDN, 6},          // negative threshold: always the small impulse
        {500, 2000, 120, platform::pc::keys::SCAN_PGDN, 127},  // bounded, not wrapped
        {500, 2000, -120, platform::pc::keys::SCAN_PGUP, -128},
        {100, 800, 9, platform::pc::keys::SCAN_F1, 9},
    };
    for (const auto& c : cases) {
        start("", c.highest);
        scroller::state.position = c.position;
        scroller::state.velocity = static_cast<std::int8_t>(c.velocity);
        steps(1, c.scan);
        EXPECT_EQ(scroller::state.velocity, c.to_velocity) << c.highest << " " << c.position << " " << int(c.scan);
        EXPECT_EQ(scroller::state.position, c.position + c.to_velocity) << c.highest << " " << c.position;
    }
}

TEST_F(ScrollerTest, HomeAndEndJumpEnterAndSpaceStop) {
    struct Case {
        std::uint8_t ascii, scan;
        int to_position;
    } cases[] = {
        {0, platform::pc::keys::SCAN_HOME, 0},
        {0, platform::pc::keys::SCAN_END, (100 - 25) * 16},
        {platform::pc::keys::KEY_ENTER.ascii, platform::pc::keys::KEY_ENTER.scan, 500},
        {platform::pc::keys::KEY_SPACE.ascii, platform::pc::keys::KEY_SPACE.scan, 500},
    };
    for (const auto& c : cases) {
        start("", 100);
        scroller::state.position = 500;
        scroller::state.velocity = 10;
        platform::pc::keyboard::push_key(c.ascii, c.scan);
        Positions p = steps(4);
        EXPECT_EQ(p, (Positions{500, c.to_position, c.to_position, c.to_position})) << int(c.scan);
        EXPECT_EQ(scroller::state.velocity, 0);
    }
}

TEST_F(ScrollerTest, F1SetsTheFlagAndChangesNothingOnScreen) {
    start("+200 F1 +5 Esc", 40);
    scroller::scroll_picture();
    EXPECT_EQ(services::session::state.fifty_line_requested, 1);
    Positions p = positions();
    ASSERT_GT(p.size(), 200u);
    for (std::size_t i = 32; i < p.size(); ++i) EXPECT_EQ(p[i], 0) << i;  // after the 32-frame preview
    EXPECT_EQ(events(), (std::vector<std::string>{"mode 03", "cursor 2020"}));
}

TEST_F(ScrollerTest, EscInTheLoopSetsModeThreeAndItsStepIsNotShown) {
    start("", 100);
    scroller::state.position = 300;
    scroller::state.velocity = 20;
    platform::pc::keyboard::push_key(platform::pc::keys::KEY_ESC.ascii, platform::pc::keys::KEY_ESC.scan);
    EXPECT_FALSE(scroller::scroll_step());
    EXPECT_EQ(positions(), (Positions{300}));
    EXPECT_EQ(scroller::state.position, 320);
    EXPECT_EQ(events(), (std::vector<std::string>{"mode 03"}));
    EXPECT_EQ(platform::pc::video::state.mode, 3);
}

TEST_F(ScrollerTest, TheEndingDropsOneWaitingKey) {
    start("+200 Esc x y", 100);  // all three arrive in the same frame, after the preview
    scroller::scroll_picture();
    ASSERT_TRUE(platform::pc::keyboard::key_pressed());
    EXPECT_EQ(platform::pc::keyboard::read_key(), 'y');
    EXPECT_FALSE(platform::pc::keyboard::key_pressed());
}

TEST_F(ScrollerTest, ScrollPositionWritesStartAddressAndPresetRowScan) {
    start("", 100);
    for (int p : {0, 15, 16, 17, 1199}) scroller::set_scroll_position(static_cast<std::uint16_t>(p));
    auto frames = harness::frames(trace());
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[1].start, 0);
    EXPECT_EQ(frames[1].preset, 15);
    EXPECT_EQ(frames[2].start, 80);
    EXPECT_EQ(frames[2].preset, 0);
    EXPECT_EQ(frames[3].preset, 1);
    EXPECT_EQ(frames[4].start, 74 * 80);
    EXPECT_EQ(frames[4].preset, 15);
}

}  // namespace
