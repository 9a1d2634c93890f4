// What the terminal display learns about the terminal it runs on, from the
// environment and terminfo: how many colours it shows, and the strings that
// enter and leave full-screen use (alternate screen, hidden cursor).
#pragma once

#include <string>

#include "platform/terminal/render.h"

namespace platform::terminal::caps {

struct Capabilities {
    render::ColourDepth depth = render::ColourDepth::ANSI16;
    bool can_scroll = false;            // DECSTBM, SU and SD in their ECMA-48 forms
    bool clears_in_background = false;  // bce
    bool has_bell = true;               // BEL rings it
    std::string enter;                  // alternate screen, cursor hidden
    std::string leave;                  // colours reset, cursor shown, normal screen back
};

// The colour depth for `colorterm` (the COLORTERM variable, may be null),
// terminfo's RGB or Tc flag, and its colour count (8 or more).
render::ColourDepth choose_depth(const char* colorterm, bool rgb_flag, int colours);

// Reads terminfo for `term` (may be null) with output on `fd`. An unknown
// terminal type is taken as an xterm-like one; false with a one-line `error`
// when the terminal is known and cannot do what the renderer's sequences
// do, in their ECMA-48 forms: place its cursor, clear, show colours.
bool read_capabilities(const char* term, int fd, Capabilities& caps, std::string& error);

}  // namespace platform::terminal::caps
