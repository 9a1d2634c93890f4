// On X11, a window can be destroyed under the program by another client
// (xdotool windowclose, for one) instead of being closed through the window
// manager. Xlib's default answer to the errors that follow is to end the
// process with exit code 1; b800 takes it as the window being closed, which
// ends the program with Ctrl-Break's exit code, 255: through the PC when the
// destruction is seen first, at once when an error about it comes first.
#pragma once

#include <SDL2/SDL.h>

namespace platform::window_x11 {

// Starts watching `window` when SDL shows it through X11: its destruction
// comes as a system event, and an X error about it ends the process (255).
// Called again after anything that may make SDL replace the X window.
void watch(SDL_Window* window);

// `event` (a system event) tells that the watched window was destroyed.
bool destroyed(const SDL_Event& event);

// The watched window is gone: nothing may draw in it any more.
bool gone();

}  // namespace platform::window_x11
