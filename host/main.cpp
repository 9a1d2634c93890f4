// b800's entry on the host: the platform options, the front end, the drives
// and the arguments; then the emulated PC powers on and runs the system.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/options.h"
#include "host/output_file.h"
#include "host/sound.h"
#include "platform/dos/dos.h"
#include "platform/headless/headless.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "shell/power_on.h"
#ifndef B800_CORE_ONLY
#include "host/render.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/terminal.h"
#endif
#include "services/picture.h"
#include "services/session.h"
#ifdef B800_WINDOW
#include "platform/window/entry.h"
#include "platform/window/window.h"
#endif
#include "shell/shell.h"

#ifndef B800_VERSION
#define B800_VERSION "0"
#endif

namespace {

// Standard output as the coreutils treat it: a write that fails (a full
// disk, /dev/full, a closed pipe) is one line and exit code 1, never silence.
int print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "b800: cannot write to standard output: %s\n", host::output_file::reason(errno).c_str());
    return 1;
}

int fail(const std::string& message) {
    std::string line = host::options::escape_controls(message);
    std::fprintf(stderr, "b800: %s\n", line.c_str());
    return 2;
}

// A trace cut off (a full disk, /dev/full) ends the run: its record would
// be a lie.
void trace_not_written(int error_number) {
    std::fprintf(stderr, "b800: cannot write the trace: %s\n", host::output_file::reason(error_number).c_str());
    std::_Exit(1);
}

// The drives, the arguments and the start directory, as DOS has them when
// the program starts. False, with a message for the first, when a drive, the
// argument or the working directory cannot be used; the rest is set up all
// the same.
bool set_up_dos(const host::options::Options& opts, std::string& error) {
    bool all = true;
    for (const auto& drive : opts.drives) {
        if (!platform::dos::map_drive(drive.letter, drive.host_path) && all) {
            error = std::string("cannot use '") + drive.host_path + "' as drive " + drive.letter + ":";
            all = false;
        }
    }
    // A path the host cannot take would be cut, and another one used.
    if (!opts.arguments.empty() && opts.arguments[0].size() >= PATH_MAX && all) {
        error = "the argument is longer than the host allows (" + std::to_string(opts.arguments[0].size()) +
                " bytes, at most " + std::to_string(PATH_MAX - 1) + ")";
        all = false;
    }
    platform::dos::set_arguments(opts.arguments);
    if (!platform::dos::start_in_host_directory() && all) {
        error = "cannot use the working directory (its path is too long for the host, or it is gone)";
        all = false;
    }
    return all;
}

// What the emulated PC runs with: the options, kept for the thread it may run on.
const host::options::Options* run_options = nullptr;

// The emulated PC, from power-on to the program's exit.
[[noreturn]] void run_system(platform::pc::display::Display* display) {
    std::string error;
    // Power-on clears the DOS services too: the set-up checked before is
    // made again (a drive removed in between is left out, as one that
    // vanished later).
    shell::power_on(display);
    (void)set_up_dos(*run_options, error);
    // As a utility run before the program would: the blink bit stays clear
    // across every mode set of the run, and every picture is shown so.
    if (run_options->ice) platform::pc::video::set_blink_enabled(false);
    auto& session = services::session::state;
    if (run_options->ice) session.blink_choice = services::session::BLINK_OFF;
    if (run_options->blink) session.blink_choice = services::session::BLINK_ON;
    // The character width likewise, for the browser and every picture.
    if (run_options->char_width != 0) {
        platform::pc::video::set_char_width(run_options->char_width);
        session.char_width_choice = static_cast<std::uint8_t>(run_options->char_width);
    }
    services::picture::set_seed_canvas(run_options->seed_canvas);
    session.playback_bps = run_options->baud;
    shell::run_shell();
}

#ifdef B800_WINDOW
constexpr bool WINDOW_BUILT = true;
bool desktop_available() { return platform::window::desktop_available(); }

