// The PC speaker and the millisecond delay.
#pragma once

#include <cstdint>

namespace platform::pc::speaker {

struct SpeakerState {
    std::uint16_t tone_hz = 0;  // 0 while silent
};
extern SpeakerState state;

void reset();
void tone(std::uint16_t hz);
// A tone of music: the same sound, told apart for a terminal, which rings its
// bell for the bell's tone alone.
void note(std::uint16_t hz);
void silence();
// Waits n milliseconds; frames go on being displayed meanwhile.
void delay_ms(std::uint16_t n);

}  // namespace platform::pc::speaker
