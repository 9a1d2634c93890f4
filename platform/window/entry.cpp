// The window display as a module that the program loads only when a window
// is asked for, so that a run in a terminal or headless never maps SDL and
// the desktop's libraries it brings. The module takes the PC, the rasteriser
// and the shared tables from the program itself.
#include "platform/window/entry.h"

#include "platform/window/window.h"

extern "C" {

platform::pc::display::Display* b800_window_open(const platform::window::Settings* settings, std::string* error) {
    return platform::window::open_window(*settings, *error).release();
}

void b800_window_run(platform::pc::display::Display* window, void (*system)(platform::pc::display::Display* display)) {
    platform::window::run(std::unique_ptr<platform::pc::display::Display>(window), system);
}
}
