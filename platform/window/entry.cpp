// The window display as a module that the program loads only when a window
// is asked for, so that a run in a terminal or headless never maps SDL and
// the desktop's libraries it brings. What it calls in the program (the
// keyboard, the key table, the rasteriser) comes in the
// settings' calls; it links nothing of the program.
#include "platform/window/entry.h"

#include "platform/window/audio.h"
#include "platform/window/window.h"

extern "C" {

platform::pc::display::Display* b800_window_open(const platform::window::Settings* settings, std::string* error) {
    return platform::window::open_window(*settings, *error).release();
}

void b800_window_run(platform::pc::display::Display* window, void (*system)(platform::pc::display::Display* display)) {
    platform::window::run(std::unique_ptr<platform::pc::display::Display>(window), system);
}

void* b800_sound_open() {
    auto* speaker = new platform::window::audio::Speaker;
    if (speaker->open()) return speaker;
    delete speaker;
    return nullptr;
}

void b800_sound_tone(void* sound, unsigned hz) { static_cast<platform::window::audio::Speaker*>(sound)->set_tone(hz); }

void b800_sound_close(void* sound) { delete static_cast<platform::window::audio::Speaker*>(sound); }
}
