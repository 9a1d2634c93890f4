#include "services/video_modes.h"

#include <cstring>

#include "platform/pc/video.h"

namespace services::video_modes {

void clear_canvas() { std::memset(platform::pc::video::text_memory(), 0, platform::pc::video::TEXT_MEMORY_BYTES); }

void set_fifty_line_mode() {
    platform::pc::video::select_400_scan_lines();
    platform::pc::video::set_video_mode(3);
    platform::pc::video::load_8x8_font();
}

void set_text_mode_3() { platform::pc::video::set_video_mode(3); }

void hide_cursor() { platform::pc::video::set_cursor_shape(0x20, 0x20); }

void show_cursor() { platform::pc::video::set_cursor_shape(0x06, 0x07); }

}  // namespace services::video_modes
