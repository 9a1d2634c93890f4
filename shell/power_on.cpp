#include "shell/power_on.h"

#include "ansi/avatar.h"
#include "ansi/canvas.h"
#include "ansi/colours.h"
#include "ansi/commands.h"
#include "ansi/dialect.h"
#include "ansi/music.h"
#include "ansi/parser.h"
#include "ansi/pcboard.h"
#include "browser/file_list.h"
#include "formats/artworx.h"
#include "formats/grid.h"
#include "formats/ice_draw.h"
#include "formats/input.h"
#include "formats/slots.h"
#include "formats/tundra.h"
#include "formats/xbin.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "services/picture.h"
#include "services/session.h"
#include "viewer/binary.h"
#include "viewer/loader.h"
#include "viewer/playback.h"
#include "viewer/scroller.h"
#include "viewer/text_window.h"

namespace shell {

namespace {

bool io_error_pending() { return platform::dos::pending_io_error() != 0; }

// The whole machine, the DOS services too unless `keeping_dos`.
void power_on_parts(platform::pc::display::Display* display, bool keeping_dos) {
    // The system's parts and the DOS services first: the front end may feed
    // the PC (keys at time 0) as soon as the PC's own power-on tells it.
    services::session::reset();
    services::picture::reset();
    ansi::canvas::reset();
    ansi::parser::reset();
    ansi::commands::reset();
    ansi::colours::reset();
    ansi::dialect::reset();
    ansi::pcboard::reset();
    ansi::avatar::reset();
    ansi::music::reset();
    viewer::loader::reset();
    viewer::binary::reset();
    formats::input::reset();
    formats::grid::reset();
    formats::slots::reset();
    formats::xbin::reset();
    formats::artworx::reset();
    formats::ice_draw::reset();
    formats::tundra::reset();
    viewer::scroller::reset();
    viewer::text_window::reset();
    viewer::playback::reset();
    browser::file_list::reset();
    if (!keeping_dos) platform::dos::reset();
    platform::pc::machine::power_on(display);
    // The PC knows nothing of DOS: the two meet here. A file read gives the
    // PC its turn (frames, keys, Ctrl-Break), and console text does nothing
    // while a DOS failure waits to be taken.
    platform::dos::set_read_hook(&platform::pc::machine::during_file_read);
    platform::pc::console::set_output_held(&io_error_pending);
}

}  // namespace

void power_on(platform::pc::display::Display* display) { power_on_parts(display, false); }

void power_on_keeping_dos(platform::pc::display::Display* display) { power_on_parts(display, true); }

}  // namespace shell
