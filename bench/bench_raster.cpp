// The rasteriser's time for one whole 720 x 400 frame while a picture
// scrolls a scan line a frame, in both layouts and in a loaded 512-glyph
// font, and for the 3,264 pixel rows of a 204-row picture as --render draws them. Run on demand:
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
    // range(1) 1: the frame carries a font of 512 glyphs in the character
    // generator's layout (32 bytes a glyph), attribute bit 3 choosing the half.
    std::vector<std::uint8_t> font(2 * 256 * platform::pc::display::GLYPH_BYTES);
    for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>(i * 37 >> 3);
    std::vector<std::uint8_t> pixels(720 * platform::raster::SCAN_LINES);
    platform::pc::display::Frame frame;
    frame.text_memory = picture();
    frame.char_height = static_cast<std::uint8_t>(char_height);
    frame.rows = static_cast<std::uint8_t>(400 / char_height);
    frame.cursor_visible = false;
    if (state.range(1) == 1) {
        frame.font[0] = font.data();
        frame.font[1] = font.data() + 256 * platform::pc::display::GLYPH_BYTES;
    }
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

BENCHMARK(scrolling_frame)->Args({16, 0})->Args({8, 0})->Args({16, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_canvas)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
