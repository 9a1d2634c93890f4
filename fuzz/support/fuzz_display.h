// What every fuzz target shares: a display whose clock is virtual (a wait
// moves time to its deadline at once, so the bell's delay costs nothing),
// which counts the tones the PC makes and types keys from a queue when the
// program waits for one; a power-on of every module; and the check that
// stops a run on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/pc/display.h"
#include "platform/pc/keys.h"

namespace fuzz {

// Aborts, which libFuzzer reports with the input, when `ok` is false.
void check(bool ok, const char* what);

class FuzzDisplay : public platform::pc::display::Display {
public:
    std::int64_t now_ns() override { return now_ns_; }
    void wait(std::int64_t deadline_ns, bool for_key) override;
    void present(const platform::pc::display::Frame& frame) override;
    void event(platform::pc::display::Event kind, unsigned value) override;
    void shutdown(int exit_code) override;

    // Typed one at a time as the program waits for a key; Esc once spent.
    std::deque<platform::pc::keys::BiosKey> keys;
    // Called each time the program waits for a key, before it is typed.
    std::function<void()> on_key_wait;
    std::uint64_t tones = 0;
    std::uint64_t frames = 0;
    std::uint64_t keys_typed = 0;

private:
    std::int64_t now_ns_ = 0;
};

// The display every target runs on.
FuzzDisplay& display();

// Every module of the PC, the DOS services and the system back to its
// power-on state, on the fuzz display (its counters and keys cleared).
void power_on();

}  // namespace fuzz
