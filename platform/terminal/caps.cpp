#include "platform/terminal/caps.h"

#include <cstdlib>
#include <cstring>

// ncurses' headers define many short macros (columns, lines, clear...):
// they are kept to this file.
#include <curses.h>
#include <term.h>

namespace platform::terminal::caps {

namespace {

using render::ColourDepth;

// The common forms, for terminals terminfo does not know.
constexpr const char* ENTER_ALTERNATE = "\x1b[?1049h";
constexpr const char* LEAVE_ALTERNATE = "\x1b[?1049l";
constexpr const char* HIDE_CURSOR = "\x1b[?25l";
constexpr const char* SHOW_CURSOR = "\x1b[?25h";
constexpr const char* RESET_COLOURS = "\x1b[0m";
constexpr const char* SCROLL_WHOLE_SCREEN = "\x1b[r";

// A terminfo string without its padding markers ($<5>, $<2*/>).
std::string capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    std::string text;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        text += *p;
    }
    return text;
}

}  // namespace

ColourDepth choose_depth(const char* colorterm, bool rgb_flag, int colours) {
    if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ColourDepth::TRUECOLOR;
    if (rgb_flag) return ColourDepth::TRUECOLOR;
    if (colours >= 256) return ColourDepth::XTERM256;
    if (colours >= 16) return ColourDepth::ANSI16;
    return ColourDepth::ANSI8;
}

bool read_capabilities(const char* term, int fd, Capabilities& caps, std::string& error) {
    const char* colorterm = std::getenv("COLORTERM");
    int status = 0;
    if (term == nullptr || *term == '\0' || setupterm(term, fd, &status) != OK) {
        // Unknown to terminfo: what nearly every terminal today understands.
        bool many = term != nullptr && std::strstr(term, "256") != nullptr;
        caps.depth = choose_depth(colorterm, false, many ? 256 : 16);
        caps.enter = std::string(ENTER_ALTERNATE) + HIDE_CURSOR;
        caps.leave = std::string(SCROLL_WHOLE_SCREEN) + RESET_COLOURS + SHOW_CURSOR + LEAVE_ALTERNATE;
        caps.can_scroll = true;
        caps.clears_in_background = true;
        return true;
    }
    // The forms the renderer writes; a terminal with other forms for them
    // (or none) would take its bytes for something else.
    std::string cup = capability("cup");
    bool can_place = cup == "\x1b[%i%p1%d;%p2%dH";
    std::string clear_all = capability("clear");
    bool can_clear = capability("ed") == "\x1b[J";
    bool can_colour = capability("setaf").rfind("\x1b[", 0) == 0 && capability("setab").rfind("\x1b[", 0) == 0;
    bool can_forward = capability("cuf") == "\x1b[%p1%dC";
    caps.clears_in_background = tigetflag("bce") == 1;
    caps.has_bell = capability("bel") == "\x07";
    bool rgb = tigetflag("RGB") == 1 || tigetflag("Tc") == 1 || tigetnum("RGB") > 0;
    int colours = tigetnum("colors");
    std::string smcup = capability("smcup");
    std::string rmcup = capability("rmcup");
    std::string civis = capability("civis");
    std::string cnorm = capability("cnorm");
    // The renderer writes these forms itself; other forms mean no scrolling.
    caps.can_scroll = capability("csr") == "\x1b[%i%p1%d;%p2%dr" && capability("indn") == "\x1b[%p1%dS" &&
                      capability("rin") == "\x1b[%p1%dT";
    del_curterm(cur_term);
    std::string named = std::string("the terminal (TERM=") + term + ")";
    if (!can_place || !can_clear || !can_forward) {
        error = named + " cannot place its cursor as ECMA-48 terminals do";
        return false;
    }
    if (colours < 8 || !can_colour) {
        error = named + " shows no colours";
        return false;
    }
    caps.depth = choose_depth(colorterm, rgb, colours);
    caps.enter = smcup + civis;
    // Plain SGR 0 rather than sgr0, which may also switch character sets.
    caps.leave = std::string(caps.can_scroll ? SCROLL_WHOLE_SCREEN : "") + RESET_COLOURS + cnorm;
    // Without an alternate screen, at least leave no picture behind.
    caps.leave += rmcup.empty() ? clear_all : rmcup;
    return true;
}

}  // namespace platform::terminal::caps
