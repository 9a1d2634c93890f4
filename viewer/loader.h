// The picture loader: reads the named file as a text
// stream, cuts it into chunks for the parser, performs its line ends, drops
// form feeds and stops at the first end-of-file mark, the SAUCE record at
// the end of the file, or the row limit.
#pragma once

#include <cstdint>
#include <string_view>

#include "ansi/parser.h"
#include "platform/dos/dos.h"

namespace viewer::loader {

// No new chunk starts once the picture has reached this row.
constexpr std::uint16_t PICTURE_ROW_LIMIT = 255;

struct LoaderState {
    // Kept here rather than on the stack: the stream holds a 64 KiB read-ahead.
    platform::dos::TextStream stream;
    platform::dos::PathText name;  // the picture's name, bounded as a DOS path
    ansi::parser::Chunk chunk;     // built afresh for every chunk
};
extern LoaderState state;

void reset();

// Draws the picture `name` into the canvas, leaving highest_row for the
// scroller.
void load_picture(std::string_view name);

}  // namespace viewer::loader
