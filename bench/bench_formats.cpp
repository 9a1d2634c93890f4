// Pictures of the binary formats and of 24-bit ANSI loaded as the viewer
// loads them, in the picture's store: a 5,000-row BinaryText of 160 columns,
// the same cells as a compressed XBin, a TundraDraw picture of 80 columns
// and 2,000 rows whose every cell names its colours, and an ANSI picture of
// 2,000 rows in 24-bit colours (drawn twice). Beside each: the bytes a
// second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/scratch.h"
#include "platform/dos/dos.h"
#include "platform/headless/headless.h"
#include "services/picture.h"
#include "shell/power_on.h"
#include "viewer/loader.h"

namespace {

namespace fs = std::filesystem;

struct Scratch : bench::ScratchFolder {
    Scratch() : ScratchFolder("formats-") {}
    std::size_t write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return bytes.size();
    }
};

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
            static_cast<char>(v & 0xFF)};
}

constexpr int WIDE_COLUMNS = 160;
constexpr int WIDE_ROWS = 5000;

// Block art: runs of one cell, a few cells long, in a handful of colours.
std::string cells() {
    std::minstd_rand random(7);
    std::string out;
    const char glyphs[] = {'\xDB', '\xB0', '\xB1', '\xB2', '\xDC', '\xDF', ' '};
    while (out.size() < std::size_t{WIDE_COLUMNS} * WIDE_ROWS * 2) {
        char glyph = glyphs[random() % 7];
        auto attribute = static_cast<char>(random() % 128);
        for (auto n = static_cast<unsigned>(random() % 12 + 1);
             n > 0 && out.size() < std::size_t{WIDE_COLUMNS} * WIDE_ROWS * 2; --n)
            out += std::string{glyph, attribute};
    }
    return out;
}

// The XBin compression of the cells: a run of one pair where it repeats,
// plain pairs between.
std::string compressed(const std::string& pairs) {
    std::string out;
    std::size_t n = pairs.size() / 2;
    for (std::size_t i = 0; i < n;) {
        std::size_t run = 1;
        while (i + run < n && run < 64 && pairs.compare(2 * (i + run), 2, pairs, 2 * i, 2) == 0) ++run;
        if (run > 1) {
            out += static_cast<char>(0xC0 | (run - 1));
            out += pairs.substr(2 * i, 2);
        } else {
            std::size_t plain = 1;
            while (i + plain < n && plain < 64 && pairs.compare(2 * (i + plain), 2, pairs, 2 * (i + plain - 1), 2) != 0)
                ++plain;
            out += static_cast<char>(plain - 1);
            out += pairs.substr(2 * i, 2 * plain);
            run = plain;
        }
        i += run;
    }
    return out;
}

std::string tundra() {
    std::minstd_rand random(11);
    std::string out("\x18TUNDRA24", 9);
    for (int cell = 0; cell < 80 * 2000; ++cell)
        out += "\x06\xDB" + be32(0xFF000000 | static_cast<std::uint32_t>(random() % 12) * 0x151515) +
               be32(static_cast<std::uint32_t>(random() % 12) * 0x0A1420);
    return out;
}

std::string true_colour_ansi() {
    std::minstd_rand random(13);
    std::string out;
    for (int row = 0; row < 2000; ++row) {
        for (int run = 0; run < 9; ++run) {  // 72 cells: the line end does not follow a wrap
            auto c = static_cast<unsigned>(random() % 14);
            out += "\x1b[1;" + std::to_string(c * 18) + ";" + std::to_string(255 - c * 18) + ";" +
                   std::to_string(c * 9) + "t" + std::string(8, '\xDB');
        }
        out += "\r\n";
    }
    return out;
}

void load(benchmark::State& state, const std::string& name, std::size_t bytes) {
    static platform::headless::HeadlessDisplay display(nullptr);
    shell::power_on(&display);
    platform::dos::start_in_host_directory();
    for (auto _ : state) viewer::loader::load_picture(name);
    if (services::picture::state.rows == 0) state.SkipWithError("nothing drawn");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["rows"] = services::picture::state.rows;
}

Scratch scratch;

void BM_BinaryText(benchmark::State& state) {
    static std::size_t bytes = scratch.write("WIDE.BIN", cells());
    load(state, "WIDE.BIN", bytes);
}
void BM_XbinCompressed(benchmark::State& state) {
    static std::size_t bytes = scratch.write("WIDE.XB", std::string("XBIN\x1A", 5) + le16(WIDE_COLUMNS) +
                                                            le16(WIDE_ROWS) + "\x10\x04" + compressed(cells()));
    load(state, "WIDE.XB", bytes);
}
void BM_TundraDraw(benchmark::State& state) {
    static std::size_t bytes = scratch.write("TALL.TND", tundra());
    load(state, "TALL.TND", bytes);
}
void BM_AnsiInTwentyFourBitColours(benchmark::State& state) {
    static std::size_t bytes = scratch.write("TRUE.ANS", true_colour_ansi());
    load(state, "TRUE.ANS", bytes);
}
BENCHMARK(BM_BinaryText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XbinCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TundraDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnsiInTwentyFourBitColours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
