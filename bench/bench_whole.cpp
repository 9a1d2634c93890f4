// The whole picture: a 5,000-row, 160-column ANSI picture (SAUCE width 160)
// against one the seed's canvas holds (204 rows of 80). Its load time, the
// program's peak memory showing it, a frame's cost at the top and at row
// 4,000 (the scroller's step with the text display's render of the frame),
// and the bytes a terminal receives per scan-line step over a long scroll,
// in text cells and with kitty's tall image. Run on demand:
//   cmake -B build-bench -DB800_BENCH=ON && cmake --build build-bench --target bench_whole
//   build-bench/bench_whole
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/display.h"
#include "platform/pc/video.h"
#include "platform/raster/raster.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/render.h"
#include "services/picture.h"
#include "services/video_modes.h"
#include "shell/power_on.h"
#include "viewer/loader.h"
#include "viewer/scroller.h"
#include "viewer/text_window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace render = platform::terminal::render;
namespace kitty = platform::terminal::kitty;
namespace display = platform::pc::display;

// An ANSI picture of `rows` rows of `columns` cells, like most art: runs of
// shaded blocks and letters in changing colours, each row written whole (no
// line ends: the width wraps it), with a SAUCE record of that width.
std::string ansi_picture(int rows, int columns) {
    std::string out;
    std::uint32_t seed = 800;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const char* shades[] = {"\xB0", "\xB1", "\xB2", "\xDB", "\xDC", "\xDF", " "};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (next() % 6 == 0)
                out += "\x1b[" + std::to_string(30 + next() % 8) + ";" + std::to_string(40 + next() % 8) + "m";
            if (next() % 9 == 0)
                out += static_cast<char>('a' + next() % 26);
            else
                out += shades[next() % 7];
        }
    out += '\x1a';
    std::string record(128, '\0');
    record.replace(0, 7, "SAUCE00");
    record[94] = 1;  // character
    record[95] = 1;  // ANSI
    record[96] = static_cast<char>(columns & 0xFF);
    record[97] = static_cast<char>(columns >> 8);
    record[98] = static_cast<char>(rows & 0xFF);
    record[99] = static_cast<char>(rows >> 8);
    return out + record;
}

// The two pictures, written once to a scratch directory.
struct Pictures {
    fs::path dir = fs::temp_directory_path() / ("b800-bench-whole-" + std::to_string(getpid()));
    Pictures() {
        fs::create_directories(dir);
        std::ofstream(dir / "WHOLE.ANS", std::ios::binary) << ansi_picture(5000, 160);
        std::ofstream(dir / "SEED.ANS", std::ios::binary) << ansi_picture(204, 80);
    }
    ~Pictures() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};
const Pictures& pictures() {
    static const Pictures p;
    return p;
}

// A display on a virtual clock that renders every frame as the terminal's
// text display would, or as kitty's tall image, and counts the bytes.
class Counting : public display::Display {
public:
    enum Front { NONE, TEXT, KITTY };
    explicit Counting(Front front) : front_(front) { kitty_.set_window({100, 25, 9, 18}); }  // 900 x 450: scale 1
    std::int64_t now_ns() override { return now_ns_; }
    void wait(std::int64_t deadline_ns, bool) override {
        if (deadline_ns != display::FOREVER_NS && deadline_ns > now_ns_) now_ns_ = deadline_ns;
    }
    void present(const display::Frame& frame) override {
        out_.clear();
        if (front_ == TEXT) render::render(frame, target_, screen_, out_);
        if (front_ == KITTY) kitty_.present(frame, platform::raster::Style{0}, out_);
        bytes += out_.size();
        ++frames;
    }
    void event(display::Event, unsigned) override {}
    void shutdown(int) override {}
    std::uint64_t bytes = 0;
    std::uint64_t frames = 0;

private:
    Front front_;
    std::int64_t now_ns_ = 0;
    render::Target target_{100, 30, render::ColourDepth::TRUECOLOR, true, true};
    render::Screen screen_;
    kitty::Presenter kitty_;
    std::string out_;
};

// Power-on with `display`, and the picture loaded as the viewer loads it.
void load(display::Display* shown, const char* name, bool seed_canvas) {
    auto home = fs::current_path();
    fs::current_path(pictures().dir);
    shell::power_on(shown);
    services::video_modes::hide_cursor();  // as the viewer does first
    services::picture::set_seed_canvas(seed_canvas);
    platform::dos::start_in_host_directory();
    viewer::loader::load_picture(name);
    fs::current_path(home);
}

