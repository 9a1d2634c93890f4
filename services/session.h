// The items through which the browser and the viewer exchange what they
// need, owned here by the shell. The two never call each other: the display
// operations both use (viewer/video_modes: the 50-line switch, mode 3, the
// cursor) are a service of their own beneath them, linking only the PC.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bounded.h"
#include "platform/dos/dos.h"

namespace services::session {

constexpr std::string_view QUIT_MARKER = "*";
constexpr std::size_t FILE_MASK_MAX = 14;

// How the viewer sets the VGA's blink for a picture: as its record says, or
// as the run was started (--ice, --blink).
enum BlinkChoice : std::uint8_t {
    BLINK_FOLLOWS_PICTURE = 0,
    BLINK_OFF = 1,  // every picture with bright backgrounds
    BLINK_ON = 2,   // every picture blinks
};

struct SessionState {
    // The picture to show: a list entry's bare name, a path from the command
    // line (kept whole), or QUIT_MARKER.
    platform::dos::PathText selected_name;
    std::uint8_t fifty_line_requested = 0;
    // Playback: --baud's rate for every picture (0: not given), and the
    // browser's P for the picture it opens.
    std::uint32_t playback_bps = 0;
    std::uint8_t playback_requested = 0;
    platform::dos::PathText start_directory;  // X:\PATH, the root as X:\ .
    Bounded<FILE_MASK_MAX> file_mask{"*.ans"};
    std::uint8_t saved_video_mode = 3;
    char last_drive_letter = 'C';
    // The console's colour at start-up, which the browser is cleared in
    // each time it comes back (not the colour a picture left behind).
    std::uint8_t start_attribute = 0x07;
    BlinkChoice blink_choice = BLINK_FOLLOWS_PICTURE;
    // Dots a character for every picture (--char-width: 8 or 9); 0 as the
    // picture's record says.
    std::uint8_t char_width_choice = 0;
};
extern SessionState state;

void reset();

}  // namespace services::session
