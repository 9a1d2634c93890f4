// The emulated PC's clock and its tie to the front end: the frame clock of
// the 400-line text modes (70.086 Hz), the latching of frames at the end of
// each vertical retrace, and the waits through which time passes. Every wait
// sleeps on the host; nothing here spins.
#pragma once

#include <cstdint>

#include "platform/pc/display.h"

namespace platform::pc::machine {

using display::FRAME_NS;
using display::FRAME_RATE_HZ;
using display::RETRACE_NS;

struct MachineState {
    display::Display* display = nullptr;
    std::int64_t epoch_ns = 0;             // host time of power-on
    std::uint64_t frames_latched = 0;      // retrace ends processed so far
    std::int64_t last_poll_interval = -1;  // half-frame interval of the last retrace poll
    bool last_poll_was_idle_key = false;   // the previous call was a key poll that found nothing
    std::int64_t held_interval = -1;       // an edge slept to that the next retrace poll still sees
};
extern MachineState state;

// The PC's modules (clock, video, keyboard, speaker, console) back to their
// power-on state, with `display` as the front end, or none when it is null:
// blank text memory, mode 3. shell::power_on does this and the rest.
void power_on(display::Display* display);
void reset();  // the clock alone, without a display

// What the PC does while the DOS services read a file: it hands the front end
// the frames that have ended and the keys typed, and takes a Ctrl-Break. The
// DOS services call it before every host read (shell::power_on wires it).
void during_file_read();

// Time since power-on.
std::int64_t elapsed_ns();

// Latch and present every frame whose retrace has ended by now.
void sync();

// Index of the half-frame interval `t` falls in: even while displaying,
// odd during the retrace of that frame.
std::int64_t interval_at(std::int64_t t_ns);
std::int64_t interval_start_ns(std::int64_t interval);

// Sleep until `t_ns` (time since power-on), presenting frames as they end.
void sleep_until(std::int64_t t_ns);

// Block until the front end delivers input (or time passes for it).
void wait_for_input();

// Remember whether the last call into the PC was an idle key poll, so that
// two of them in a row sleep until something can change.
void note_activity(bool idle_key_poll);

// The retrace bit, as polled through port 3DAh: a poll that finds nothing
// changed since the previous one sleeps until the signal's next edge.
bool poll_retrace();

// End the program: tell the front end, then leave the process.
[[noreturn]] void exit_program(int code);

}  // namespace platform::pc::machine
