#include "viewer/scroller.h"

#include "platform/keyboard.h"
#include "viewer/video_modes.h"

namespace viewer::scroller {

// Placeholder until the loader and scroller land: a still view until Esc.
void view_picture() {
    video_modes::hide_cursor();
    while (platform::keyboard::read_key() != 0x1B) {
    }
    video_modes::hide_cursor();
}

}  // namespace viewer::scroller
