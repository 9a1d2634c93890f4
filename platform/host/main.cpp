// b800's entry on the host: the platform options, the front end, the drives
// and the arguments; then the emulated PC powers on and runs the system.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/headless/headless.h"
#include "platform/host/options.h"
#include "platform/host/render.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "platform/terminal/terminal.h"
#ifdef B800_WINDOW
#include "platform/window/window.h"
#endif
#include "shell/shell.h"

#ifndef B800_VERSION
#define B800_VERSION "0"
#endif

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "b800: %s\n", message.c_str());
    return 2;
}

bool ice_requested = false;

// The emulated PC, from power-on to the program's exit.
[[noreturn]] void run_system(platform::display::Display* display) {
    platform::machine::power_on(display);
    // As a utility run before the program would: the blink bit stays clear
    // across every mode set of the run.
    if (ice_requested) platform::video::set_blink_enabled(false);
    shell::run_shell();
}

#ifdef B800_WINDOW
constexpr bool WINDOW_BUILT = true;
bool desktop_available() { return platform::window::desktop_available(); }
#else
constexpr bool WINDOW_BUILT = false;
bool desktop_available() { return false; }
#endif

}  // namespace

int main(int argc, char** argv) {
    using platform::options::DisplayKind;
    platform::options::Options opts;
    std::string error;
    if (!platform::options::parse(argc, argv, opts, error)) return fail(error);
    if (opts.help) {
        std::fputs(platform::options::USAGE, stdout);
        return 0;
    }
    if (opts.version) {
        std::printf("b800 %s\n", B800_VERSION);
        return 0;
    }

    if (!opts.render.empty()) {
        for (const auto& drive : opts.drives) {
            if (!platform::dos::map_drive(drive.letter, drive.host_path))
                return fail(std::string("cannot use '") + drive.host_path + "' as drive " + drive.letter + ":");
        }
        platform::dos::start_in_host_directory();
        platform::render::RenderOptions render;
        render.output = opts.render;
        render.char_width = opts.char_width;
        render.char_height = opts.char_height;
        render.scale = opts.scale;
        render.ice = opts.ice;
        render.blink = opts.blink;
        return platform::render::render_pictures(render, opts.arguments);
    }

    DisplayKind kind = opts.display;
    if (kind == DisplayKind::DEFAULT) {
        // On a terminal, the terminal; started from a desktop without one
        // (a file manager), the window.
        if (platform::terminal::is_terminal())
            kind = DisplayKind::TERMINAL;
        else if (desktop_available())
            kind = DisplayKind::WINDOW;
        else
            return fail("standard input and output are not a terminal (try --display=headless)");
    }
    if (kind == DisplayKind::WINDOW && !WINDOW_BUILT)
        return fail("this build has no window display (SDL2 was not found when it was built)");
    if (kind != DisplayKind::HEADLESS && (opts.has_keys || !opts.trace.empty()))
        return fail("--keys and --trace go with --display=headless");

    for (const auto& drive : opts.drives) {
        if (!platform::dos::map_drive(drive.letter, drive.host_path))
            return fail(std::string("cannot use '") + drive.host_path + "' as drive " + drive.letter + ":");
    }
    platform::dos::set_arguments(opts.arguments);
    platform::dos::start_in_host_directory();

    std::unique_ptr<platform::display::Display> display;
    if (kind == DisplayKind::HEADLESS) {
        std::FILE* trace = nullptr;
        if (opts.trace == "-") {
            trace = stdout;
        } else if (!opts.trace.empty()) {
            trace = std::fopen(opts.trace.c_str(), "w");
            if (trace == nullptr) return fail("cannot write the trace file '" + opts.trace + "'");
        }
        auto headless = std::make_unique<platform::headless::HeadlessDisplay>(trace);
        if (!headless->load_script(opts.keys, error)) return fail(error);
        display = std::move(headless);
    } else if (kind == DisplayKind::WINDOW) {
#ifdef B800_WINDOW
        platform::window::Settings settings;
        settings.char_width = opts.char_width == 8 ? 8 : 9;
        settings.four_by_three = opts.four_by_three;
        display = platform::window::open_window(settings, error);
        if (!display) return fail(error);
        ice_requested = opts.ice;
        // The window keeps this thread; the PC runs beside it.
        platform::window::run(std::move(display), run_system);
#endif
    } else {
        display = platform::terminal::open_terminal(error);
        if (!display) return fail(error);
    }

    // The display lives until the process ends inside the system.
    ice_requested = opts.ice;
    run_system(display.release());
}
