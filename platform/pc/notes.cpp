#include "platform/pc/notes.h"

#include <cmath>

#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"

namespace platform::pc::notes {

NotesState state;

void reset() { state = NotesState{}; }

namespace {

bool key_waiting() { return keyboard::state.head != keyboard::state.tail || keyboard::state.held_scan_code; }

void quiet() {
    if (speaker::state.tone_hz != 0) speaker::silence();
}

// The head note begins at `t_ns`.
void start_head(std::int64_t t_ns) {
    const Note& note = state.queue[state.head];
    state.phase = SOUNDING;
    state.change_ns = t_ns + note.sound_ns;
    if (note.hz != 0)
        speaker::note(note.hz);
    else
        quiet();
}

// The end of the next frame after `t_ns`: waits step by frames, so that a key
// typed meanwhile is seen within one.
std::int64_t next_frame_end_ns(std::int64_t t_ns) { return (t_ns / machine::FRAME_NS + 1) * machine::FRAME_NS; }

// Sleeps towards the next change, at most a frame; a Ctrl-Break ends the
// program there, as the bell's delay does.
void sleep_a_while() {
    std::int64_t now = machine::elapsed_ns();
    std::int64_t until = next_frame_end_ns(now);
    if (state.change_ns < until) until = state.change_ns;
    machine::sleep_until(until);
    if (keyboard::state.break_pending) {
        stop();
        keyboard::check_break();
    }
}

}  // namespace

std::uint16_t hz_of_divisor(std::uint16_t divisor) {
    if (divisor == 0) return 0;
    return static_cast<std::uint16_t>(std::lround(TIMER_HZ / divisor));
}

void queue(std::uint16_t hz, std::int64_t sound_ns, std::int64_t rest_ns) {
    if (machine::state.display == nullptr) return;
    machine::sync();
    while (state.count == QUEUE_NOTES) {
        if (key_waiting()) stop();
        if (state.count < QUEUE_NOTES) break;
        sleep_a_while();
    }
    std::size_t tail = (state.head + state.count) % QUEUE_NOTES;
    state.queue[tail] = Note{hz, sound_ns, rest_ns};
    ++state.count;
    if (state.phase == IDLE) start_head(machine::elapsed_ns());
}

void wait_until_played() {
    for (;;) {
        machine::sync();
        if (state.count == 0) return;
        if (key_waiting()) {
            stop();
            return;
        }
        sleep_a_while();
    }
}

void stop() {
    state.count = 0;
    state.head = 0;
    state.phase = IDLE;
    quiet();
}

bool pending() { return state.count != 0; }

std::int64_t next_change_ns() { return state.change_ns; }

void advance(std::int64_t now_ns) {
    while (state.count != 0 && state.change_ns <= now_ns) {
        const Note& note = state.queue[state.head];
        if (state.phase == SOUNDING && note.rest_ns > 0) {
            quiet();
            state.phase = RESTING;
            state.change_ns += note.rest_ns;
            continue;
        }
        state.head = (state.head + 1) % QUEUE_NOTES;
        --state.count;
        if (state.count == 0) {
            quiet();
            state.phase = IDLE;
            state.head = 0;
            return;
        }
        start_head(state.change_ns);
    }
}

}  // namespace platform::pc::notes
