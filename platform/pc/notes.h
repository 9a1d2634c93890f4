// The speaker's note queue: notes (a frequency, how long it sounds, how long
// the silence after it lasts) played one after the other on the emulated
// clock, as the timer interrupt of a DOS program's background music plays
// them. The machine advances the queue as time passes, so the tones start
// and stop at their own times whatever the program does meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::pc::notes {

// The timer's input clock: a tone's frequency is this divided by a 16-bit divisor.
constexpr double TIMER_HZ = 1193182.0;
constexpr std::size_t QUEUE_NOTES = 256;

struct Note {
    std::uint16_t hz = 0;  // 0: a pause
    std::int64_t sound_ns = 0;
    std::int64_t rest_ns = 0;
};

enum Phase : std::uint8_t { IDLE, SOUNDING, RESTING };

struct NotesState {
    Note queue[QUEUE_NOTES] = {};
    std::size_t head = 0;  // the note playing
    std::size_t count = 0;
    Phase phase = IDLE;
    std::int64_t change_ns = 0;  // time since power-on at which the head note's phase ends
};
extern NotesState state;

void reset();

// The frequency the speaker sounds for a timer divisor, to the nearest hertz.
std::uint16_t hz_of_divisor(std::uint16_t divisor);

// Queues a note, waiting for room when the queue is full. Without a display
// there is no speaker and no time: nothing is queued.
void queue(std::uint16_t hz, std::int64_t sound_ns, std::int64_t rest_ns);
// Until every queued note has played. A key waiting (left in the buffer)
// ends the music at once, so a long tune can be skipped.
void wait_until_played();
// Silences the speaker and drops the queue.
void stop();

bool pending();
// When the next tone starts or stops, if pending().
std::int64_t next_change_ns();
// Starts and stops the tones due by `now_ns`; the machine calls it as time passes.
void advance(std::int64_t now_ns);

}  // namespace platform::pc::notes
