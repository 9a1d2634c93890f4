// What a snapshot of the headless display costs, the screen (`snap`) and
// all of text memory (`canvas`), against the same cells formatted with one
// snprintf each, as the snapshot once did. Run on demand:
//   cmake -B build-bench -DB800_BENCH=ON && cmake --build build-bench --target bench_headless
//   build-bench/bench_headless
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/headless/headless.h"
#include "platform/pc/cp437.h"
#include "platform/pc/video.h"
#include "shell/power_on.h"

namespace {

namespace video = platform::pc::video;

// Text memory like most ANSI art: shaded blocks and letters in many colours.
void fill_memory() {
    std::uint32_t seed = 800;
    for (std::size_t i = 0; i < video::TEXT_MEMORY_BYTES; i += 2) {
        seed = seed * 1103515245u + 12345u;
        video::state.text_memory[i] = static_cast<std::uint8_t>(0xB0 + (seed >> 16) % 40);
        video::state.text_memory[i + 1] = static_cast<std::uint8_t>(seed >> 24);
    }
}

std::FILE* sink() {
    static std::FILE* file = std::fopen("/dev/null", "w");
    return file;
}

// A script of one `snap` (or `canvas`), run by the first frame presented.
void snapshot(benchmark::State& bench, const char* script, std::size_t rows) {
    platform::headless::HeadlessDisplay display(sink());
    shell::power_on(nullptr);
    fill_memory();
    platform::pc::display::Frame frame;
    frame.text_memory = video::state.text_memory;
    std::string error;
    for (auto _ : bench) {
        if (!display.load_script(script, error)) bench.SkipWithError(error.c_str());
        display.present(frame);
    }
    bench.counters["cells"] = benchmark::Counter(static_cast<double>(rows * video::COLUMNS * bench.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_HeadlessSnap(benchmark::State& bench) { snapshot(bench, "snap", 25); }
void BM_HeadlessCanvas(benchmark::State& bench) { snapshot(bench, "canvas", 205); }

// The baseline: the canvas's cell lines with one snprintf per cell.
void BM_CanvasCellsWithSnprintf(benchmark::State& bench) {
    shell::power_on(nullptr);
    fill_memory();
    for (auto _ : bench) {
        std::string text;
        std::string cells;
        for (std::size_t i = 0; i < video::TEXT_MEMORY_BYTES / 2; ++i) {
            std::uint8_t ch = video::state.text_memory[i * 2];
            std::uint8_t attr = video::state.text_memory[i * 2 + 1];
            char utf8[4];
            text.append(utf8, platform::cp437::to_utf8(ch, utf8));
            char hex[8];
            std::snprintf(hex, sizeof hex, i % 80 == 0 ? "%02X%02X" : " %02X%02X", ch, attr);
            cells += hex;
            if (i % 80 == 79) {
                text += '\n';
                cells += '\n';
            }
        }
        std::fwrite(text.data(), 1, text.size(), sink());
        std::fwrite(cells.data(), 1, cells.size(), sink());
    }
    bench.counters["cells"] =
        benchmark::Counter(static_cast<double>(205 * video::COLUMNS * bench.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_HeadlessSnap);
BENCHMARK(BM_HeadlessCanvas);
BENCHMARK(BM_CanvasCellsWithSnprintf);
BENCHMARK_MAIN();
