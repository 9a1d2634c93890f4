// --sound: the PC speaker through the host's audio while the PC is shown in
// a terminal, which has no speaker of its own, only a bell.
#pragma once

#include <memory>

#include "platform/pc/display.h"

namespace host::sound {

// The speaker as the window module plays it (SDL audio, no window).
struct Speaker {
    void* handle = nullptr;
    void (*tone)(void* handle, unsigned hz) = nullptr;  // 0: silence
    void (*close)(void* handle) = nullptr;
};

// `display` with the speaker beside it: every call passes through, and the
// tones sound on `speaker` too. The bell's tone then no longer rings the
// terminal's bell: the speaker sounds it.
std::unique_ptr<platform::pc::display::Display> with_speaker(std::unique_ptr<platform::pc::display::Display> display,
                                                             Speaker speaker);

}  // namespace host::sound
