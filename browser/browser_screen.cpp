#include "browser/browser_screen.h"

#include "platform/keyboard.h"
#include "shell/session.h"

namespace browser::screen {

// Placeholder until the browser lands: Esc quits.
void run_browser() {
    while (platform::keyboard::read_key() != 0x1B) {
    }
    shell::session::state.selected_name.assign(shell::session::QUIT_MARKER);
}

}  // namespace browser::screen