// The window module, beside the program: loaded only when a window is
// asked for, so that the terminal and headless displays never map SDL.
struct WindowModule {
    decltype(&b800_window_open) open = nullptr;
    decltype(&b800_window_run) run = nullptr;
    decltype(&b800_sound_open) sound_open = nullptr;
    decltype(&b800_sound_tone) sound_tone = nullptr;
    decltype(&b800_sound_close) sound_close = nullptr;
};

}  // namespace

// The window module's libraries keep a D-Bus buffer by design, to the end of
// the process; the leak checker (sanitizer builds) looks for these in the
// program itself, not in a module loaded later.
// NOLINTNEXTLINE(readability-identifier-naming): the leak checker looks for this name
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
// NOLINTNEXTLINE(readability-identifier-naming): and this one
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

bool load_window_module(WindowModule& module, std::string& error) {
    std::string path = "/proc/self/exe";
    char exe[4096];
    ssize_t n = readlink(path.c_str(), exe, sizeof exe - 1);
    if (n <= 0) {
        error = "cannot find the program's own folder for the window module";
        return false;
    }
    std::string dir(exe, static_cast<std::size_t>(n));
    dir.resize(dir.rfind('/') + 1);
    // Beside the program in its build folder; installed, in PREFIX/lib/b800.
    std::string installed = dir + B800_INSTALLED_MODULE_DIR + "/";
    std::string file = access((dir + B800_WINDOW_MODULE).c_str(), F_OK) == 0 ? dir + B800_WINDOW_MODULE
                                                                             : installed + B800_WINDOW_MODULE;
    if (access(file.c_str(), F_OK) != 0) {
        error = std::string("cannot load the window display (no ") + B800_WINDOW_MODULE + " beside the program or in " +
                installed + ")";
        return false;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        module.open = reinterpret_cast<decltype(&b800_window_open)>(dlsym(handle, "b800_window_open"));
        module.run = reinterpret_cast<decltype(&b800_window_run)>(dlsym(handle, "b800_window_run"));
        module.sound_open = reinterpret_cast<decltype(&b800_sound_open)>(dlsym(handle, "b800_sound_open"));
        module.sound_tone = reinterpret_cast<decltype(&b800_sound_tone)>(dlsym(handle, "b800_sound_tone"));
        module.sound_close = reinterpret_cast<decltype(&b800_sound_close)>(dlsym(handle, "b800_sound_close"));
    }
    if (module.open == nullptr || module.run == nullptr || module.sound_open == nullptr ||
        module.sound_tone == nullptr || module.sound_close == nullptr) {
        const char* why = dlerror();
        error = std::string("cannot load the window display (") + (why != nullptr ? why : "no entry points") + ")";
        return false;
    }
    return true;
}

// --sound: the speaker through the window module's audio, where the host
// has a device; without one the terminal's bell stays.
std::unique_ptr<platform::pc::display::Display> with_sound(std::unique_ptr<platform::pc::display::Display> display) {
    WindowModule module;
    std::string error;
    if (!load_window_module(module, error)) return display;
    void* sound = module.sound_open();
    if (sound == nullptr) return display;
    return host::sound::with_speaker(std::move(display), {sound, module.sound_tone, module.sound_close});
}
#else
constexpr bool WINDOW_BUILT = false;
bool desktop_available() { return false; }
// (Unused in the WebAssembly core, which has no terminal to sound beside.)
[[maybe_unused]] std::unique_ptr<platform::pc::display::Display> with_sound(
    std::unique_ptr<platform::pc::display::Display> display) {
    return display;
}
#endif

// The WebAssembly core that runs under node has the headless display only.
#ifdef B800_CORE_ONLY
constexpr bool TERMINAL_BUILT = false;
bool terminal_available() { return false; }
#else
constexpr bool TERMINAL_BUILT = true;
bool terminal_available() { return platform::terminal::is_terminal(); }
#endif

}  // namespace

