#include "platform/pc/keyboard.h"

#include "platform/pc/console.h"
#include "platform/pc/machine.h"

namespace platform::pc::keyboard {

KeyboardState state;

void reset() { state = KeyboardState{}; }

namespace {

bool buffer_empty() { return state.head == state.tail; }

}  // namespace

bool push_key(std::uint8_t ascii, std::uint8_t scan) {
    int next = (state.tail + 1) % BUFFER_WORDS;
    if (next == state.head) return false;  // full: the BIOS drops the key
    state.buffer[state.tail] = static_cast<std::uint16_t>(scan << 8 | ascii);
    state.tail = next;
    return true;
}

void press_ctrl_break() {
    state.break_pending = true;
    // The break also puts a key in the buffer, so a program that only polls
    // the keyboard comes to read it.
    push_key(0x03, 0x2E);
}

void check_break() {
    if (!state.break_pending) return;
    state.break_pending = false;
    console::write_text("^C\r\n");
    machine::exit_program(255);
}

bool key_pressed() {
    machine::sync();
    bool waiting = state.held_scan_code || !buffer_empty();
    machine::note_activity(!waiting);
    if (!waiting) waiting = state.held_scan_code || !buffer_empty();
    return waiting;
}

std::uint8_t read_key() {
    machine::note_activity(false);
    for (;;) {
        machine::sync();
        check_break();
        if (state.held_scan_code) {
            state.held_scan_code = false;
            return state.held_scan;
        }
        if (!buffer_empty()) break;
        machine::wait_for_input();
    }
    std::uint16_t word = state.buffer[state.head];
    state.head = (state.head + 1) % BUFFER_WORDS;
    auto ascii = static_cast<std::uint8_t>(word & 0xFF);
    auto scan = static_cast<std::uint8_t>(word >> 8);
    if (ascii == 0 || ascii == 0xE0) {
        // An extended key: 0 now, its scan code at the next call.
        state.held_scan_code = true;
        state.held_scan = scan;
        return 0;
    }
    return ascii;
}

}  // namespace platform::pc::keyboard
