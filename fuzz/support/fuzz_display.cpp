#include "fuzz/support/fuzz_display.h"

#include <cstdio>
#include <cstdlib>

#include "ansi/canvas.h"
#include "platform/pc/keyboard.h"
#include "shell/power_on.h"

namespace fuzz {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void FuzzDisplay::wait(std::int64_t deadline_ns, bool for_key) {
    if (!for_key) {
        if (deadline_ns > now_ns_) now_ns_ = deadline_ns;
        return;
    }
    if (on_key_wait) on_key_wait();
    // A frame passes, then the next key is there.
    now_ns_ += platform::pc::display::FRAME_NS;
    platform::pc::keys::BiosKey key = platform::pc::keys::KEY_ESC;
    if (!keys.empty()) {
        key = keys.front();
        keys.pop_front();
    }
    ++keys_typed;
    check(keys_typed < 100000, "the program keeps waiting for keys");
    platform::pc::keyboard::push_key(key.ascii, key.scan);
}

void FuzzDisplay::present(const platform::pc::display::Frame&) { ++frames; }

void FuzzDisplay::event(platform::pc::display::Event kind, unsigned) {
    if (kind == platform::pc::display::Event::TONE) ++tones;
}

void FuzzDisplay::shutdown(int) {
    // The system ends the process only for Ctrl-Break, which no target types.
    check(false, "the program ended the process");
}

FuzzDisplay& display() {
    static FuzzDisplay the_display;
    return the_display;
}

void power_on() {
    FuzzDisplay& d = display();
    d.keys.clear();
    d.tones = 0;
    d.frames = 0;
    d.keys_typed = 0;
    d.on_key_wait = nullptr;
    shell::power_on(&d);
    ansi::canvas::canvas_init();
}

}  // namespace fuzz
