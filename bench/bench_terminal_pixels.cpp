// What pixels in the terminal cost: bytes and time per scan-line step of a
// scrolling picture for each protocol, beside a full image of the screen
// in the same protocol (bytes_per_full), and the text display's full redraw
// (bench_terminal) for scale. Run on demand:
//   cmake -B build-bench -DB800_BENCH=ON && cmake --build build-bench --target bench_terminal_pixels
//   build-bench/bench_terminal_pixels
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_picture.h"
#include "platform/raster/raster.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/sixel.h"

namespace {

namespace kitty = platform::terminal::kitty;
namespace sixel = platform::terminal::sixel;
namespace raster = platform::raster;
namespace fit = platform::terminal::fit;

// The picture of bench_terminal: runs of shaded blocks in a few colours
// over dark backgrounds, some text, 204 rows.
const bench::Picture& picture() {
    static const bench::Picture p(bench::Colours::DARK_BACKGROUNDS, false);
    return p;
}

// Down and back, a scan line a step, as a held key glides.
struct Scroll {
    platform::pc::display::Frame frame;
    int position = 0;
    int direction = 1;
    Scroll() {
        frame.text_memory = picture().memory;
        frame.cursor_visible = false;
    }
    void step() {
        const int bottom = (204 - 25) * 16;
        position += direction;
        if (position >= bottom || position <= 0) direction = -direction;
        frame.start_address = static_cast<std::uint16_t>(position / 16 * 80);
        frame.preset_row_scan = static_cast<std::uint8_t>(position % 16);
        ++frame.number;
    }
};

// One image of the screen in kitty's form: what a presenter without the
// tall canvas would send each frame.
double kitty_screen_bytes(const platform::pc::display::Frame& frame, int scale) {
    std::vector<std::uint8_t> screen(720 * 400);
    raster::draw_frame(frame, raster::Style{}, raster::Image{screen.data(), 720, 400, 720});
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(720 * scale) * 400 * scale);
    fit::scale_nearest({screen.data(), 720, 400, 720}, scaled.data(), 720 * scale, 400 * scale, 720 * scale);
    std::string out;
    kitty::transmit(out, kitty::SCREEN_IMAGE, {scaled.data(), 720 * scale, 400 * scale, 720 * scale});
    return static_cast<double>(out.size());
}

void kitty_steps(benchmark::State& state, fit::Window window) {
    Scroll scroll;
    kitty::Presenter presenter;
    presenter.set_window(window);
    std::string out;
    presenter.present(scroll.frame, out);
    double upload = static_cast<double>(out.size());
    std::size_t bytes = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        scroll.step();
        out.clear();
        presenter.present(scroll.frame, out);
        bytes += out.size();
        ++steps;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_step"] = static_cast<double>(bytes) / static_cast<double>(steps);
    state.counters["bytes_per_full"] = kitty_screen_bytes(scroll.frame, presenter.fit().scale);
    state.counters["upload_bytes"] = upload;
    state.counters["scale"] = presenter.fit().scale;
}

void sixel_steps(benchmark::State& state, fit::Window window) {
    Scroll scroll;
    sixel::Presenter presenter;
    presenter.set_window(window);
    presenter.set_limit(0, 0);
    std::string out;
    presenter.present(scroll.frame, out);
    double full = static_cast<double>(out.size());
    std::size_t bytes = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        scroll.step();
        out.clear();
        presenter.present(scroll.frame, out);
        bytes += out.size();
        ++steps;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_step"] = static_cast<double>(bytes) / static_cast<double>(steps);
    state.counters["bytes_per_full"] = full;
    state.counters["scale"] = presenter.fit().scale;
}

// Windows of 9 x 18 cells: 100 x 25 (900 x 450, scale 1) and 180 x 50 (1620 x 900, scale 2).
void BM_KittyScanLineStep(benchmark::State& s) { kitty_steps(s, {100, 25, 9, 18}); }
void BM_KittyScanLineStepScale2(benchmark::State& s) { kitty_steps(s, {180, 50, 9, 18}); }
void BM_SixelScanLineStep(benchmark::State& s) { sixel_steps(s, {100, 25, 9, 18}); }
void BM_SixelScanLineStepScale2(benchmark::State& s) { sixel_steps(s, {180, 50, 9, 18}); }

BENCHMARK(BM_KittyScanLineStep);
BENCHMARK(BM_KittyScanLineStepScale2);
BENCHMARK(BM_SixelScanLineStep);
BENCHMARK(BM_SixelScanLineStepScale2);

}  // namespace

BENCHMARK_MAIN();