int main(int argc, char** argv) {
    using host::options::DisplayKind;
    // The pack readers convert member times to local time, which without TZ
    // has the C library read the zone file again for every member: named
    // once for the run, before anything else runs.
    setenv("TZ", ":/etc/localtime", 0);
    host::options::Options opts;
    std::string error;
    if (!host::options::parse(argc, argv, opts, error)) return fail(error);
    if (opts.help) return print(host::options::usage());
    if (opts.version) return print(std::string("b800 ") + B800_VERSION + "\n");

    if (!opts.render.empty()) {
        error = host::options::conflict(opts, host::options::RENDER);
        if (!error.empty()) return fail(error);
#ifdef B800_CORE_ONLY
        return fail("this build has no PNG export");
#else
        if (!set_up_dos(opts, error)) return fail(error);
        host::render::RenderOptions render;
        render.output = opts.render;
        render.char_width = opts.char_width;
        render.char_height = opts.char_height;
        render.scale = opts.scale;
        render.ice = opts.ice;
        render.blink = opts.blink;
        render.seed_canvas = opts.seed_canvas;
        render.baud = opts.baud;
        return host::render::render_pictures(render, opts.arguments);
#endif
    }

    DisplayKind kind = opts.display;
    if (kind == DisplayKind::DEFAULT) {
        // On a terminal, the terminal; started from a desktop without one
        // (a file manager), the window.
        if (TERMINAL_BUILT && terminal_available())
            kind = DisplayKind::TERMINAL;
        else if (desktop_available())
            kind = DisplayKind::WINDOW;
        else
            return fail("standard input and output are not a terminal (try --display=headless)");
    }
    if (kind == DisplayKind::TERMINAL && !TERMINAL_BUILT) return fail("this build has no terminal display");
    if (kind == DisplayKind::WINDOW && !WINDOW_BUILT)
        return fail("this build has no window display (SDL2 was not found when it was built)");
    static constexpr host::options::Run RUNS[] = {host::options::TERMINAL, host::options::TERMINAL,
                                                  host::options::WINDOW, host::options::HEADLESS};
    error = host::options::conflict(opts, RUNS[static_cast<int>(kind)]);
    if (!error.empty()) return fail(error);

    // Checked before the display takes the terminal, so that a bad drive is
    // a message on a shell that is still intact.
    if (!set_up_dos(opts, error)) return fail(error);

    std::unique_ptr<platform::pc::display::Display> display;
    if (kind == DisplayKind::HEADLESS) {
        // Standard output or error, by any name, is written through as it
        // is: opened again by name, a pipe would be written at an offset by
        // the web build's runtime (which fails), and a socket not at all.
        std::FILE* trace = nullptr;
        int named = opts.trace.empty() ? -1 : host::output_file::descriptor_named(opts.trace);
        if (named == 1) {
            trace = stdout;
        } else if (named == 2) {
            trace = stderr;
        } else if (!opts.trace.empty()) {
            trace = std::fopen(opts.trace.c_str(), "w");
            if (trace == nullptr) return fail("cannot write the trace file '" + opts.trace + "'");
        }
        auto headless = std::make_unique<platform::headless::HeadlessDisplay>(trace, trace_not_written);
        if (!headless->load_script(opts.keys, error)) return fail(error);
        display = std::move(headless);
    } else if (kind == DisplayKind::WINDOW) {
#ifdef B800_WINDOW
        platform::window::Settings settings;
        settings.char_width = opts.char_width;  // 0: as each frame says
        settings.four_by_three = opts.four_by_three;
        settings.calls = platform::window::program::of_this_program();
        WindowModule module;
        if (!load_window_module(module, error)) return fail(error);
        display.reset(module.open(&settings, &error));
        if (!display) return fail(error);
        run_options = &opts;
        // The window keeps this thread; the PC runs beside it.
        module.run(display.release(), run_system);
#endif
    } else {
#ifndef B800_CORE_ONLY
        using host::options::PixelsKind;
        using platform::terminal::pixels::Pixels;
        static constexpr Pixels PIXELS[] = {Pixels::AUTO, Pixels::KITTY, Pixels::SIXEL, Pixels::OFF};
        platform::terminal::pixels::request(PIXELS[static_cast<int>(opts.pixels)]);
        display = platform::terminal::open_terminal(error);
        if (!display) return fail(error);
        if (opts.sound) display = with_sound(std::move(display));
#endif
    }

    // The display lives until the process ends inside the system.
    run_options = &opts;
    run_system(display.release());
}
