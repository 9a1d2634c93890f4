// The PC's screen in a terminal that shows sixel images: the visible
// screen as one image, sent again only when a frame shows something else,
// and then only the text rows of the terminal that hold what changed.
// A picture of palette-index pixels becomes one DCS string in 16 colour
// registers (the screen's 16 colours), square pixels, its background transparent so
// that a margin costs no paint.
//
// Everything written is ED (ESC [ 2 J), CUP (ESC [ row ; col H) and sixel
// strings whose every byte is a sixel command or data byte, so no pixel can
// become a control of the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/raster/raster.h"
#include "platform/terminal/fit.h"

namespace platform::terminal::sixel {

// The colour register that sixel data give to colour `index` of `colours`:
// its red, green and blue in percent, as sixel colour definitions take them.
struct Percent {
    int red = 0;
    int green = 0;
    int blue = 0;
};
Percent percent(int index, const pc::palette::Colours& colours = pc::palette::DEFAULT_COLOURS);

// Appends a sixel image of `pixels` to `out`, moved right and down by
// `left` and `top` transparent pixels; index n is `colours[n]`.
void encode(const fit::Pixels& pixels, int left, int top, std::string& out,
            const pc::palette::Colours& colours = pc::palette::DEFAULT_COLOURS);

struct Result {
    bool drew = false;      // something was written
    bool blinking = false;  // the screen shown changes with the blink phase or the cursor
};

class Presenter {
public:
    // The window, measured, and the largest image the terminal shows
    // (0: not known); a change draws everything again. The picture stays
    // above the bottom row.
    void set_window(const fit::Window& window, int max_width, int max_height);
    // The terminal lost what it showed: draw everything again.
    void invalidate() { must_reset_ = true; }
    // Brings the terminal to `frame`: nothing when it shows what the last
    // image showed.
    Result present(const pc::display::Frame& frame, const raster::Style& style, std::string& out);

    const fit::Fit& fit() const { return fit_; }

private:
    fit::Window window_;
    int max_width_ = 0;
    int max_height_ = 0;
    raster::Style style_;
    fit::Fit fit_;
    int picture_width_ = 0;
    bool must_reset_ = true;
    bool sent_ = false;
    std::vector<std::uint8_t> shown_;                              // the screen last sent, before scaling
    pc::palette::Colours colours_ = pc::palette::DEFAULT_COLOURS;  // its colours
    std::vector<std::uint8_t> drawn_;
    std::vector<std::uint8_t> scaled_;
};

}  // namespace platform::terminal::sixel
