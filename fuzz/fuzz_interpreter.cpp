// libFuzzer target: any bytes through the escape parser and the canvas, in
// the loader's chunks, checking the interpreter's own invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "shell/power_on.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_invariants() {
    const auto& parser = ansi::parser::state;
    const auto& canvas = ansi::canvas::state;
    check(parser.parser_state <= ansi::parser::CONTROL_SEQUENCE);
    if (parser.parser_state != ansi::parser::CONTROL_SEQUENCE) check(parser.parameter_text.empty());
    for (std::size_t i = 0; i < parser.parameter_text.size(); ++i) {
        char c = parser.parameter_text[i];
        check((c >= '0' && c <= '9') || c == ';');
    }
    check(canvas.cursor_x <= 80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    shell::power_on(nullptr);
    ansi::canvas::canvas_init();
    ansi::canvas::set_cursor(1, 1);
    ansi::parser::Chunk chunk;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        if (b == 0x07) continue;  // the bell only waits
        chunk.push(static_cast<char>(b));
        if (b == ' ' || b == 'm' || chunk.full() || i + 1 == size) {
            ansi::parser::feed_chunk(chunk);
            chunk.clear();
            check_invariants();
        }
    }
    return 0;
}
