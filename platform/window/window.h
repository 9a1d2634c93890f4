// The window display: the emulated VGA screen in a desktop window, pixel
// for pixel as the rasteriser draws it, at a whole-number scale; SDL's key
// events as the PC keyboard's codes; the speaker through SDL audio.
//
// SDL wants its window served from the thread that made it, and the host's
// refresh must never hold up the emulated PC, so the two run apart: the
// calling thread shows frames and takes keys, the PC runs on its own thread
// and meets the window only through the display seam.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/pc/display.h"
#include "platform/window/program.h"

namespace platform::window {

struct Settings {
    int char_width = 0;          // 9 dots a character (720 pixels a line) or 8 (640); 0 as each frame says
    bool four_by_three = false;  // rows as tall as a 4:3 monitor shows them
    program::Calls calls;        // what the window calls in the program
};

// A desktop to open a window on: DISPLAY or WAYLAND_DISPLAY is set. Inline:
// the program asks before it loads the window module.
inline bool desktop_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Opens the window, sized to the largest whole-number scale that fits the
// desktop. Returns nullptr and sets `error` (one line) when it cannot.
std::unique_ptr<pc::display::Display> open_window(const Settings& settings, std::string& error);

// Runs `system` on a thread of its own with `window` as its display, and
// serves the window on the calling thread, the one that opened it. The
// program ends from the PC's side (its exit); this never returns.
[[noreturn]] void run(std::unique_ptr<pc::display::Display> window, void (*system)(pc::display::Display* display));

}  // namespace platform::window
