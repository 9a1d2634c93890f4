#include "ansi/canvas.h"

#include "platform/video.h"

namespace ansi::canvas {

CanvasState state;

void reset() { state = CanvasState{}; }

void canvas_init() { state.base = platform::video::text_memory(); }

void set_cursor(std::uint8_t column, std::uint8_t row) {
    state.cursor_x = column;
    state.cursor_y = row;
}

void write_byte(std::uint8_t) {}  // placeholder until the interpreter lands

}  // namespace ansi::canvas
