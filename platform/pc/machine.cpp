#include "platform/pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/pc/chargen.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/notes.h"
#include "platform/pc/speaker.h"
#include "platform/pc/video.h"

namespace platform::pc::machine {

MachineState state;

// Before each host read of a file: the front end hands over what was typed
// and shows the frames that have ended, and a Ctrl-Break ends the program,
// as DOS checks for it during its services with BREAK=ON. So a picture of
// gigabytes can be left while it is read.
void during_file_read() {
    if (state.display != nullptr) {
        state.display->wait(state.epoch_ns + elapsed_ns(), false);
        sync();
    }
    keyboard::check_break();
}

void reset() { state = MachineState{}; }

void power_on(display::Display* display) {
    reset();
    video::reset();
    keyboard::reset();
    speaker::reset();
    notes::reset();
    console::reset();
    state.display = display;
    if (display == nullptr) return;
    state.epoch_ns = display->now_ns();
    display->powered_on(state.epoch_ns);
}

std::int64_t elapsed_ns() {
    if (state.display == nullptr) return 0;
    return state.display->now_ns() - state.epoch_ns;
}

std::int64_t interval_at(std::int64_t t_ns) {
    std::int64_t frame = t_ns / FRAME_NS;
    std::int64_t within = t_ns - frame * FRAME_NS;
    return frame * 2 + (within >= FRAME_NS - RETRACE_NS ? 1 : 0);
}

std::int64_t interval_start_ns(std::int64_t interval) {
    std::int64_t frame = interval / 2;
    if (interval % 2 == 0) return frame * FRAME_NS;
    return (frame + 1) * FRAME_NS - RETRACE_NS;
}

namespace {

static_assert(chargen::GLYPH_BYTES == display::GLYPH_BYTES, "a frame's glyph slots are the font RAM's");

// Present every frame whose retrace ended at or before `limit_ns`.
void latch_until(std::int64_t limit_ns) {
    if (state.display == nullptr || limit_ns < 0) return;
    auto ended = static_cast<std::uint64_t>(limit_ns / FRAME_NS);
    while (state.frames_latched < ended) {
        // The notes due before this frame's end sound before it is shown.
        notes::advance(display::frame_end_after_power_on_ns(state.frames_latched));
        display::Frame frame;
        frame.number = state.frames_latched;
        frame.text_memory = video::state.text_memory;
        frame.start_address = video::start_address();
        frame.preset_row_scan = video::preset_row_scan();
        frame.row_pitch = video::row_pitch();
        frame.panning = video::panning_dots();
        frame.char_width = static_cast<std::uint8_t>(video::char_width());
        frame.rows = video::state.rows;
        frame.char_height = static_cast<std::uint8_t>(video::char_height());
        frame.cursor_visible = video::cursor_visible();
        frame.cursor_column = video::state.cursor_column;
        frame.cursor_row = video::state.cursor_row;
        frame.cursor_start = video::state.cursor_start;
        frame.cursor_end = video::state.cursor_end;
        frame.blink_enabled = video::blink_enabled();
        frame.font[0] = chargen::map_glyphs(chargen::map_for_bit3_clear());
        frame.font[1] = chargen::map_glyphs(chargen::map_for_bit3_set());
        frame.font_generation = chargen::state.generation;
        frame.colours = video::text_colours();
        // The VGA blinks at a 32-frame period: 16 frames on, 16 off.
        frame.blink_visible = (frame.number / 16) % 2 == 0;
        frame.latest = state.frames_latched + 1 == ended;
        ++state.frames_latched;
        state.display->present(frame);
    }
    notes::advance(limit_ns);
}

// Sleep on the host until `t_ns` without latching frames on the way.
void sleep_quietly_until(std::int64_t t_ns) {
    while (elapsed_ns() < t_ns) state.display->wait(state.epoch_ns + t_ns, false);
}

}  // namespace

void sync() { latch_until(elapsed_ns()); }

void sleep_until(std::int64_t t_ns) {
    if (state.display == nullptr) return;
    for (;;) {
        sync();
        if (elapsed_ns() >= t_ns) return;
        // A note of background music that starts or stops meanwhile is woken for.
        std::int64_t until = notes::pending() && notes::next_change_ns() < t_ns ? notes::next_change_ns() : t_ns;
        state.display->wait(state.epoch_ns + until, false);
    }
}

void wait_for_input() {
    if (state.display == nullptr) exit_program(124);
    if (notes::pending()) {
        // Background music plays on while the program waits for a key:
        // wake for its next note, or at the next frame's end to see keys.
        std::int64_t until = (elapsed_ns() / FRAME_NS + 1) * FRAME_NS;
        if (notes::next_change_ns() < until) until = notes::next_change_ns();
        state.display->wait(state.epoch_ns + until, false);
        sync();
        return;
    }
    state.display->wait(display::FOREVER_NS, true);
    sync();
}

void note_activity(bool idle_key_poll) {
    bool twice = idle_key_poll && state.last_poll_was_idle_key;
    state.last_poll_was_idle_key = idle_key_poll;
    if (!twice || state.display == nullptr) return;
    // Nothing can change before the next edge of the retrace signal or a
    // key: sleep until then. A host that wakes late must not make the program
    // miss a retrace it was about to wait for, so the edge slept to holds for
    // the next retrace poll, as a poll's own sleep does.
    std::int64_t next = interval_at(elapsed_ns()) + 1;
    state.display->wait(state.epoch_ns + interval_start_ns(next), false);
    state.held_interval = next;
    latch_until(std::min(elapsed_ns(), interval_start_ns(next)));
}

bool poll_retrace() {
    note_activity(false);
    if (state.display == nullptr) return false;
    std::int64_t interval = interval_at(elapsed_ns());
    if (state.held_interval > state.last_poll_interval && interval > state.held_interval)
        interval = state.held_interval;
    state.held_interval = -1;
    if (interval < state.last_poll_interval) interval = state.last_poll_interval;
    if (interval == state.last_poll_interval) {
        // The program polls again with nothing changed: sleep to the next
        // edge of the retrace signal instead of spinning. If the host wakes
        // us late, the retrace is stretched: the frame it ends is latched at
        // the next poll, with the registers the program set meanwhile.
        ++interval;
        sleep_quietly_until(interval_start_ns(interval));
    }
    state.last_poll_interval = interval;
    latch_until(interval_start_ns(interval));
    return interval % 2 == 1;
}

void exit_program(int code) {
    if (state.display != nullptr) {
        state.display->event(display::Event::EXIT, static_cast<unsigned>(code));
        state.display->shutdown(code);
    }
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace platform::pc::machine
