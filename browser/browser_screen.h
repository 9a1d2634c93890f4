// The browser screen: the banner, the seven-row window onto the list, and
// its keys. Returns with the session's selected_name set.
#pragma once

namespace browser::screen {

void run_browser();

}  // namespace browser::screen
