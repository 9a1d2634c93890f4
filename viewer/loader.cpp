#include "viewer/loader.h"

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "platform/console.h"
#include "shell/session.h"

namespace viewer::loader {

LoaderState state;

void reset() { state = LoaderState{}; }

namespace {

constexpr std::uint8_t FORM_FEED = 0x0C;
constexpr std::uint8_t BLANK = 0x20;
constexpr std::uint8_t LETTER_M = 0x6D;

// Reads up to and including a blank or an "m", or up to a line end or the
// end of the picture; form feeds are dropped, bytes past 255 too.
void read_chunk() {
    auto& stream = state.stream;
    auto& chunk = state.chunk;
    chunk.clear();
    for (;;) {
        std::uint8_t b = platform::dos::read_char(stream);
        if (b != FORM_FEED) chunk.push(static_cast<char>(b));
        if (platform::dos::at_line_end(stream) || b == BLANK || b == LETTER_M) return;
    }
}

}  // namespace

void load_picture() {
    namespace dos = platform::dos;
    auto& stream = state.stream;
    auto& canvas = ansi::canvas::state;

    dos::open_text(stream, shell::session::state.selected_name);
    platform::console::set_foreground(7);
    platform::console::set_background(0);
    canvas.highest_row = 0;
    ansi::canvas::set_cursor(1, 1);
    // What the last picture left in the parser and the saved cursor must not
    // change how this one is drawn.
    ansi::parser::reset_parser();
    ansi::commands::reset();

    while (!dos::at_end(stream) && canvas.highest_row < PICTURE_ROW_LIMIT) {
        read_chunk();
        ansi::parser::feed_chunk(state.chunk);
        if (dos::at_line_end(stream) && !dos::at_end(stream)) {
            // The loader's own line end: next row, column 1, nothing drawn.
            dos::skip_line(stream);
            ++canvas.cursor_y;
            canvas.cursor_x = 1;
        }
    }

    dos::close_text(stream);
    (void)dos::take_pending_error();  // no error of the picture outlives it
}

}  // namespace viewer::loader
