#include "viewer/playback.h"

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/dialect.h"
#include "ansi/music.h"
#include "platform/dos/dos.h"
#include "platform/dos/sauce.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/notes.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "services/session.h"
#include "services/video_modes.h"
#include "viewer/scroller.h"

namespace viewer::playback {

PlaybackState state;

void reset() { state = PlaybackState{}; }

namespace {

namespace machine = platform::pc::machine;
namespace keyboard = platform::pc::keyboard;
namespace sauce = platform::dos::sauce;

constexpr std::int64_t NS_PER_BYTE_AT_1_BPS = std::int64_t{BITS_PER_BYTE} * 1'000'000'000;
constexpr std::uint8_t KEY_ESC = platform::pc::keys::KEY_ESC.ascii;
constexpr std::uint8_t KEY_ENTER = platform::pc::keys::KEY_ENTER.ascii;
constexpr std::uint8_t KEY_SPACE = platform::pc::keys::KEY_SPACE.ascii;
// The rows the seed's canvas holds: the screen's top stays where they are whole.

// When the file's first `offset` bytes had all arrived, at the rate now.
std::int64_t arrival_ns(std::uint64_t offset) {
    if (state.bps == 0 || offset <= state.mark_offset) return state.mark_ns;
    std::uint64_t bytes = offset - state.mark_offset;
    // Split so that no product passes 64 bits, however long the file.
    auto whole = static_cast<std::int64_t>(bytes / state.bps) * NS_PER_BYTE_AT_1_BPS;
    auto part = static_cast<std::int64_t>(bytes % state.bps) * NS_PER_BYTE_AT_1_BPS / state.bps;
    return state.mark_ns + whole + part;
}

// The bytes after those drawn arrive from `t_ns` on.
void mark_at(std::int64_t t_ns) {
    state.mark_ns = t_ns;
    state.mark_offset = state.offset;
}

// The end of the frame on the screen at `t_ns`: what arrives before it is
// drawn in time for it.
std::int64_t frame_end_ns(std::int64_t t_ns) { return (t_ns / machine::FRAME_NS + 1) * machine::FRAME_NS; }

void skip() {
    state.skipped = true;
    ansi::music::state.muted = true;
    platform::pc::notes::stop();
}

// One frame of the playback: the screen where the cursor is, then the keys.
void frame_step() {
    std::int32_t cursor_row = ansi::canvas::state.cursor_y > 0 ? ansi::canvas::state.cursor_y - 1 : 0;
    if (cursor_row >= state.top_row + state.screen_rows) state.top_row = cursor_row - state.screen_rows + 1;
    if (cursor_row < state.top_row) state.top_row = cursor_row;
    // No lower than the picture's store holds (the seed's canvas: 204 rows).
    auto rows = static_cast<std::int32_t>(services::picture::state.row_limit);
    if (state.top_row > rows - state.screen_rows) state.top_row = rows - state.screen_rows;
    if (state.top_row < 0) state.top_row = 0;
    scroller::set_scroll_position(state.top_row * scroller::SCAN_LINES_PER_ROW);
    while (keyboard::key_pressed()) {
        std::uint8_t key = keyboard::read_key();
        if (key == 0) {
            (void)keyboard::read_key();  // an extended key's scan code: no key of the playback
            continue;
        }
        if (key == KEY_ESC) {
            state.left = true;
            return;
        }
        if (key == KEY_ENTER || key == KEY_SPACE) {
            skip();
            return;
        }
    }
}

}  // namespace

bool choose(std::string_view name) {
    auto& session = services::session::state;
    bool requested = session.playback_requested != 0;
    session.playback_requested = 0;
    reset();

    bool ansimation = false;
    std::uint16_t height = 0;
    sauce::Found found;
    if (sauce::find(name, found) && found.record.data_type == sauce::DATA_TYPE_CHARACTER &&
        found.record.file_type == SAUCE_FILE_TYPE_ANSIMATION) {
        ansimation = true;
        height = sauce::tinfo(found.record, 2);
    }
    (void)platform::dos::take_pending_error();

    std::uint32_t bps = session.playback_bps;
    if (bps == 0 && (ansimation || requested)) bps = DEFAULT_BPS;
    if (bps == 0) return false;

    state.active = true;
    state.bps = bps;
    state.screen_rows = platform::pc::video::state.rows;
    if (ansimation && height > 0) {
        state.screen_rows = static_cast<std::uint8_t>(height < MAX_SCREEN_ROWS ? height : MAX_SCREEN_ROWS);
        if (state.screen_rows > platform::pc::video::SCREEN_ROWS &&
            platform::pc::video::state.rows == platform::pc::video::SCREEN_ROWS) {
            services::video_modes::set_fifty_line_mode();
            services::video_modes::hide_cursor();
            state.fifty_lines = true;
        }
    }
    mark_at(machine::elapsed_ns());
    return true;
}

bool feed(const ansi::parser::Chunk& chunk, std::uint64_t first, std::uint64_t last) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        std::uint64_t at = first + i + 1 < last ? first + i + 1 : last;
        if (!arrive(at)) return false;
        ansi::dialect::parse_byte(static_cast<std::uint8_t>(chunk[i]));
        state.offset = at;
    }
    return true;
}

bool arrive(std::uint64_t offset) {
    if (state.left) return false;
    if (state.skipped) return true;
    auto& commands = ansi::commands::state;
    if (commands.line_speed_changed) {
        // The speed sequence: the bytes after it come at its rate.
        commands.line_speed_changed = false;
        std::int64_t arrived = arrival_ns(state.offset);
        std::int64_t now = machine::elapsed_ns();
        mark_at(arrived > now ? arrived : now);
        state.bps = commands.line_bps;
    }
    if (state.bps == 0) {
        mark_at(machine::elapsed_ns());
        return true;
    }
    // Held up longer than a frame (foreground music, the bell's beep): the
    // line waited meanwhile, and the bytes come on from now.
    std::int64_t now = machine::elapsed_ns();
    if (now > arrival_ns(state.offset) + machine::FRAME_NS) mark_at(now);
    std::int64_t due = arrival_ns(offset);
    while (due > frame_end_ns(machine::elapsed_ns())) {
        frame_step();
        if (state.left) return false;
        if (state.skipped) return true;
    }
    return true;
}

bool finish() {
    bool left = state.left;
    ansi::music::state.muted = false;
    if (left && state.fifty_lines) services::video_modes::set_text_mode_3();
    state.active = false;
    return left;
}

}  // namespace viewer::playback
