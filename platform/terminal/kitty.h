// The PC's screen in a terminal that speaks the kitty graphics protocol.
// Text memory goes to the terminal once as one tall image, rasterised at
// the scale the window takes (at most the scale at which that image stays
// within the terminal's limit: 2 in the 25-row layout, 4 with 50); each frame then only places that image again
// with a new source rectangle, so a scan-line step costs a few dozen bytes.
// Rows of text memory that the program changes are sent again as edits of
// the image; blinking cells live in a second image, placed instead of the
// first while they are hidden. A screen the tall image cannot show (a start
// address inside a row, past the end of memory, or a visible cursor) goes as
// an image of the screen itself.
//
// Everything written is the clear to black (SGR, ED), CUP (ESC [ row ; col
// H) and APC graphics commands (ESC _ G keys ; base64 ESC \) whose keys are
// numbers made here and whose payload is base64, so no pixel can become a
// control of the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/raster/raster.h"
#include "platform/terminal/fit.h"
#include "platform/terminal/presenter.h"

namespace platform::terminal::kitty {

// Image ids: the text memory, its blink-hidden phase, a screen.
constexpr std::uint32_t CANVAS_IMAGE = 0xB801;
constexpr std::uint32_t HIDDEN_IMAGE = 0xB802;
constexpr std::uint32_t SCREEN_IMAGE = 0xB803;
constexpr std::uint32_t PLACEMENT = 1;
// Base64 bytes in one command, as the protocol allows.
constexpr std::size_t CHUNK_BYTES = 4096;
// The tallest image kitty stores.
constexpr int MAX_IMAGE_PIXELS = 10000;

// The commands.
// Sends `pixels` as image `id` (a palette PNG, in chunks).
void transmit(std::string& out, std::uint32_t id, const fit::Pixels& pixels,
              const pc::palette::Colours& colours = pc::palette::DEFAULT_COLOURS);
// Overwrites the rectangle of image `id` at `x`, `y` with `pixels`.
void edit(std::string& out, std::uint32_t id, int x, int y, const fit::Pixels& pixels,
          const pc::palette::Colours& colours = pc::palette::DEFAULT_COLOURS);

struct Placement {
    std::uint32_t image = 0;
    int source_x = 0;  // the rectangle of the image shown, pixels
    int source_y = 0;
    int width = 0;
    int height = 0;
    int column = 0;  // the cell of its top left, 0-based
    int row = 0;
    int offset_x = 0;  // pixels into that cell
    int offset_y = 0;
    bool operator==(const Placement&) const = default;
};
// Shows (or moves) placement PLACEMENT of `placement.image`, 1:1, without
// moving the cursor.
void place(std::string& out, const Placement& placement);
// Removes placement PLACEMENT of image `id`, keeping its data.
void unplace(std::string& out, std::uint32_t id);
// Deletes image `id` and frees its data.
void remove(std::string& out, std::uint32_t id);
// Deletes every image this module makes; safe to write at any time.
void append_remove_all(std::string& out);

// What the terminal holds of this module's images, and what it shows.
class Presenter : public presenter::Presenter {
public:
    // The window, measured; a change sends everything again.
    void set_window(const fit::Window& window) override;
    // The terminal lost what it showed (it was given back and taken again):
    // send everything again.
    void invalidate() override;
    // The window holds the screen at 1:1 at least.
    bool fits(const pc::display::Frame& frame) const override;
    // Brings the terminal from what it shows to `frame`, in the character
    // width `style` fixes, else the frame's.
    presenter::Drawn present(const pc::display::Frame& frame, const raster::Style& style, std::string& out);
    presenter::Drawn present(const pc::display::Frame& frame, std::string& out) override {
        return present(frame, fixed_, out);
    }
    // Deletes the images.
    void leave(std::string& out) override;

    // For tests and the benchmark.
    const fit::Fit& fit() const { return fit_; }

private:
    void reset(int canvas_height, std::string& out);
    bool canvas_shows(const pc::display::Frame& frame) const;
    int memory_rows() const;  // rows of text memory at the pitch, the last in part
    void send_canvas(const pc::display::Frame& frame, bool hidden, std::string& out);
    void send_rows(const pc::display::Frame& frame, int first, int count, std::string& out);
    void send_screen(const pc::display::Frame& frame, std::string& out);
    void show(const Placement& placement, std::string& out);
    // Draws text memory rows [first, first + count) scaled, as the image's
    // pixel rows that show them; `hidden` with blinking cells blanked.
    fit::Pixels draw_scaled_rows(const std::uint8_t* memory, int first, int count, int& out_first);

    fit::Window window_;
    raster::Style fixed_{0};            // the terminal's: the character width the frame says
    int char_width_ = 9;                // dots a character of the canvas
    int pitch_ = pc::display::COLUMNS;  // cells a row of text memory, and of the canvas
    fit::Fit fit_;
    int picture_width_ = 0;  // the screen before scaling, pixels
    bool must_reset_ = true;
    int canvas_height_ = 0;  // the canvas's pixel rows before scaling, for which fit_ was made
    // The canvas images, as sent.
    bool canvas_sent_ = false;
    bool hidden_sent_ = false;
    int char_height_ = 0;
    int rows_ = 0;  // the screen's text rows when the canvas was made
    bool blink_enabled_ = true;
    std::vector<std::uint8_t> memory_;  // text memory the canvas shows
    // The glyphs and colours the canvas is drawn with: the frame's font
    // copied (two tables of 256 glyphs), or none for the ROM's.
    std::vector<std::uint8_t> font_;
    bool has_font_ = false;
    std::uint32_t font_generation_ = 0;
    pc::palette::Colours colours_ = pc::palette::DEFAULT_COLOURS;
    pc::palette::Colours screen_colours_ = pc::palette::DEFAULT_COLOURS;  // the screen image's
    // The screen image, as sent.
    bool screen_sent_ = false;
    std::vector<std::uint8_t> screen_;  // its pixels before scaling
    // The placement shown, if any.
    bool placed_ = false;
    Placement placement_;
    // Buffers reused from frame to frame.
    std::vector<std::uint8_t> source_;
    std::vector<std::uint8_t> scaled_;
    std::vector<std::uint8_t> blanked_;
};

}  // namespace platform::terminal::kitty
