// The viewer's entry and the smooth scroller: preview, inertial scrolling
// through the CRTC start address and preset row scan, one step per frame.
#pragma once

#include <cstdint>

namespace viewer::scroller {

// Shows the picture named by the session's selected_name; returns after Esc.
void view_picture();

}  // namespace viewer::scroller
