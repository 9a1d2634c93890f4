// The two calls through which the program reaches the window module it loads.
#pragma once

#include <string>

#include "platform/pc/display.h"
#include "platform/window/window.h"

extern "C" {
// open_window: nullptr and a one-line `error` when there is no window.
platform::pc::display::Display* b800_window_open(const platform::window::Settings* settings, std::string* error);
// run: serves the window on this thread, the system on its own; never returns.
[[noreturn]] void b800_window_run(platform::pc::display::Display* window,
                                  void (*system)(platform::pc::display::Display* display));
// sound_open: the speaker through SDL audio, without a window; nullptr when
// the host has no audio device. sound_tone sounds `hz` (0: silence).
void* b800_sound_open();
void b800_sound_tone(void* sound, unsigned hz);
void b800_sound_close(void* sound);
}

// The file name of the module, beside the program.
constexpr const char* B800_WINDOW_MODULE = "b800-window.so";
