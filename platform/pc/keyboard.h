// The BIOS keyboard: a ring buffer of key words (ASCII code and scan code)
// that the front ends fill, and the two services the system reads it with.
#pragma once

#include <cstdint>

namespace platform::pc::keyboard {

// Like the BIOS buffer: 16 words, of which 15 can hold keys.
constexpr int BUFFER_WORDS = 16;
constexpr int BUFFER_KEYS = BUFFER_WORDS - 1;

struct KeyboardState {
    std::uint16_t buffer[BUFFER_WORDS] = {};  // scan << 8 | ascii
    int head = 0;                             // next word to read
    int tail = 0;                             // next word to write
    bool held_scan_code = false;              // an extended key's scan code is due
    std::uint8_t held_scan = 0;
    bool break_pending = false;  // Ctrl-Break seen, not yet acted on
};
extern KeyboardState state;

void reset();

// Front ends: one key as the BIOS would store it. A full buffer drops it.
bool push_key(std::uint8_t ascii, std::uint8_t scan);
// Ctrl-Break: the next read_key or console write ends the program.
void press_ctrl_break();

// INT 16h AH=01h: a key (or the scan code of an extended key) is waiting.
bool key_pressed();
// INT 16h AH=00h, as DOS reads it: waits; the ASCII code, or 0 for an
// extended key whose scan code the next call returns.
std::uint8_t read_key();

// Ctrl-Break handling shared with the console: if a break is pending, write
// "^C" and a line end and end the program with exit code 255.
void check_break();

}  // namespace platform::pc::keyboard
