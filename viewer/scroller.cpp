#include "viewer/scroller.h"

#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/pc/notes.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "services/session.h"
#include "services/video_modes.h"
#include "viewer/loader.h"
#include "viewer/playback.h"
#include "viewer/text_window.h"

namespace viewer::scroller {

ScrollState state;

void reset() { state = ScrollState{}; }

namespace {

namespace keyboard = platform::pc::keyboard;
namespace video_modes = services::video_modes;

// ASCII codes, then the scan codes that follow a 0.
using platform::pc::keys::SCAN_DOWN;
using platform::pc::keys::SCAN_END;
using platform::pc::keys::SCAN_F1;
using platform::pc::keys::SCAN_HOME;
using platform::pc::keys::SCAN_LEFT;
using platform::pc::keys::SCAN_PGDN;
using platform::pc::keys::SCAN_PGUP;
using platform::pc::keys::SCAN_RIGHT;
using platform::pc::keys::SCAN_UP;
constexpr std::uint8_t KEY_ESC = platform::pc::keys::KEY_ESC.ascii;
constexpr std::uint8_t KEY_ENTER = platform::pc::keys::KEY_ENTER.ascii;
constexpr std::uint8_t KEY_SPACE = platform::pc::keys::KEY_SPACE.ascii;

// Impulses in scan lines (dots, sideways) per step.
constexpr int ARROW_IMPULSE = 3;
constexpr int PAGE_IMPULSE = 16;
constexpr int PAGE_IMPULSE_NEAR_END = 6;
constexpr int PGUP_THRESHOLD_ROWS = 10;  // rows below the top
constexpr int PGDN_MARGIN_ROWS = 30;     // 5 rows above the bottom limit
constexpr std::uint8_t FRICTION_STEPS = 3;
// The preset row scan takes p mod 16, 0 to 15; a picture row is one of its steps.
static_assert(SCAN_LINES_PER_ROW == 16);

// Scan lines a row of the position: 16, or the height of the picture's own font.
int row_lines() { return static_cast<int>(text_window::state.row_lines); }

// The picture's height as the store holds it: a picture drawn past the
// store's last row scrolls as one of that many rows (204 on the seed's
// canvas), so that its bottom shows rows that hold cells.
int picture_rows() { return static_cast<int>(services::picture::state.rows); }

// Held keys saturate instead of wrapping round to the other direction.
void add(std::int8_t& velocity, int delta) {
    int v = velocity + delta;
    if (v > INT8_MAX) v = INT8_MAX;
    if (v < INT8_MIN) v = INT8_MIN;
    velocity = static_cast<std::int8_t>(v);
}

// Sweeps rows 0..L and back, one per frame; a waiting key stops it where it
// is, and is left for the caller to read.
void preview(int last_row) {
    for (int r = 0; r <= last_row; ++r) {
        if (keyboard::key_pressed()) {
            state.position = r * row_lines();
            return;
        }
        set_scroll_position(r * row_lines());
    }
    for (int r = last_row; r >= 0; --r) {
        if (!keyboard::key_pressed()) set_scroll_position(r * row_lines());
        if (keyboard::key_pressed()) {
            state.position = r * row_lines();
            return;
        }
    }
}

void take_key() {
    state.scan_code = 0;
    if (!keyboard::key_pressed()) return;
    state.last_key = keyboard::read_key();
    if (state.last_key == 0) state.scan_code = keyboard::read_key();
}

void apply_key() {
    if (state.last_key == KEY_ESC) video_modes::set_text_mode_3();
    if (state.last_key == KEY_ENTER || state.last_key == KEY_SPACE) {
        state.velocity = 0;
        state.x_velocity = 0;
    }
    switch (state.scan_code) {
    case SCAN_HOME:
        state.velocity = 0;
        state.position = 0;
        break;
    case SCAN_END:
        state.velocity = 0;
        state.position = bottom_limit();
        break;
    case SCAN_F1:  // asks for 50 lines for the pictures opened later
        services::session::state.fifty_line_requested = 1;
        break;
    case SCAN_UP: add(state.velocity, -ARROW_IMPULSE); break;
    case SCAN_PGUP:
        add(state.velocity,
            state.position > PGUP_THRESHOLD_ROWS * row_lines() ? -PAGE_IMPULSE : -PAGE_IMPULSE_NEAR_END);
        break;
    case SCAN_DOWN: add(state.velocity, ARROW_IMPULSE); break;
    case SCAN_PGDN: {
        // Signed: negative for pictures of 26 to 29 rows, so only the small impulse.
        int threshold = (picture_rows() - PGDN_MARGIN_ROWS) * row_lines();
        add(state.velocity, state.position < threshold ? PAGE_IMPULSE : PAGE_IMPULSE_NEAR_END);
        break;
    }
    case SCAN_LEFT: add(state.x_velocity, -ARROW_IMPULSE); break;
    case SCAN_RIGHT: add(state.x_velocity, ARROW_IMPULSE); break;
    default: break;
    }
}

// Friction takes one from each velocity every third step.
void slow_down(std::int8_t& velocity) {
    if (velocity > 0) --velocity;
    if (velocity < 0) ++velocity;
}

// Each end stops the position and throws the velocity back at half strength.
void bounce(std::int32_t& position, std::int8_t& velocity, std::int32_t limit) {
    if (position > limit) {
        position = limit;
        velocity = static_cast<std::int8_t>(-(velocity / 2));
    }
    if (position < 0) {
        position = 0;
        velocity = static_cast<std::int8_t>(-(velocity / 2));
    }
}

}  // namespace

std::int32_t bottom_limit() { return (picture_rows() - state.screen_rows) * row_lines(); }

std::int32_t right_limit() {
    int columns = services::picture::state.width - SCREEN_COLUMNS;
    return columns > 0 ? columns * platform::pc::video::char_width() : 0;
}

void set_scroll_position(std::int32_t p) { text_window::show(p, state.x_position); }

bool scroll_step() {
    set_scroll_position(state.position);
    take_key();
    apply_key();
    state.position += state.velocity;
    state.x_position += state.x_velocity;
    if (++state.friction_count == FRICTION_STEPS) {
        state.friction_count = 0;
        slow_down(state.velocity);
        slow_down(state.x_velocity);
    }
    bounce(state.position, state.velocity, bottom_limit());
    bounce(state.x_position, state.x_velocity, right_limit());
    return state.last_key != KEY_ESC;  // the position of this step is never shown
}

void scroll_picture() {
    reset();
    // A picture's own font (IBM EGA, IBM VGA50, an XBin's) gives the screen
    // its rows and scan lines a row; not so on the 50-line display of F1,
    // which keeps the first b800's arithmetic.
    if (services::session::state.fifty_line_requested == 0) {
        state.screen_rows = platform::pc::video::state.rows;
        text_window::state.row_lines = static_cast<std::uint8_t>(platform::pc::video::char_height());
    }
    if (picture_rows() > state.screen_rows) preview(picture_rows() - state.screen_rows);

    // The key that stopped the preview, or one typed while loading; of an
    // extended key only its 0.
    state.last_key = keyboard::key_pressed() ? keyboard::read_key() : 0;

    if (picture_rows() <= state.screen_rows && right_limit() == 0) {
        // The still view: every byte read counts, only Esc leaves.
        text_window::look_again();
        do {
            state.last_key = keyboard::read_key();
        } while (state.last_key != KEY_ESC);
    } else {
        state.friction_count = 0;
        while (scroll_step()) {}
    }

    if (keyboard::key_pressed()) (void)keyboard::read_key();
    text_window::finish();
    video_modes::hide_cursor();
}

void view_picture() {
    video_modes::hide_cursor();
    playback::choose(services::session::state.selected_name);
    loader::load_picture(services::session::state.selected_name);
    if (playback::finish()) {
        // Esc during the playback: the picture is left as it stands.
        set_scroll_position(0);
        services::video_modes::hide_cursor();
    } else {
        scroll_picture();
    }
    platform::pc::notes::stop();  // background music ends with its picture
}

}  // namespace viewer::scroller
