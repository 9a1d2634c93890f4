// The platform's own command-line options, which come before the program's
// argument: the front end, extra drives, and the headless display's script
// and trace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::options {

constexpr int MAX_RENDER_SCALE = 8;  // --scale: 1 to 8, each pixel an N x N square

enum class DisplayKind { DEFAULT, TERMINAL, WINDOW, HEADLESS };

// What the terminal display draws the screen with.
enum class PixelsKind { AUTO, KITTY, SIXEL, OFF };

struct DriveMapping {
    char letter = 0;
    std::string host_path;
};

struct Options {
    DisplayKind display = DisplayKind::DEFAULT;
    std::vector<DriveMapping> drives;
    bool ice = false;  // the VGA's blink-enable bit cleared for the whole run
    PixelsKind pixels = PixelsKind::AUTO;
    bool has_pixels = false;  // --pixels was given
    // PNG export: the output file, or a directory (ending in '/', or one that
    // exists) for many pictures; empty: none. 0 and false: follow the
    // picture's SAUCE record.
    std::string render;
    int char_width = 0;   // 8 or 9 dots
    int char_height = 0;  // --font: 16 (8x16) or 8 (8x8)
    int scale = 1;
    bool blink = false;          // attribute bit 7 blinks (shown in its visible phase)
    bool four_by_three = false;  // window: rows as tall as on a 4:3 monitor (else square pixels)
    bool seed_canvas = false;    // --canvas=204: pictures drawn into text memory, 80 columns, 204 rows
    bool has_keys = false;
    std::string keys;
    std::string trace;  // empty: none; "-": standard output
    bool help = false;
    bool version = false;
    std::vector<std::string> arguments;  // what the program itself sees
};

// Parses argv[1..]. False with a one-line `error` for a bad option.
bool parse(int argc, const char* const* argv, Options& out, std::string& error);

extern const char* const USAGE;

// `text` with its control bytes (C0, DEL, C1) and every byte that is not
// part of valid UTF-8 written as \xHH, so that a message quoting a value
// cannot act on the terminal it is printed to.
std::string escape_controls(std::string_view text);

}  // namespace host::options
