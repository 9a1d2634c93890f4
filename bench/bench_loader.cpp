// The loader on sparse files of 1 GiB and 20 GiB of zero bytes, which hold
// no chunk end and are read to their end, with the PC powered on as in the
// program, so that the Ctrl-Break check runs before every host read. Beside
// each time: the stretches of reading between checks (how long a Ctrl-Break
// waits: median, 99.9th percentile, longest), and `cat` reading the same
// file to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "bench/scratch.h"
#include "platform/dos/dos.h"
#include "platform/dos/state.h"
#include "platform/headless/headless.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "viewer/loader.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t GIB = std::int64_t{1} << 30;

struct Scratch : bench::ScratchFolder {
    Scratch() : ScratchFolder("loader-") {}
    std::string sparse(std::int64_t size) {
        std::string name = std::string("Z").append(std::to_string(size / GIB)).append("G.ANS");
        int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!ftruncate(fd, static_cast<off_t>(size));
            close(fd);
        }
        return name;
    }
};

// The PC's own check, with the time between calls measured around it.
void (*pc_check)() = nullptr;
Clock::time_point last_check;
std::vector<Clock::duration> gaps;
void timed_check() {
    auto now = Clock::now();
    gaps.push_back(now - last_check);
    last_check = now;
    pc_check();
}
double gap_ms(double fraction) {
    std::sort(gaps.begin(), gaps.end());
    auto at = static_cast<std::size_t>(fraction * static_cast<double>(gaps.size() - 1));
    return std::chrono::duration<double, std::milli>(gaps[at]).count();
}

void BM_LoadSparseToItsEnd(benchmark::State& state) {
    static Scratch scratch;
    std::string name = scratch.sparse(state.range(0));
    static headless::HeadlessDisplay display(nullptr);
    dos::reset();
    dos::start_in_host_directory();
    platform::pc::machine::power_on(&display);
    platform::pc::console::reset();
    ansi::canvas::canvas_init();
    pc_check = dos::state.read_hook;
    dos::set_read_hook(&timed_check);
    gaps.clear();
    for (auto _ : state) {
        last_check = Clock::now();
        viewer::loader::load_picture(name);
    }
    if (ansi::canvas::state.highest_row == 0) state.SkipWithError("nothing drawn");
    state.SetBytesProcessed(state.iterations() * state.range(0));
    if (!gaps.empty()) {
        state.counters["gap_median_ms"] = gap_ms(0.5);
        state.counters["gap_p999_ms"] = gap_ms(0.999);
        state.counters["longest_gap_ms"] = gap_ms(1.0);
    }
    dos::set_read_hook(nullptr);

    // The peer: cat reading the same file.
    auto started = Clock::now();
    std::string command = "cat '" + (scratch.dir / name).string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    state.counters["cat_s"] = std::chrono::duration<double>(Clock::now() - started).count();
}
BENCHMARK(BM_LoadSparseToItsEnd)->Arg(GIB)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSparseToItsEnd)->Arg(20 * GIB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
