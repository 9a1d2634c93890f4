// How long a live front end lets the program sleep while it waits for a
// key. Blocked on the keyboard, nothing but a key can change what it drew,
// so the wait lasts until the frame that shows the last drawing has been
// latched, and then, when something on the screen changes with time alone
// (a blinking cell, a visible cursor), until that changes; otherwise until
// the deadline the program gave, or a key.
#pragma once

#include <cstdint>

namespace platform::frontend::key_wait {

constexpr std::uint64_t NO_FRAME = UINT64_MAX;

// What the front end has shown.
struct Shown {
    bool any = false;          // a frame has been shown
    std::uint64_t number = 0;  // the newest frame shown
    std::uint64_t next = 0;    // the number the next latched frame will have
    std::uint64_t phase = 0;   // the frame whose blink or cursor phase is on the screen
    int period = 0;            // frames a phase lasts; 0: nothing changes with time
};

// What a front end that shows every frame it presents has shown: frame
// `last` and its phase, the next to come after it, or nothing yet.
inline Shown presented(bool any, std::uint64_t last, int period) {
    Shown shown;
    shown.any = any;
    shown.number = shown.phase = last;
    shown.next = any ? last + 1 : 0;
    shown.period = period;
    return shown;
}

class KeyWait {
public:
    // When the front end's wait ends at the latest: `deadline_ns`, or
    // earlier as above. `for_key`: the program waits for a key. Frame n
    // ends at epoch_ns + the PC's frame end after power-on for n.
    std::int64_t until(std::int64_t deadline_ns, bool for_key, const Shown& shown, std::int64_t epoch_ns);

    // A key came: the next wait for a key begins afresh.
    void key_arrived() { block_frame_ = NO_FRAME; }

private:
    // The first frame latched after the program began to wait for a key:
    // it shows what was drawn before the wait.
    std::uint64_t block_frame_ = NO_FRAME;
};

}  // namespace platform::frontend::key_wait
