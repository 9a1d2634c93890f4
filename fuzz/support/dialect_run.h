// The BBS dialects' fuzz targets: the same bytes drawn in the loader's
// chunks and a byte at a time must draw the same, and bytes without the
// dialect's codes as plain ANSI draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/dialect.h"
#include "ansi/music.h"
#include "ansi/parser.h"
#include "fuzz/support/fuzz_display.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"

namespace fuzz::dialect_run {

struct Outcome {
    std::uint8_t memory[platform::pc::video::TEXT_MEMORY_BYTES];
    std::uint32_t cursor_x, cursor_y, highest_row;
    std::uint8_t attribute;
    bool operator==(const Outcome& o) const {
        return std::memcmp(memory, o.memory, sizeof memory) == 0 && cursor_x == o.cursor_x && cursor_y == o.cursor_y &&
               highest_row == o.highest_row && attribute == o.attribute;
    }
};
inline Outcome outcomes[3];

inline void start(ansi::dialect::Dialect d) {
    platform::pc::machine::power_on(&fuzz::display());
    platform::pc::console::reset();
    ansi::canvas::reset();
    ansi::canvas::canvas_init();
    ansi::parser::reset();
    ansi::commands::reset();
    ansi::music::reset();
    ansi::dialect::begin(d);
    ansi::canvas::set_cursor(1, 1);
}

inline void finish(Outcome& out) {
    std::memcpy(out.memory, platform::pc::video::state.text_memory, sizeof out.memory);
    out.cursor_x = ansi::canvas::state.cursor_x;
    out.cursor_y = ansi::canvas::state.cursor_y;
    out.highest_row = ansi::canvas::state.highest_row;
    out.attribute = platform::pc::console::state.text_attribute;
}

// Draws the bytes in `d` cut as the loader cuts them (after a blank or an
// "m"), or a byte a chunk.
inline void draw(ansi::dialect::Dialect d, const std::uint8_t* data, std::size_t size, bool bytewise, Outcome& out) {
    start(d);
    ansi::parser::Chunk chunk;
    for (std::size_t i = 0; i < size; ++i) {
        chunk.push(static_cast<char>(data[i]));
        if (bytewise || data[i] == ' ' || data[i] == 'm' || chunk.full() || i + 1 == size) {
            ansi::dialect::feed_chunk(chunk);
            chunk.clear();
            check(ansi::canvas::state.cursor_x <= 80, "the cursor's column stays within the row");
        }
    }
    ansi::dialect::flush();
    finish(out);
}

// `has_codes`: whether the bytes hold anything the dialect reads itself.
inline void run(ansi::dialect::Dialect d, const std::uint8_t* data, std::size_t size, bool has_codes) {
    draw(d, data, size, false, outcomes[0]);
    draw(d, data, size, true, outcomes[1]);
    check(outcomes[0] == outcomes[1], "where the chunks are cut changes nothing");
    if (!has_codes) {
        draw(ansi::dialect::ANSI, data, size, false, outcomes[2]);
        check(outcomes[0] == outcomes[2], "without the dialect's codes, the picture is plain ANSI");
    }
}

}  // namespace fuzz::dialect_run
