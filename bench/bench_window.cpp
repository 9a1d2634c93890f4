// The window display's CPU time per presented frame while a picture
// scrolls three scan lines a frame (budget: one 70 Hz frame, 14 ms; aim:
// under 0.5 ms), on a virtual X server started here, in the window sizes
// of a 720 x 400 screen at scales 1 and 2. The whole process's CPU time
// counts (a GL renderer draws on threads of its own); the X server's does
// not. Also the part that is the window's own work (rasterise, convert the
// changed lines, upload) and a frame that changes nothing. Run on demand:
//   build-bench/bench_window
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_picture.h"
#include "platform/raster/raster.h"
#include "platform/window/presenter.h"

namespace {

namespace presenter = platform::window::presenter;
const std::uint8_t* picture() {
    static const bench::Picture made(bench::Colours::NO_BLINK, true);
    return made.memory;
}

pid_t xvfb_pid = -1;

void stop_server() {
    if (xvfb_pid > 0) kill(xvfb_pid, SIGTERM);
}

// A virtual X server for the run, unless the benchmark was given a desktop.
bool have_desktop() {
    static int state = 0;  // 0 not tried, 1 ready, 2 failed
    if (state != 0) return state == 1;
    state = 2;
    int fds[2];
    if (pipe(fds) != 0) return false;
    xvfb_pid = fork();
    if (xvfb_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    std::atexit(stop_server);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    state = 1;
    return true;
}

struct Window {
    SDL_Window* window = nullptr;
    presenter::Presenter shown;
    explicit Window(int scale) {
        window = SDL_CreateWindow("b800 bench", 0, 0, 720 * scale, 400 * scale, 0);
        std::string error;
        if (window == nullptr || !shown.open(window, platform::window::program::of_this_program(),
                                             platform::raster::Style{}, false, error)) {
            if (window != nullptr) SDL_DestroyWindow(window);
            window = nullptr;
        }
    }
    ~Window() {
        shown.close();
        if (window != nullptr) SDL_DestroyWindow(window);
    }
    std::string renderer_name() const {
        SDL_RendererInfo info{};
        if (shown.renderer() == nullptr || SDL_GetRendererInfo(shown.renderer(), &info) != 0) return "?";
        return info.name;
    }
};

platform::pc::display::Frame frame_at(int position) {
    platform::pc::display::Frame frame;
    frame.text_memory = picture();
    frame.start_address = static_cast<std::uint16_t>(position / 16 * 80);
    frame.preset_row_scan = static_cast<std::uint8_t>(position % 16);
    frame.cursor_visible = false;
    return frame;
}

void run(benchmark::State& state, bool present, int step) {
    if (!have_desktop()) {
        state.SkipWithError("no virtual X server (Xvfb)");
        return;
    }
    Window w(static_cast<int>(state.range(0)));
    if (w.window == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    int position = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        position = (position + step) % (179 * 16);
        platform::pc::display::Frame frame = frame_at(position);
        frame.number = frames++;
        bool changed = w.shown.update(frame);
        if (present && changed) w.shown.present();
        SDL_PumpEvents();
    }
    state.SetLabel(w.renderer_name());
    state.counters["lines_uploaded_per_frame"] = benchmark::Counter(
        static_cast<double>(w.shown.statistics().lines_uploaded), benchmark::Counter::kAvgIterations);
}

// Rasterise, convert, upload, draw the window and show it.
void BM_WindowScrollFrame(benchmark::State& state) { run(state, true, 3); }
// The window's own work only: rasterise, convert the changed lines, upload.
void BM_WindowScrollUpdate(benchmark::State& state) { run(state, false, 3); }
// A frame that shows what the last one showed: compared, and nothing drawn.
void BM_WindowUnchangedFrame(benchmark::State& state) { run(state, true, 0); }

BENCHMARK(BM_WindowScrollFrame)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowScrollUpdate)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowUnchangedFrame)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
