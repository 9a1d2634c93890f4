// The picture loader: reads the named file as a text
// stream, cuts it into chunks for the parser, performs its line ends, drops
// form feeds and stops at the first end-of-file mark, the SAUCE record at
// the end of the file, or the row limit.
#pragma once

#include <cstdint>
#include <string_view>

#include "ansi/parser.h"
#include "platform/dos/dos.h"
#include "platform/dos/sauce.h"

namespace viewer::loader {

// On the seed's canvas, no new chunk starts once the picture has reached
// this row; otherwise at the store's last row (row_limit_now).
constexpr std::uint16_t PICTURE_ROW_LIMIT = 255;

struct LoaderState {
    // Kept here rather than on the stack: the stream holds its read-ahead
    // (STREAM_READ_AHEAD bytes).
    platform::dos::TextStream stream;
    platform::dos::PathText name;  // the picture's name, bounded as a DOS path
    ansi::parser::Chunk chunk;     // built afresh for every chunk
    // What the last picture's reading met, for a caller that reports it (the
    // PNG export): the DOS code of its open or of a read that failed (0 when
    // none did), and its SAUCE record.
    std::uint16_t error = platform::dos::ERROR_NONE;
    bool has_sauce = false;
    platform::dos::sauce::Found sauce{};
};
extern LoaderState state;

void reset();

// Draws the picture into the store (and its first rows into text memory
// as they are drawn), at the width its SAUCE record gives, and leaves its
// height in the store for the scroller.
void load_picture(std::string_view name);

// The row at which no new chunk starts, for the picture being drawn.
std::uint32_t row_limit_now();

}  // namespace viewer::loader
