// libFuzzer target: any bytes through the escape parser and the canvas,
// BEL included (its delay passes on the virtual clock). Checks the
// interpreter's invariants after every chunk, that the speaker is silent
// between chunks, and that where the chunks are cut changes nothing: the
// same bytes fed a byte at a time draw the same canvas.
#include <cstddef>
#include <cstdint>
#include <cstring>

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

void check_invariants() {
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
    check(canvas.cursor_x <= 80, "cursor column at most 80");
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
void start() {
    fuzz::display().tones = 0;
    platform::pc::machine::power_on(&fuzz::display());
    platform::pc::console::reset();
    ansi::canvas::reset();
    // The seed's canvas: the cells are compared in text memory.
    services::picture::set_seed_canvas(true);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t bells = 0;
    // As the loader cuts them: after a blank or an "m", or when full.
    start();
    ansi::parser::Chunk chunk;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        if (b == 0x07) ++bells;
        chunk.push(static_cast<char>(b));
        if (b == ' ' || b == 'm' || chunk.full() || i + 1 == size) {
            ansi::parser::feed_chunk(chunk);
            chunk.clear();
            check_invariants();
        }
    }
    finish(first);
    check(first.tones <= bells, "a tone only for a BEL");
    check(
        platform::pc::machine::elapsed_ns() >= static_cast<std::int64_t>(first.tones) * ansi::canvas::BELL_MS * 1000000,
        "each bell waits its 75 ms");

    // One byte a chunk.
    start();
    for (std::size_t i = 0; i < size; ++i) {
        chunk.clear();
        chunk.push(static_cast<char>(data[i]));
        ansi::parser::feed_chunk(chunk);
    }
    check_invariants();
    finish(second);
    check(std::memcmp(first.memory, second.memory, sizeof first.memory) == 0 && first.cursor_x == second.cursor_x &&
              first.cursor_y == second.cursor_y && first.highest_row == second.highest_row &&
              first.attribute == second.attribute && first.tones == second.tones,
          "chunk boundaries change nothing");
    return 0;
}
