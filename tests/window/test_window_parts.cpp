// The window display's parts that need no desktop: SDL's key events through
// the shared key table, where the picture goes in the window, and the
// speaker's square wave.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/pc/keys.h"
#include "platform/window/audio.h"
#include "platform/window/keys.h"
#include "platform/window/presenter.h"

namespace {

namespace keys = platform::pc::keys;
namespace window_keys = platform::window::keys;
namespace presenter = platform::window::presenter;

struct KeyCase {
    const char* what;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    Uint16 mod;
    keys::KeyAction action;
    keys::BiosKey key;
};

TEST(WindowKeys, KeyDownEventsBecomeBiosWords) {
    using keys::KeyAction;
    const KeyCase cases[] = {
        {"Up", SDLK_UP, SDL_SCANCODE_UP, 0, KeyAction::KEY, {0, keys::SCAN_UP}},
        {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, KeyAction::KEY, {0, keys::SCAN_PGDN}},
        {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 0, KeyAction::KEY, {0, keys::SCAN_HOME}},
        {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, KeyAction::KEY, keys::KEY_ESC},
        {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, KeyAction::KEY, keys::KEY_ENTER},
        {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, KeyAction::KEY, keys::KEY_ENTER},
        {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, KeyAction::KEY, keys::KEY_BACKSPACE},
        {"Shift-Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT, KeyAction::KEY, {0, 0x0F}},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, KeyAction::KEY, {0, keys::SCAN_F1}},
        {"F10", SDLK_F10, SDL_SCANCODE_F10, 0, KeyAction::KEY, {0, 0x44}},
        {"Ctrl-C", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, KeyAction::CTRL_BREAK, keys::KEY_CTRL_C},
        {"Ctrl-Break", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_RCTRL, KeyAction::CTRL_BREAK, keys::KEY_CTRL_C},
        {"Ctrl-Break by scan code", SDLK_UNKNOWN, SDL_SCANCODE_PAUSE, KMOD_LCTRL, KeyAction::CTRL_BREAK,
         keys::KEY_CTRL_C},
        {"Ctrl-A", SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL, KeyAction::KEY, {0x01, 0x1E}},
        {"keypad 8, Num Lock off", SDLK_KP_8, SDL_SCANCODE_KP_8, 0, KeyAction::KEY, {0, keys::SCAN_UP}},
        // These come as text input; a key event for them would type them twice.
        {"a, without Ctrl", SDLK_a, SDL_SCANCODE_A, 0, KeyAction::NONE, {}},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0, KeyAction::NONE, {}},
        {"keypad 8, Num Lock on", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, KeyAction::NONE, {}},
        {"Alt-x", SDLK_x, SDL_SCANCODE_X, KMOD_LALT, KeyAction::NONE, {}},
        {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, KeyAction::NONE, {}},
    };
    for (const KeyCase& c : cases) {
        SDL_Keysym sym{};
        sym.sym = c.sym;
        sym.scancode = c.scancode;
        sym.mod = c.mod;
        keys::BiosKey got;
        keys::KeyAction action = keys::translate(platform::window::keys::press_for_key(sym), got);
        EXPECT_EQ(static_cast<int>(c.action), static_cast<int>(action)) << c.what;
        EXPECT_EQ(c.key.ascii, got.ascii) << c.what;
        EXPECT_EQ(c.key.scan, got.scan) << c.what;
    }
}

TEST(WindowKeys, TextInputTypesPrintableAsciiOnly) {
    struct TextCase {
        const char* text;
        Uint16 mod;
        bool typed;
        keys::BiosKey key;
    };
    const TextCase cases[] = {
        {"a", 0, true, {'a', 0x1E}},
        {"A", KMOD_LSHIFT, true, {'A', 0x1E}},
        {" ", 0, true, keys::KEY_SPACE},
        {"~", KMOD_LSHIFT, true, {'~', 0x29}},
        {"\xc3\xa9", 0, false, {}},  // not ASCII
        {"ab", 0, false, {}},        // an input method's whole word
        {"1", KMOD_LCTRL, false, {}},
        {"", 0, false, {}},
    };
    for (const TextCase& c : cases) {
        keys::BiosKey got;
        keys::KeyAction action = keys::translate(platform::window::keys::press_for_text(c.text, c.mod), got);
        EXPECT_EQ(c.typed, action == keys::KeyAction::KEY) << c.text;
        EXPECT_EQ(c.key.ascii, got.ascii) << c.text;
        EXPECT_EQ(c.key.scan, got.scan) << c.text;
    }
}

TEST(WindowPicture, FitsAtTheLargestWholeScaleCentredAndFourByThreeFillsItsShape) {
    struct FitCase {
        int out_width, out_height, width;
        double row_scale;
        SDL_Rect want;
    };
    const FitCase cases[] = {
        {720, 400, 720, 1.0, {0, 0, 720, 400}},
        {1600, 1000, 720, 1.0, {80, 100, 1440, 800}},
        {1600, 1000, 640, 1.0, {160, 100, 1280, 800}},
        {2200, 820, 720, 1.0, {380, 10, 1440, 800}},  // height decides
        // 4:3: as large as the shape allows, not a whole scale.
        {1600, 1200, 720, 1.35, {0, 0, 1600, 1200}},
        {1600, 1000, 720, 1.35, {133, 0, 1333, 1000}},
        {1000, 1000, 720, 1.35, {0, 125, 1000, 750}},
        {1000, 1000, 640, 1.2, {0, 125, 1000, 750}},
        {600, 400, 720, 1.35, {33, 0, 533, 400}},
        {360, 400, 720, 1.0, {0, 100, 360, 200}},  // too small for scale 1: same proportions
    };
    for (const FitCase& c : cases) {
        SDL_Rect got = presenter::fit(c.out_width, c.out_height, c.width, 400, c.row_scale);
        EXPECT_EQ(c.want.x, got.x) << c.out_width << "x" << c.out_height;
        EXPECT_EQ(c.want.y, got.y) << c.out_width << "x" << c.out_height;
        EXPECT_EQ(c.want.w, got.w) << c.out_width << "x" << c.out_height;
        EXPECT_EQ(c.want.h, got.h) << c.out_width << "x" << c.out_height;
    }
    EXPECT_DOUBLE_EQ(1.35, presenter::row_height(720, true));
    EXPECT_DOUBLE_EQ(1.2, presenter::row_height(640, true));
    EXPECT_DOUBLE_EQ(1.0, presenter::row_height(720, false));
}

TEST(WindowSpeaker, SquareWaveAtTheTonesFrequency) {
    using platform::window::audio::Speaker;
    std::vector<std::int16_t> samples(4800);
    double phase = 0;
    Speaker::fill(samples.data(), 4800, 48000, 1000, phase);
    int rising = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        ASSERT_EQ(std::abs(samples[i]), std::abs(samples[0])) << "a square wave has two levels";
        if (samples[i - 1] < 0 && samples[i] > 0) ++rising;
    }
    EXPECT_NEAR(100, rising, 1) << "1000 Hz for a tenth of a second";
    EXPECT_GT(samples[0], 0);

    // A wave split over two buffers goes on where it was.
    std::vector<std::int16_t> whole(100), split(100);
    double a = 0, b = 0;
    Speaker::fill(whole.data(), 100, 48000, 440, a);
    Speaker::fill(split.data(), 37, 48000, 440, b);
    Speaker::fill(split.data() + 37, 63, 48000, 440, b);
    EXPECT_EQ(whole, split);

    Speaker::fill(samples.data(), 4800, 48000, 0, phase);
    for (std::int16_t s : samples) ASSERT_EQ(0, s) << "silence";
    Speaker::fill(samples.data(), 100, 48000, 30000, phase);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, samples[i]) << "above what the rate can carry";
}

}  // namespace
