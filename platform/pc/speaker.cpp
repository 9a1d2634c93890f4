#include "platform/pc/speaker.h"

#include "platform/pc/display.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace platform::pc::speaker {

SpeakerState state;

void reset() { state = SpeakerState{}; }

void tone(std::uint16_t hz) {
    state.tone_hz = hz;
    if (machine::state.display != nullptr) machine::state.display->event(display::Event::TONE, hz);
}

void note(std::uint16_t hz) {
    state.tone_hz = hz;
    if (machine::state.display != nullptr) machine::state.display->event(display::Event::NOTE, hz);
}

void silence() {
    state.tone_hz = 0;
    if (machine::state.display != nullptr) machine::state.display->event(display::Event::SILENCE, 0);
}

// A Ctrl-Break typed during the wait ends the program when it is over, as
// DOS would at the picture's next read (a picture of thousands of bells
// would otherwise hold the user for minutes), with the speaker silenced.
void delay_ms(std::uint16_t n) {
    machine::note_activity(false);
    machine::sleep_until(machine::elapsed_ns() + static_cast<std::int64_t>(n) * 1000000);
    if (keyboard::state.break_pending) {
        silence();
        keyboard::check_break();
    }
}

}  // namespace platform::pc::speaker
