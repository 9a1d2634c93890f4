// Playback: a picture drawn onto the screen as its bytes arrive over a
// serial line, at a rate in bits a second (ten bits a byte: a start bit,
// eight data bits, a stop bit), on the emulated clock. The screen follows
// the cursor, scrolling once it passes the bottom row, as a terminal's
// does. Space or Enter draws the rest at once; Esc leaves the picture.
// ANSImations (SAUCE file type 2), made to be seen so, always play.
#pragma once

#include <cstdint>
#include <string_view>

#include "ansi/parser.h"

namespace viewer::playback {

constexpr std::uint32_t MIN_BPS = 300;
constexpr std::uint32_t MAX_BPS = 115200;
constexpr int BITS_PER_BYTE = 10;
// ANSImations, and the browser's P without --baud: the V.34 modems of
// 28,800 bits a second were what most callers had when ANSImations were
// made and shared (the mid-1990s), so their makers timed them for it:
// 2,880 bytes a second, a few screens of change a second.
constexpr std::uint32_t DEFAULT_BPS = 28800;
constexpr std::uint8_t SAUCE_FILE_TYPE_ANSIMATION = 2;
constexpr int MAX_SCREEN_ROWS = 50;  // the 80x50 display

struct PlaybackState {
    bool active = false;    // the loader's bytes arrive at the line's rate
    bool skipped = false;   // Space or Enter: the rest is drawn at once
    bool left = false;      // Esc: the picture is left as it stands
    std::uint32_t bps = 0;  // the rate now; 0 unlimited (the speed sequence's 0)
    // Byte `mark_offset` (a count of the file's bytes) had arrived at
    // `mark_ns`; the bytes after it follow at the rate.
    std::int64_t mark_ns = 0;
    std::uint64_t mark_offset = 0;
    std::uint64_t offset = 0;       // the bytes drawn so far
    std::int32_t top_row = 0;       // the picture's 0-based row at the top of the screen
    std::uint8_t screen_rows = 25;  // rows the screen shows and the cursor is bounded by
    bool fifty_lines = false;       // the playback switched to the 80x50 display
};
extern PlaybackState state;

void reset();

// Whether the picture named `name` is to play, and how: at --baud's rate
// when it was given; else an ANSImation, or a picture the browser's P
// opened, at DEFAULT_BPS. An ANSImation's screen is as tall as its SAUCE
// record says (25 rows where it says nothing; 26 to 50 on the 80x50
// display). Sets up the state; false when the picture loads as ever.
bool choose(std::string_view name);

// The loader's hand-over: the chunk's bytes, which came from the file's
// bytes `first` to `last` (counts from its start), each drawn once it has
// arrived. False once the user has left.
bool feed(const ansi::parser::Chunk& chunk, std::uint64_t first, std::uint64_t last);
// Waits until the file's first `offset` bytes have arrived, showing frames
// meanwhile. False once the user has left.
bool arrive(std::uint64_t offset);

// After the load: the music as it was, the display back to 25 lines if the
// playback changed it. Returns whether the user left with Esc.
bool finish();

}  // namespace viewer::playback
