// What the terminal display writes: bytes and time per frame of the
// renderer while a picture scrolls, and while nothing changes, against a
// full redraw of every cell each frame. Run on demand:
//   cmake -B build-bench -DB800_BENCH=ON && cmake --build build-bench --target bench_terminal
//   build-bench/bench_terminal
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_picture.h"
#include "platform/terminal/render.h"

namespace {

namespace render = platform::terminal::render;

// A picture like most ANSI art: runs of shaded blocks in a few colours
// over dark backgrounds, some text, 204 rows.
const bench::Picture& picture() {
    static const bench::Picture p(bench::Colours::DARK_BACKGROUNDS, false);
    return p;
}

// Scroll down and back at `speed` scan lines a frame, as the scroller does.
void scroll(benchmark::State& state, int speed, bool full_redraw, render::ColourDepth depth, bool can_scroll = true,
            bool clears_in_black = false) {
    render::Screen screen;
    platform::pc::display::Frame frame;
    frame.text_memory = picture().memory;
    render::Target target{80, 25, depth, can_scroll, clears_in_black};
    std::string out;
    int position = 0;
    int direction = 1;
    const int bottom = (204 - 25) * 16;
    std::size_t bytes = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        position += direction * speed;
        if (position >= bottom || position <= 0) {
            position = position >= bottom ? bottom : 0;
            direction = -direction;
        }
        frame.start_address = static_cast<std::uint16_t>(position / 16 * 80);
        frame.preset_row_scan = static_cast<std::uint8_t>(position % 16);
        if (full_redraw) render::invalidate(screen);
        out.clear();
        render::render(frame, target, screen, out);
        bytes += out.size();
        ++frames;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
    state.counters["bytes_per_second_at_70Hz"] = static_cast<double>(bytes) / static_cast<double>(frames) * 70.086;
}

void BM_ScrollByScanLine(benchmark::State& s) { scroll(s, 1, false, render::ColourDepth::TRUECOLOR); }
void BM_ScrollByRowAFrame(benchmark::State& s) { scroll(s, 16, false, render::ColourDepth::TRUECOLOR); }
void BM_ScrollByRowAFrame256(benchmark::State& s) { scroll(s, 16, false, render::ColourDepth::XTERM256); }
void BM_ScrollByRowAFrameNoTerminalScroll(benchmark::State& s) {
    scroll(s, 16, false, render::ColourDepth::TRUECOLOR, false);
}
void BM_ScrollByThreeScanLines(benchmark::State& s) { scroll(s, 3, false, render::ColourDepth::TRUECOLOR); }
void BM_FullRedrawEveryFrame(benchmark::State& s) { scroll(s, 16, true, render::ColourDepth::TRUECOLOR); }
void BM_FullRedrawEveryFrame256(benchmark::State& s) { scroll(s, 16, true, render::ColourDepth::XTERM256); }
// A terminal that clears in the current background (bce, as xterm does):
// the black blanks after the clear are not sent.
void BM_FullRedrawEveryFrameClearsInBlack(benchmark::State& s) {
    scroll(s, 16, true, render::ColourDepth::TRUECOLOR, true, true);
}
void BM_Idle(benchmark::State& s) { scroll(s, 0, false, render::ColourDepth::TRUECOLOR); }

BENCHMARK(BM_ScrollByScanLine);
BENCHMARK(BM_ScrollByThreeScanLines);
BENCHMARK(BM_ScrollByRowAFrame);
BENCHMARK(BM_ScrollByRowAFrame256);
BENCHMARK(BM_ScrollByRowAFrameNoTerminalScroll);
BENCHMARK(BM_FullRedrawEveryFrame);
BENCHMARK(BM_FullRedrawEveryFrame256);
BENCHMARK(BM_FullRedrawEveryFrameClearsInBlack);
BENCHMARK(BM_Idle);

}  // namespace

BENCHMARK_MAIN();
