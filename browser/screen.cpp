#include "browser/screen.h"

#include <cstring>
#include <string_view>

#include "browser/file_list.h"
#include "browser/sauce_probe.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/pc/video.h"
#include "services/session.h"
#include "services/video_modes.h"

namespace browser::screen {

namespace console = platform::pc::console;
namespace dos = platform::dos;
using file_list::FileEntry;

const std::uint8_t BANNER_IMAGE[BANNER_BYTES] = {
#include "banner_image.inc"
};

namespace {

using platform::pc::keys::SCAN_DOWN;
using platform::pc::keys::SCAN_END;
using platform::pc::keys::SCAN_HOME;
using platform::pc::keys::SCAN_PGDN;
using platform::pc::keys::SCAN_PGUP;
using platform::pc::keys::SCAN_UP;
constexpr std::uint8_t KEY_ESC = platform::pc::keys::KEY_ESC.ascii;
constexpr std::uint8_t KEY_ENTER = platform::pc::keys::KEY_ENTER.ascii;
constexpr std::uint8_t KEY_PLAY = 'P';
constexpr std::uint8_t KEY_PLAY_LOWER = 'p';

// Row positions (0-based here) of the fields of a window row.
constexpr std::size_t KIND_FIELD = 16;  // "DIR", "Drive" or the title
constexpr std::size_t AUTHOR_FIELD = 53;
// The title, two blanks, the author and one blank fill the row to its end;
// the window lies below the banner, on the screen, in both directions.
static_assert(KIND_FIELD + sauce_probe::SAUCE_TITLE_BYTES + 2 == AUTHOR_FIELD);
static_assert(AUTHOR_FIELD + sauce_probe::SAUCE_AUTHOR_BYTES + 1 == ROW_TEXT);
static_assert(BANNER_ROWS < WINDOW_FIRST_ROW && WINDOW_FIRST_ROW + WINDOW_ROWS - 1 < platform::pc::video::SCREEN_ROWS);
static_assert(WINDOW_COLUMN - 1 + ROW_TEXT <= platform::pc::video::COLUMNS);

void place(char* row, std::size_t at, std::string_view text) { std::memcpy(row + at, text.data(), text.size()); }

void compose_row(const FileEntry& entry, char* row) {
    place(row, 0, entry.name);
    switch (entry.kind) {
    case file_list::KIND_DIRECTORY: place(row, KIND_FIELD, "DIR"); break;
    case file_list::KIND_DRIVE: place(row, KIND_FIELD, "Drive"); break;
    case file_list::KIND_SAUCE_FILE:
        place(row, KIND_FIELD, sauce_probe::sauce_title(entry));
        place(row, AUTHOR_FIELD, sauce_probe::sauce_author(entry));
        break;
    default:  // a plain file shows its name only
        break;
    }
}

void clamp_window() {
    auto& list = file_list::state;
    if (list.top_index < 0) list.top_index = 0;
    list.bottom_index = static_cast<std::int16_t>(list.top_index + WINDOW_ROWS - 1);
    if (list.entry_count - 1 < list.bottom_index) list.bottom_index = static_cast<std::int16_t>(list.entry_count - 1);
    if (list.selected_index < list.top_index) list.selected_index = list.top_index;
    if (list.selected_index > list.bottom_index) list.selected_index = list.bottom_index;
}

// Seven rows from the top index; rows past the last entry are blank. Each
// entry is probed as it is drawn, so one pass opens at most seven files.
void draw_window() {
    auto& list = file_list::state;
    console::set_background(0);
    for (int k = 0; k < WINDOW_ROWS; ++k) {
        int i = list.top_index + k;
        char row[ROW_TEXT];
        std::memset(row, ' ', sizeof row);
        if (i <= list.bottom_index) {
            FileEntry& entry = list.entries[i];
            sauce_probe::probe_sauce(entry);
            compose_row(entry, row);
        }
        console::position_cursor(WINDOW_COLUMN, WINDOW_FIRST_ROW + k);
        if (i == list.selected_index) {
            console::set_foreground(0);
            console::set_background(15);  // keeps the low three bits: 70h
        } else {
            console::set_foreground(8);
            console::set_background(0);
        }
        // As glyphs: a title's control bytes are part of the text, and must
        // neither move the cursor nor sound the bell.
        console::write_glyphs(std::string_view(row, sizeof row));
    }
}

// Enter on a directory or a drive: change to it, or back to the start
// directory when that fails, and list what is current then.
void enter_directory(const FileEntry& entry) {
    auto& list = file_list::state;
    dos::set_current_directory(entry.name);
    if (dos::take_pending_error() != dos::ERROR_NONE) {
        // Unchecked: a failure stays pending for the build's own fall-back.
        dos::set_current_directory(services::session::state.start_directory);
    }
    file_list::build_file_list();
    list.top_index = 0;
    list.selected_index = 0;
}

}  // namespace

void run_browser() {
    auto& list = file_list::state;
    auto& session = services::session::state;
    std::memcpy(platform::pc::video::text_memory(), BANNER_IMAGE, BANNER_BYTES);
    console::set_background(0);

    bool done = false;
    while (!done) {
        clamp_window();
        draw_window();

        std::uint8_t character = platform::pc::keyboard::read_key();
        std::uint8_t code = character == 0 ? platform::pc::keyboard::read_key() : 0;

        if (character == KEY_ESC) {
            done = true;
            session.selected_name.assign(services::session::QUIT_MARKER);
        }

        int step = 0;
        switch (code) {
        case SCAN_UP: step = -1; break;
        case SCAN_PGUP: step = -WINDOW_ROWS; break;
        case SCAN_DOWN: step = 1; break;
        case SCAN_PGDN: step = WINDOW_ROWS; break;
        default: break;
        }
        int selected = list.selected_index + step;
        if (selected < 0) selected = 0;
        if (selected > list.entry_count - 1) selected = list.entry_count - 1;
        list.selected_index = static_cast<std::int16_t>(selected);

        // The window follows once the selection has left it, by the same step.
        if (list.top_index > list.selected_index) list.top_index = static_cast<std::int16_t>(list.top_index + step);
        if (list.bottom_index < list.selected_index) list.top_index = static_cast<std::int16_t>(list.top_index + step);

        if (code == SCAN_HOME) {
            list.top_index = 0;
            list.selected_index = 0;
        }
        if (code == SCAN_END) {
            // The next pass's clamps make these max(0, count - 7) and count - 1.
            list.top_index = static_cast<std::int16_t>(list.entry_count - WINDOW_ROWS);
            list.selected_index = list.entry_count;
        }

        // P opens a picture as Enter does, played as it would arrive over a modem.
        bool play = character == KEY_PLAY || character == KEY_PLAY_LOWER;
        if ((character == KEY_ENTER || play) && list.selected_index >= 0 && list.selected_index < list.entry_count) {
            const FileEntry& entry = list.entries[list.selected_index];
            if (entry.kind == file_list::KIND_DIRECTORY || entry.kind == file_list::KIND_DRIVE) {
                if (!play) enter_directory(entry);
            } else if (entry.kind == file_list::KIND_SAUCE_FILE || entry.kind == file_list::KIND_PLAIN_FILE) {
                done = true;
                session.playback_requested = play ? 1 : 0;
                if (session.fifty_line_requested != 0) services::video_modes::set_fifty_line_mode();
                session.selected_name.assign(entry.name);
            }
        }
    }
}

}  // namespace browser::screen
