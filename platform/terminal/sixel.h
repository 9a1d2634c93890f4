// The PC's screen in a terminal that shows sixel images: the visible
// screen as one image, sent again only when a frame shows something else,
// and then only the text rows of the terminal that hold what changed.
// A picture of palette-index pixels becomes one DCS string in 16 colour
// registers (the screen's 16 colours), square pixels, its background transparent so
// that a margin costs no paint.
//
// Everything written is the clear to black (SGR, ED), CUP (ESC [ row ; col H) and sixel
// strings whose every byte is a sixel command or data byte, so no pixel can
// become a control of the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/raster/raster.h"
#include "platform/terminal/fit.h"
#include "platform/terminal/presenter.h"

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

class Presenter : public presenter::Presenter {
public:
    // The window, measured; a change draws everything again. The picture
    // stays above the bottom row.
    void set_window(const fit::Window& window) override;
    // The largest image the terminal shows (0: not known).
    void set_limit(int max_width, int max_height);
    // The terminal lost what it showed: draw everything again.
    void invalidate() override { must_reset_ = true; }
    // The window (and the terminal's limit) hold the screen at 1:1 at least.
    bool fits(const pc::display::Frame& frame) const override;
    // Brings the terminal to `frame`, in the character width `style` fixes,
    // else the frame's: nothing when it shows what the last image showed;
    // blinking also when the cursor shows.
    presenter::Drawn present(const pc::display::Frame& frame, const raster::Style& style, std::string& out);
    presenter::Drawn present(const pc::display::Frame& frame, std::string& out) override {
        return present(frame, fixed_, out);
    }
    // A sixel image is cells of the terminal: the next presenter's clear takes it.
    void leave(std::string&) override { must_reset_ = true; }

    const fit::Fit& fit() const { return fit_; }

private:
    // Where the picture may go: the window above its bottom row, and the
    // terminal's limit.
    void area(int& width, int& height, int& limit_width, int& limit_height) const;

    fit::Window window_;
    int max_width_ = 0;
    int max_height_ = 0;
    raster::Style fixed_{0};  // the terminal's: the character width the frame says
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
