// libFuzzer target: any bytes through the escape parser and the canvas,
// BEL included (its delay passes on the virtual clock). Checks the
// interpreter's invariants after every chunk, that the speaker is silent
// between chunks, and that where the chunks are cut changes nothing: the
// same bytes fed a byte at a time draw the same canvas; the same again in
// the picture's store at a width the first byte chooses (1 to 510 columns).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/music.h"
#include "ansi/parser.h"
#include "fuzz/support/fuzz_display.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/notes.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"
#include "services/picture.h"

namespace {

using fuzz::check;

void check_invariants(int columns) {
    const auto& parser = ansi::parser::state;
    const auto& canvas = ansi::canvas::state;
    check(parser.parser_state <= ansi::parser::SPEED_FINAL, "parser state in range");
    if (parser.parser_state != ansi::parser::CONTROL_SEQUENCE && parser.parser_state != ansi::parser::SPEED_FINAL)
        check(parser.parameter_text.empty(), "parameter text empty outside a sequence");
    for (std::size_t i = 0; i < parser.parameter_text.size(); ++i) {
        char c = parser.parameter_text[i];
        check((c >= '0' && c <= '9') || c == ';', "parameter text holds digits and semicolons only");
    }
    // Column 0 is where a restore before any save puts it.
    check(canvas.cursor_x <= columns, "cursor column at most the width");
    // Only background music sounds on between chunks.
    check(platform::pc::speaker::state.tone_hz == 0 || platform::pc::notes::pending(), "the bell's tone ends");
}

struct Outcome {
    std::uint8_t memory[platform::pc::video::TEXT_MEMORY_BYTES];
    std::uint16_t cursor_x;
    std::uint32_t cursor_y, highest_row;
    std::uint8_t attribute;
    std::uint64_t tones;
};
Outcome first, second;

// Only what the interpreter touches: a whole power-on costs a third of a run.
void start(std::uint16_t width) {
    fuzz::display().tones = 0;
    platform::pc::machine::power_on(&fuzz::display());
    platform::pc::console::reset();
    ansi::canvas::reset();
    // The seed's canvas (width 0): the cells are compared in text memory;
    // else the picture's store at that width.
    services::picture::set_seed_canvas(width == 0);
    services::picture::begin(width);
    ansi::canvas::canvas_init();
    ansi::parser::reset();
    ansi::commands::reset();
    ansi::music::reset();
    ansi::canvas::set_cursor(1, 1);
}

void finish(Outcome& out) {
    std::memcpy(out.memory, platform::pc::video::state.text_memory, sizeof out.memory);
    out.cursor_x = ansi::canvas::state.cursor_x;
    out.cursor_y = ansi::canvas::state.cursor_y;
    out.highest_row = ansi::canvas::state.highest_row;
    out.attribute = platform::pc::console::state.text_attribute;
    out.tones = fuzz::display().tones;
}

// The store's cells that the drawing touched, and the cursor.
struct Stored {
    std::vector<std::uint8_t> cells;
    std::uint16_t cursor_x = 0;
    std::uint32_t cursor_y = 0, highest_row = 0;
    bool operator==(const Stored&) const = default;
};
Stored stored() {
    Stored out;
    const std::uint8_t* cells = services::picture::row_cells(1);
    out.cells.assign(cells, cells + services::picture::state.used_bytes);
    out.cursor_x = ansi::canvas::state.cursor_x;
    out.cursor_y = ansi::canvas::state.cursor_y;
    out.highest_row = ansi::canvas::state.highest_row;
    return out;
}

// Chunks as the loader cuts them (after a blank or an "m", or when full),
// checked after each; or one byte a chunk.
void draw(const std::uint8_t* data, std::size_t size, bool by_bytes, int columns) {
    ansi::parser::Chunk chunk;
    for (std::size_t i = 0; i < size; ++i) {
        chunk.push(static_cast<char>(data[i]));
        if (by_bytes || data[i] == ' ' || data[i] == 'm' || chunk.full() || i + 1 == size) {
            ansi::parser::feed_chunk(chunk);
            chunk.clear();
            if (!by_bytes) check_invariants(columns);
        }
    }
    check_invariants(columns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t bells = 0;
    // As the loader cuts them: after a blank or an "m", or when full.
    start(0);
    ansi::parser::Chunk chunk;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        if (b == 0x07) ++bells;
        chunk.push(static_cast<char>(b));
        if (b == ' ' || b == 'm' || chunk.full() || i + 1 == size) {
            ansi::parser::feed_chunk(chunk);
            chunk.clear();
            check_invariants(80);
        }
    }
    finish(first);
    check(first.tones <= bells, "a tone only for a BEL");
    check(
        platform::pc::machine::elapsed_ns() >= static_cast<std::int64_t>(first.tones) * ansi::canvas::BELL_MS * 1000000,
        "each bell waits its 75 ms");

    // One byte a chunk.
    start(0);
    for (std::size_t i = 0; i < size; ++i) {
        chunk.clear();
        chunk.push(static_cast<char>(data[i]));
        ansi::parser::feed_chunk(chunk);
    }
    check_invariants(80);
    finish(second);
    check(std::memcmp(first.memory, second.memory, sizeof first.memory) == 0 && first.cursor_x == second.cursor_x &&
              first.cursor_y == second.cursor_y && first.highest_row == second.highest_row &&
              first.attribute == second.attribute && first.tones == second.tones,
          "chunk boundaries change nothing");

    // The picture's store, as wide as the first byte says.
    if (size == 0) return 0;
    auto width = static_cast<std::uint16_t>(1 + data[0] * 2);
    start(width);
    // A picture wider than the store keeps wraps at its own width: the
    // cursor may stand past the cells kept, never past the line.
    int columns = services::picture::state.line_width;
    draw(data, size, false, columns);
    Stored chunked = stored();
    start(width);
    draw(data, size, true, columns);
    check(stored() == chunked, "chunk boundaries change nothing in the store either");
    return 0;
}
