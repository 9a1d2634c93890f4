// PNG export (--render): each picture is drawn through the system's own
// loader into the canvas, exactly as the viewer would draw it, and the
// canvas rows it reached are written as the VGA shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::render {

// What a picture's SAUCE record would otherwise choose; 0 and false follow it.
struct RenderOptions {
    std::string output;   // OUT.png, or a directory (DIR/) for DIR/NAME.png
    int char_width = 0;   // 8 or 9
    int char_height = 0;  // 16 (8x16 font) or 8 (8x8)
    int scale = 1;
    bool ice = false;          // bit 7 selects bright backgrounds
    bool blink = false;        // bit 7 blinks: drawn in the shown phase
    bool seed_canvas = false;  // the seed's canvas: 80 columns, cut at 204 rows
    // --baud: the playback at this many bits a second as an animated PNG,
    // ending on the whole picture; 0: the picture as loaded.
    std::uint32_t baud = 0;
};

// Renders every picture; one line on stderr for each that fails, which
// leaves no file. The exit code: 0, 1 when a picture failed, 2 for a bad
// request (no picture, or many for one file).
int render_pictures(const RenderOptions& options, const std::vector<std::string>& pictures);

}  // namespace host::render
