// The rasteriser's time for one whole 720 x 400 frame while a picture
// scrolls a scan line a frame, in both layouts, and for the 3,264 pixel rows
// of a 204-row picture as --render draws them. Run on demand:
//   build-bench/bench_raster
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_picture.h"
#include "platform/raster/raster.h"

namespace {

const std::uint8_t* picture() {
    static const bench::Picture made(bench::Colours::ANY, true);
    return made.memory;
}

void scrolling_frame(benchmark::State& state) {
    int char_height = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> pixels(720 * platform::raster::SCAN_LINES);
    platform::pc::display::Frame frame;
    frame.text_memory = picture();
    frame.char_height = static_cast<std::uint8_t>(char_height);
    frame.rows = static_cast<std::uint8_t>(400 / char_height);
    frame.cursor_visible = false;
    int position = 0;
    for (auto _ : state) {
        position = (position + 1) % (180 * 16);
        frame.start_address = static_cast<std::uint16_t>(position / 16 * 80);
        frame.preset_row_scan = static_cast<std::uint8_t>(position % 16);
        frame.number++;
        frame.blink_visible = (frame.number / 16) % 2 == 0;
        platform::raster::draw_frame(frame, {}, {pixels.data(), 720, platform::raster::SCAN_LINES, 720});
        benchmark::ClobberMemory();
    }
}

void whole_canvas(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(720 * 204 * 16);
    for (auto _ : state) {
        platform::raster::draw_rows(picture(), 0, 204, 16, true, {}, {pixels.data(), 720, 204 * 16, 720});
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(scrolling_frame)->Arg(16)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_canvas)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
