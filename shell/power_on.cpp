#include "shell/power_on.h"

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "browser/file_list.h"
#include "platform/dos/dos.h"
#include "platform/pc/machine.h"
#include "shell/session.h"
#include "viewer/loader.h"
#include "viewer/scroller.h"

namespace shell {

void power_on(platform::display::Display* display) {
    // The system's parts and the DOS services first: the front end may feed
    // the PC (keys at time 0) as soon as the PC's own power-on tells it.
    session::reset();
    ansi::canvas::reset();
    ansi::parser::reset();
    ansi::commands::reset();
    viewer::loader::reset();
    viewer::scroller::reset();
    browser::file_list::reset();
    platform::dos::reset();
    platform::machine::power_on(display);
}

}  // namespace shell
