// What draws the PC's screen on the terminal: text cells (render), kitty
// graphics (kitty) or sixel (sixel), behind one interface, so that the
// display schedules frames, follows the window and changes from one to
// another without knowing which is which.
#pragma once

#include <string>

#include "platform/pc/display.h"
#include "platform/terminal/fit.h"

namespace platform::terminal::presenter {

// Clears the terminal to black before a picture in pixels, so that the
// window around it is black: SGR 0, a background of colour 16 (black in
// the 256-colour palette, which every terminal that shows images has) and
// ED 2.
inline constexpr char CLEAR_TO_BLACK[] = "\x1b[0;48;5;16m\x1b[2J";

struct Drawn {
    bool drew = false;      // something was written
    bool blinking = false;  // the screen shown changes with the blink phase: draw again when it flips
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // The window, measured (cell sizes 0 where unknown); a change draws
    // everything again.
    virtual void set_window(const fit::Window& window) = 0;
    // The terminal lost what it showed: the next frame draws everything.
    virtual void invalidate() = 0;
    // The window can show `frame`'s screen this way (pixels: at 1:1 at least).
    virtual bool fits(const pc::display::Frame& frame) const = 0;
    // Brings the terminal from what it shows to `frame`, appending to `out`.
    virtual Drawn present(const pc::display::Frame& frame, std::string& out) = 0;
    // Another presenter draws next: takes away what only this one would
    // (images), appending to `out`, and forgets what the terminal shows.
    virtual void leave(std::string& out) = 0;
};

}  // namespace platform::terminal::presenter
