// The whole machine at power-on: the PC, the DOS services and every part of
// the system back to their first state, with `display` as the front end.
// Tests, benchmarks and fuzz targets start each case with this one call;
// the program makes it once, before the DOS set-up and the shell.
#pragma once

#include "platform/pc/display.h"

namespace shell {

// A null display leaves the PC without a front end (time stands still).
void power_on(platform::pc::display::Display* display);

// The same with the DOS services left as they are (drives, arguments,
// current directory, the packs' indexes): what each picture of a PNG export
// starts from, after the program's DOS set-up.
void power_on_keeping_dos(platform::pc::display::Display* display);

}  // namespace shell