void BM_LoadWhole5000x160(benchmark::State& bench) {
    for (auto _ : bench) load(nullptr, "WHOLE.ANS", false);
    bench.counters["rows"] = services::picture::state.rows;
    bench.counters["columns"] = services::picture::state.width;
}

void BM_LoadSeed204x80(benchmark::State& bench) {
    for (auto _ : bench) load(nullptr, "SEED.ANS", true);
    bench.counters["rows"] = services::picture::state.rows;
}

// The peak resident memory of the program showing `name` (preview stopped
// at once, one step, Esc), as GNU time measures it: a small process of its
// own, since a child keeps the peak of the process it was forked from.
double peak_kib(const std::string& name, bool seed_canvas) {
    fs::path measured = pictures().dir / "peak.txt";
    std::vector<std::string> args = {
        "/usr/bin/time",   "-q", "-f", "%M", "-o", measured.string(), B800_BINARY, "--display=headless",
        "--keys=x +2 Esc", name};
    if (seed_canvas) args.insert(args.end() - 1, "--canvas=204");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto home = fs::current_path();
    fs::current_path(pictures().dir);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    fs::current_path(home);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double kib = -1;
    std::ifstream(measured) >> kib;
    return kib;
}

void BM_PeakMemory(benchmark::State& bench) {
    double whole = 0, seed = 0;
    for (auto _ : bench) {
        whole = peak_kib("WHOLE.ANS", false);
        seed = peak_kib("SEED.ANS", true);
    }
    bench.counters["whole_5000x160_KiB"] = whole;
    bench.counters["seed_204x80_KiB"] = seed;
}

// One frame at scan line `position` and the next, alternately: the
// scroller's step (the registers, or a move of the window) and the text
// display's render of the frame it ends.
void frame_cost(benchmark::State& bench, std::int32_t position) {
    Counting shown(Counting::TEXT);
    load(&shown, "WHOLE.ANS", false);
    viewer::scroller::set_scroll_position(position);
    std::int32_t step = 0;
    for (auto _ : bench) viewer::scroller::set_scroll_position(position + (++step & 1));
    bench.counters["window_moves"] = viewer::text_window::state.moves;
}
void BM_FrameAtTheTop(benchmark::State& bench) { frame_cost(bench, 0); }
void BM_FrameAtRow4000(benchmark::State& bench) { frame_cost(bench, 4000 * 16); }

// Down a scan line a step from the top to the bottom of the picture: the
// bytes a terminal receives a step, the first screen's included.
void long_scroll(benchmark::State& bench, Counting::Front front, const char* name, bool seed_canvas) {
    for (auto _ : bench) {
        Counting shown(front);
        load(&shown, name, seed_canvas);
        std::uint64_t before = shown.frames;
        std::int32_t bottom = viewer::scroller::bottom_limit();
        for (std::int32_t p = 0; p <= bottom; ++p) viewer::scroller::set_scroll_position(p);
        std::uint64_t steps = shown.frames - before;
        bench.counters["bytes_per_step"] = static_cast<double>(shown.bytes) / static_cast<double>(steps);
        bench.counters["steps"] = static_cast<double>(steps);
        bench.counters["window_moves"] = viewer::text_window::state.moves;
    }
}
void BM_TextBytesPerStepWhole(benchmark::State& b) { long_scroll(b, Counting::TEXT, "WHOLE.ANS", false); }
void BM_TextBytesPerStepSeed(benchmark::State& b) { long_scroll(b, Counting::TEXT, "SEED.ANS", true); }
void BM_KittyBytesPerStepWhole(benchmark::State& b) { long_scroll(b, Counting::KITTY, "WHOLE.ANS", false); }
void BM_KittyBytesPerStepSeed(benchmark::State& b) { long_scroll(b, Counting::KITTY, "SEED.ANS", true); }

BENCHMARK(BM_LoadWhole5000x160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSeed204x80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAtTheTop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAtRow4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextBytesPerStepWhole)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextBytesPerStepSeed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KittyBytesPerStepWhole)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KittyBytesPerStepSeed)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
