#include "platform/window/x11.h"

#include <SDL2/SDL_syswm.h>
#include <unistd.h>

#include <atomic>

namespace platform::window_x11 {

namespace {

struct WatchState {
    ::Window window = 0;
    std::atomic<bool> gone{false};
    XErrorHandler previous = nullptr;
};
WatchState watch_state;

int on_x_error(Display* display, XErrorEvent* error) {
    // An error about the window means it was destroyed while SDL or the GL
    // driver below it was drawing in it, and they cannot be trusted to go
    // on (the driver may draw into buffers sized from a failed request):
    // the program ends at once, with the exit code closing the window gives.
    if (watch_state.window != 0 && (error->resourceid == watch_state.window || watch_state.gone)) _exit(255);
    return watch_state.previous != nullptr ? watch_state.previous(display, error) : 0;
}

}  // namespace

void watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    watch_state.window = info.info.x11.window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XErrorHandler previous = XSetErrorHandler(on_x_error);
    if (previous != on_x_error) watch_state.previous = previous;
}

bool destroyed(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || watch_state.window == 0) return false;
    const SDL_SysWMmsg* message = event.syswm.msg;
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = message->msg.x11.event;
    if (x.type != DestroyNotify || x.xdestroywindow.window != watch_state.window) return false;
    watch_state.gone = true;
    return true;
}

bool gone() { return watch_state.gone; }

}  // namespace platform::window_x11
