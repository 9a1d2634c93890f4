// The page's program: the PC powered on with the page's display, in the
// folder of the session's pictures. The page calls it once for each set of
// pictures it is given (the page's script starts it again after the machine
// is switched off), so that every set starts on a machine just powered on.
//
// Arguments, as the page's script gives them: `--char-width=8` or 9,
// `--ice`, then the picture, folder or pack, as the host program takes it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/video.h"
#include "platform/raster/raster.h"
#include "platform/web/page.h"
#include "shell/power_on.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    platform::raster::Style style;
    bool ice = false;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--char-width=8")
            style.char_width = 8;
        else if (arg == "--ice")
            ice = true;
        else if (arg.substr(0, 2) != "--")
            arguments.emplace_back(arg);
    }
    // A display for each session (its dots may differ); the one before went
    // with its machine.
    static platform::web::page::PageDisplay* display = nullptr;
    delete display;
    display = new platform::web::page::PageDisplay(style);
    shell::power_on(display);
    platform::dos::set_arguments(arguments);
    platform::dos::start_in_host_directory();
    if (ice) platform::pc::video::set_blink_enabled(false);
    shell::run_shell();
}
