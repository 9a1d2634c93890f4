// The terminal display, b800's front end on a text terminal: the emulated
// VGA screen drawn on the terminal's alternate screen in the VGA's colours,
// keys decoded into the PC keyboard's codes, the speaker as the bell, and
// the terminal given back as it was on every way out.
#pragma once

#include <memory>
#include <string>

#include "platform/pc/display.h"

namespace platform::terminal {

// Standard input and standard output are both terminals.
bool is_terminal();

// Opens the terminal on standard input/output: alternate screen, raw mode,
// hidden cursor, and handlers that restore the terminal on every way out.
// Returns nullptr and sets `error` (one line) when that cannot be done.
std::unique_ptr<pc::display::Display> open_terminal(std::string& error);

}  // namespace platform::terminal
