// The viewer's entry and the smooth scroller: preview, inertial scrolling
// through the CRTC start address, preset row scan and horizontal panning,
// one step per frame, over the whole picture (viewer/text_window keeps the
// rows around the view in text memory).
#pragma once

#include <cstdint>

#include "platform/pc/video.h"

namespace viewer::scroller {

constexpr int SCAN_LINES_PER_ROW = 16;
constexpr int SCREEN_COLUMNS = platform::pc::video::COLUMNS;
constexpr int SCREEN_ROWS = platform::pc::video::SCREEN_ROWS;  // the bottom limit puts the last row here

// One run of scroll_picture; it starts from ScrollState{}.
struct ScrollState {
    std::int32_t position = 0;        // scan line at the top of the screen
    std::int8_t velocity = 0;         // scan lines per step, bounded, never wrapped
    std::int32_t x_position = 0;      // dot at the left of the screen, a picture wider than it
    std::int8_t x_velocity = 0;       // dots per step, as velocity
    std::uint8_t friction_count = 0;  // steps since the last friction step, 0-2
    std::uint8_t last_key = 0;        // last byte read; kept through steps without a key
    std::uint8_t scan_code = 0;       // extended key of this step, else 0
    // Rows the view keeps on the screen: the screen's own, which a
    // picture's font may change; 25 on the 50-line display F1 asks for,
    // whose arithmetic stays the first b800's.
    std::uint8_t screen_rows = SCREEN_ROWS;
};
extern ScrollState state;

void reset();

// Shows the picture named by the session's selected_name; returns after Esc.
void view_picture();

// Preview, then the interactive loop (taller than the screen) or the still
// view, then the scroll registers back to 0 and the cursor hidden.
void scroll_picture();

// One step of the interactive loop: shows `position` and `x_position`,
// takes a key, moves. False when the step read Esc and the loop is to end.
bool scroll_step();

// Shows the picture from scan line p (at x_position): the start address
// while a frame is displayed, the preset row scan in the retrace after it.
// Returns just after that retrace, so each call is one frame.
void set_scroll_position(std::int32_t p);

// The scroll range: scan lines down to the picture's last row at the
// bottom of the screen, dots across to its last column at the right edge.
std::int32_t bottom_limit();
std::int32_t right_limit();

}  // namespace viewer::scroller
