// The window display's keys: SDL's key events as the host keys of the
// shared key table (platform/pc/keys), so that the window types what the
// terminal types. No SDL state: a pure mapping, tested without a display.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include "platform/pc/keys.h"

namespace platform::window::keys {

// A key-down event (first press or repeat): the host key it is, or NONE
// for keys that come as text (printable characters typed without Ctrl or
// Alt arrive as text input instead) and keys the PC has no use for.
pc::keys::HostPress press_for_key(const SDL_Keysym& key);

// A text-input event: the printable ASCII character typed, when it is one
// and no Ctrl or Alt is held (those came as key-down events). `modifiers`
// is SDL's modifier state at the time.
pc::keys::HostPress press_for_text(const char* text, Uint16 modifiers);

}  // namespace platform::window::keys
