// The page's keys: a browser's key events, by the names the DOM gives them
// (KeyboardEvent.key), as the host keys of the shared key table, so that the
// page types what the window and the terminal type. A pure mapping, tested
// without a browser.
#pragma once

#include <string_view>

#include "platform/pc/keys.h"

namespace platform::web::keys {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// A key-down event (first press or repeat): the host key it is, or NONE for
// keys the PC has no use for. `key` is the event's key value: one printable
// character as typed ("a", "A", " "), or a name ("Escape", "ArrowUp", "F1").
pc::keys::HostPress press_for_key(std::string_view key, const Modifiers& modifiers);

}  // namespace platform::web::keys
