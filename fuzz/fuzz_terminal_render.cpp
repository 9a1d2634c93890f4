// libFuzzer target: the terminal renderer over any text memory, scroll
// registers, modes, terminal sizes and colour depths, frame after frame.
// What it writes is played on a model terminal that accepts only the
// renderer's documented sequences (in the colour form of the depth) and
// valid UTF-8 glyphs of code page 437 (and the ASCII of the size notice);
// after every frame the model shows the emulated screen centred, or the
// notice on a terminal too small for it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/support/fuzz_display.h"
#include "platform/pc/cp437.h"
#include "platform/terminal/render.h"
#include "tests/terminal/terminal_model.h"

namespace {

using fuzz::check;
namespace render = platform::terminal::render;

constexpr std::size_t MEMORY_BYTES = 32768;
std::uint8_t memory[MEMORY_BYTES];

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool empty() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
};

// The PC screen centred on the terminal, or, on one too small for it, the
// notice of the size needed on the top row and nothing else.
void check_shows(const terminal_model::Terminal& term, const platform::pc::display::Frame& frame,
                 render::ColourDepth depth) {
    int columns = term.columns(), rows = term.rows();
    if (columns < 80 || rows < frame.rows) {
        std::string notice = render::size_notice(80, frame.rows, columns, rows);
        notice.resize(static_cast<std::size_t>(columns), ' ');
        check(term.row_text(0) == notice, "a terminal too small shows the notice");
        for (int r = 1; r < rows; ++r)
            check(term.row_text(r) == std::string(static_cast<std::size_t>(columns), ' '), "and nothing else");
        return;
    }
    int left = (columns - 80) / 2, top = (rows - frame.rows) / 2;
    for (int r = 0; r < frame.rows; ++r) {
        for (int c = 0; c < 80; ++c) {
            render::Cell want = render::shown_cell(frame, c, r);
            const terminal_model::Cell& got = term.at(left + c, top + r);
            bool blank = want.glyph == 0x20;  // shows no foreground
            // Eight colours have no bright backgrounds: the dark one stands in.
            int background = depth == render::ColourDepth::ANSI8 ? want.background % 8 : want.background;
            bool same = got.glyph == platform::cp437::TO_UNICODE[want.glyph] &&
                        (blank || got.foreground == want.foreground) && got.background == background;
            if (!same)
                std::fprintf(stderr, "cell %d,%d: want glyph %d fg %d bg %d, got U+%X fg %d bg %d\n", c + 1, r + 1,
                             want.glyph, want.foreground, want.background, static_cast<unsigned>(got.glyph),
                             got.foreground, got.background);
            check(same, "the terminal shows the emulated screen");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    // The terminal: size, colour depth, whether it scrolls regions.
    int columns = 1 + in.byte() % 200;
    int rows = 1 + in.byte() % 64;
    std::uint8_t how = in.byte();
    render::Target target{columns, rows, static_cast<render::ColourDepth>(how % 4), (how & 4) != 0, (how & 8) != 0};
    terminal_model::Terminal term(columns, rows);
    term.check_depth = true;
    term.depth = target.depth;

    // Text memory: the input's next bytes tiled over it.
    std::size_t fill = std::min<std::size_t>(in.byte() * 2u, in.size - std::min(in.at, in.size));
    for (std::size_t i = 0; i < MEMORY_BYTES; ++i) memory[i] = fill == 0 ? 0 : data[in.at + i % fill];
    in.at += fill;

    render::Screen screen;
    platform::pc::display::Frame frame;
    frame.text_memory = memory;
    for (int step = 0; step < 16 && !in.empty(); ++step) {
        // A frame: scroll registers, mode, blinking, cursor; then some cells change.
        frame.number = static_cast<std::uint64_t>(step);
        frame.start_address = in.word();
        std::uint8_t flags = in.byte();
        frame.preset_row_scan = static_cast<std::uint8_t>(flags & 0x1F);
        bool fifty = (flags & 0x20) != 0;
        frame.rows = fifty ? 50 : 25;
        frame.char_height = fifty ? 8 : 16;
        frame.blink_enabled = (flags & 0x40) != 0;
        frame.blink_visible = (flags & 0x80) != 0;
        // With blinking off, attribute bit 7 gives bright backgrounds.
        term.bright_backgrounds = !frame.blink_enabled;
        std::uint8_t changes = in.byte() % 32;
        for (int k = 0; k < changes; ++k) {
            std::size_t cell = in.word() % (MEMORY_BYTES / 2);
            memory[cell * 2] = in.byte();
            memory[cell * 2 + 1] = in.byte();
        }
        std::uint8_t resize = in.byte();
        if (resize == 0xFF) {
            // The terminal was resized: the display forgets what it shows.
            target.columns = 1 + in.byte() % 200;
            target.rows = 1 + in.byte() % 64;
            term.resize(target.columns, target.rows);
            render::invalidate(screen);
        }
        std::string out;
        render::render(frame, target, screen, out);
        bool accepted = term.feed(out);
        if (!accepted) std::fprintf(stderr, "model terminal: %s\n", term.error.c_str());
        check(accepted, "only the renderer's own sequences and UTF-8 glyphs");
        check(term.in_ground(), "a frame's output ends between sequences");
        check_shows(term, frame, target.depth);
    }
    return 0;
}
