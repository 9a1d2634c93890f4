#include "shell/shell.h"

#include "ansi/canvas.h"
#include "browser/file_list.h"
#include "browser/screen.h"
#include "platform/ascii.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "services/session.h"
#include "services/video_modes.h"
#include "viewer/scroller.h"

namespace shell {

namespace dos = platform::dos;
using services::session::state;

namespace {

// The command-line step: one file is shown at once and the program ends;
// anything else sets the current directory and the mask for the browser.
void command_line_step() {
    if (dos::argument_count() == 0) return;
    dos::PathText arg;
    dos::argument_text(1, arg);

    dos::search_first(arg, dos::ATTR_READ_ONLY);
    if (dos::search_status() == 0) {
        dos::NameText found = dos::search_result().name;
        dos::search_next();
        if (dos::search_status() == dos::ERROR_NO_MORE_FILES) {
            // Exactly one file. A path is kept whole; a pattern is replaced by
            // the name it matched, in the pattern's directory, so that it opens.
            if (dos::names::has_wildcards(arg)) {
                dos::PathText directory;
                Bounded<8> name;
                Bounded<4> extension;
                dos::split_path(arg, directory, name, extension);
                state.selected_name = directory;
                state.selected_name.append(found);
            } else {
                state.selected_name = arg;
            }
            viewer::scroller::view_picture();
            restore_on_exit();
            platform::pc::machine::exit_program(0);
        }
    }

    dos::PathText directory;
    Bounded<8> name;
    Bounded<4> extension;
    dos::split_path(arg, directory, name, extension);
    if (name.empty()) name.assign("*");
    if (extension.empty()) extension.assign(".*");
    state.file_mask.assign(name);
    state.file_mask.append(extension);
    // A failure stays pending: the list build falls back to the start directory.
    if (!directory.empty()) dos::set_current_directory(directory);
}

}  // namespace

bool drive_present(char letter) {
    letter = platform::ascii::to_upper(letter);
    auto drive = static_cast<std::uint8_t>(letter - 64);
    return dos::drive_capacity(drive) > 0;
}

void initialise_shell() {
    dos::get_current_directory(state.start_directory);
    services::video_modes::clear_canvas();
    state.file_mask.assign("*.ans");
    state.saved_video_mode = platform::pc::video::get_video_mode();
    // Cursor off: only the off bit of CH counts; CL stays what it was.
    platform::pc::video::set_cursor_shape(0x20, platform::pc::video::state.cursor_end);

    // The highest letter present, so that a drive mapped past a missing
    // letter (E: without D:) is listed too; a missing letter below it is
    // listed and refused when chosen, as a drive without a disk would be.
    state.last_drive_letter = 'B';
    for (char letter = 'C'; letter <= 'Z'; ++letter)
        if (drive_present(letter)) state.last_drive_letter = letter;

    browser::file_list::state.selected_index = 0;
    browser::file_list::state.top_index = 0;
    command_line_step();
}

void restore_on_exit() {
    platform::pc::video::set_video_mode(state.saved_video_mode);
    dos::set_current_directory(state.start_directory);
    platform::pc::video::set_cursor_shape(0x07, 0x08);
}

void run_shell() {
    platform::pc::console::start();
    state.start_attribute = platform::pc::console::state.text_attribute;
    ansi::canvas::canvas_init();
    services::video_modes::hide_cursor();
    state.fifty_line_requested = 0;
    initialise_shell();
    browser::file_list::build_file_list();
    for (;;) {
        // A picture's last colour would be the whole browser's background
        // (a grey one hides the selection bar): the start-up colour instead.
        platform::pc::console::state.text_attribute = state.start_attribute;
        platform::pc::console::clear_screen();
        browser::screen::run_browser();
        if (state.selected_name == services::session::QUIT_MARKER) break;
        services::video_modes::clear_canvas();
        viewer::scroller::view_picture();
    }
    restore_on_exit();
    services::video_modes::show_cursor();
    platform::pc::machine::exit_program(0);
}

}  // namespace shell
