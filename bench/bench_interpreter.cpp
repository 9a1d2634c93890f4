// Speed of the interpreter and the loader on pictures made here: a canvas of
// dense colour art, and 1 MB files of normal lines and of bytes that never
// end a chunk. The 1 GB files are made and read only when B800_BENCH_GB=1.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DB800_BENCH=ON -DB800_TESTS=OFF
//   cmake --build build-bench --target bench_interpreter && build-bench/bench_interpreter
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "bench/scratch.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "shell/power_on.h"
#include "viewer/loader.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

constexpr std::size_t MEGABYTE = 1u << 20;
constexpr std::size_t GIGABYTE = 1u << 30;

// Colour art as drawing programs leave it: runs of block glyphs, each run
// opened by a colour sequence, and line ends after `columns` cells.
std::string dense_art(int rows, int columns, bool line_ends) {
    std::mt19937 random(800);
    const char glyphs[] = {'\xDB', '\xDC', '\xDF', '\xB0', '\xB1', '\xB2', '\xFE', ' '};
    std::string out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns;) {
            char sequence[16];
            unsigned intensity = random() % 2, foreground = 30 + random() % 8, background = 40 + random() % 8;
            std::snprintf(sequence, sizeof sequence, "\x1b[%u;%u;%um", intensity, foreground, background);
            out += sequence;
            for (int run = 1 + static_cast<int>(random() % 4); run > 0 && c < columns; --run, ++c)
                out += glyphs[random() % 8];
        }
        if (line_ends) out += "\r\n";
    }
    return out;
}

// The chunks the loader would make of bytes without line ends.
std::vector<ansi::parser::Chunk> chunks_of(const std::string& bytes) {
    std::vector<ansi::parser::Chunk> out(1);
    for (char b : bytes) {
        out.back().push(b);
        if (b == ' ' || b == 'm') out.emplace_back();
    }
    return out;
}

void start_picture() {
    std::memset(platform::pc::video::state.text_memory, 0, platform::pc::video::TEXT_MEMORY_BYTES);
    platform::pc::console::state.text_attribute = 0x07;
    ansi::canvas::state.highest_row = 0;
    ansi::canvas::set_cursor(1, 1);
}

// A scratch directory, current while the benchmarks run, removed at exit.
struct Scratch : bench::ScratchFolder {
    Scratch() : ScratchFolder("") {
        dos::reset();
        dos::start_in_host_directory();
    }
    // Writes `size` bytes made of `unit` repeated, once per name.
    std::size_t write(const std::string& name, const std::string& unit, std::size_t size) {
        fs::path p = dir / name;
        if (fs::exists(p)) return static_cast<std::size_t>(fs::file_size(p));
        std::string block;
        while (block.size() < MEGABYTE) block += unit;
        block.resize(MEGABYTE);
        std::ofstream out(p, std::ios::binary);
        for (std::size_t done = 0; done < size; done += MEGABYTE)
            out.write(block.data(), static_cast<std::streamsize>(std::min(MEGABYTE, size - done)));
        return size;
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// These figures are of the canvas in text memory, with its row limit and
// 80-column chunks, as they were first measured: the first b800's canvas.
void power_on() {
    shell::power_on(nullptr);
    services::picture::set_seed_canvas(true);
    ansi::canvas::canvas_init();
    // The power-on forgets the DOS services' current directory: the
    // scratch folder again, where the pictures are.
    scratch();
    dos::start_in_host_directory();
}

void load(const std::string& name) {
    start_picture();
    viewer::loader::load_picture(name);
}

// The interpreter alone: a full canvas of 204 rows in the loader's chunks.
void BM_InterpretDenseCanvas(benchmark::State& state) {
    power_on();
    std::string art = dense_art(204, 80, false);
    auto chunks = chunks_of(art);
    for (auto _ : state) {
        start_picture();
        for (const auto& c : chunks) ansi::parser::feed_chunk(c);
        benchmark::DoNotOptimize(platform::pc::video::state.text_memory);
    }
    if (ansi::canvas::state.highest_row != 205) state.SkipWithError("the art did not fill the canvas");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * art.size()));
    state.counters["picture_bytes"] = static_cast<double>(art.size());
}
BENCHMARK(BM_InterpretDenseCanvas)->Unit(benchmark::kMicrosecond);

// The whole draw from a file, as the viewer does it: 200 rows with line ends.
void BM_LoadDensePicture(benchmark::State& state) {
    power_on();
    std::string art = dense_art(200, 79, true);
    scratch().write("DENSE.ANS", art, art.size());
    for (auto _ : state) load("DENSE.ANS");
    if (ansi::canvas::state.highest_row != 200) state.SkipWithError("wrong height");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * art.size()));
    state.counters["picture_bytes"] = static_cast<double>(art.size());
}
BENCHMARK(BM_LoadDensePicture)->Unit(benchmark::kMicrosecond);

// Normal lines: the row limit ends the picture long before the file ends.
void BM_LoadNormalLines(benchmark::State& state) {
    power_on();
    auto size = static_cast<std::size_t>(state.range(0));
    std::string name = size == GIGABYTE ? "LINES1G.ANS" : "LINES1M.ANS";
    scratch().write(name, "The quick brown fox jumps over the lazy dog, line after line.\r\n", size);
    for (auto _ : state) load(name);
    if (ansi::canvas::state.highest_row != 255) state.SkipWithError("the row limit did not stop it");
    state.counters["file_bytes"] = static_cast<double>(size);
}

// Bytes that never end a chunk: one chunk keeps 255 and the rest is read
// and dropped, to the end of the file.
void BM_LoadOneEndlessChunk(benchmark::State& state) {
    power_on();
    auto size = static_cast<std::size_t>(state.range(0));
    std::string name = size == GIGABYTE ? "ENDLESS1G.ANS" : "ENDLESS1M.ANS";
    scratch().write(name, "x", size);
    for (auto _ : state) load(name);
    if (ansi::canvas::state.cursor_x != 256 - 3 * 80) state.SkipWithError("not one chunk of 255");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::int64_t> sizes{static_cast<std::int64_t>(MEGABYTE)};
    const char* gb = std::getenv("B800_BENCH_GB");
    if (gb != nullptr && std::string(gb) == "1") sizes.push_back(static_cast<std::int64_t>(GIGABYTE));
    for (auto size : sizes) {
        benchmark::RegisterBenchmark("BM_LoadNormalLines", BM_LoadNormalLines)
            ->Arg(size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_LoadOneEndlessChunk", BM_LoadOneEndlessChunk)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
