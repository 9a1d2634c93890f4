// The keys of a PC keyboard as the BIOS reports them: an ASCII code and a
// scan code. One table, shared by the front ends and the key scripts of the
// headless display.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::pc::keys {

struct BiosKey {
    std::uint8_t ascii = 0;  // 0 for an extended key
    std::uint8_t scan = 0;
};

// Scan codes the system tests, and the other extended keys.
constexpr std::uint8_t SCAN_F1 = 0x3B;
constexpr std::uint8_t SCAN_HOME = 0x47;
constexpr std::uint8_t SCAN_UP = 0x48;
constexpr std::uint8_t SCAN_PGUP = 0x49;
constexpr std::uint8_t SCAN_LEFT = 0x4B;
constexpr std::uint8_t SCAN_RIGHT = 0x4D;
constexpr std::uint8_t SCAN_END = 0x4F;
constexpr std::uint8_t SCAN_DOWN = 0x50;
constexpr std::uint8_t SCAN_PGDN = 0x51;
constexpr std::uint8_t SCAN_INS = 0x52;
constexpr std::uint8_t SCAN_DEL = 0x53;

constexpr BiosKey KEY_ESC{0x1B, 0x01};
constexpr BiosKey KEY_ENTER{0x0D, 0x1C};
constexpr BiosKey KEY_SPACE{0x20, 0x39};
constexpr BiosKey KEY_TAB{0x09, 0x0F};
constexpr BiosKey KEY_BACKSPACE{0x08, 0x0E};
constexpr BiosKey KEY_CTRL_C{0x03, 0x2E};

// A key by name, case-insensitive: Esc, Enter, Space, Tab, Backspace, Up,
// Down, Left, Right, PgUp, PgDn, Home, End, Ins, Del, F1..F12, Ctrl-C.
// Returns false for an unknown name.
bool key_by_name(std::string_view name, BiosKey& key);

// A printable ASCII character (20h-7Eh) as typed on a US keyboard.
bool key_for_char(char c, BiosKey& key);

// Function key n (1..12).
BiosKey function_key(int n);

// A key as a host keyboard names it, before any host's encoding of it: each
// front end turns its own key events into these, and translate() gives the
// PC's codes, so that the terminal and the window type the same keys.
enum class HostKey : std::uint8_t {
    NONE,
    CHARACTER,  // a printable ASCII character as typed (Shift already applied)
    FUNCTION,   // F1..F12
    ESC,
    ENTER,
    TAB,
    BACKSPACE,
    SPACE,
    UP,
    DOWN,
    LEFT,
    RIGHT,
    PGUP,
    PGDN,
    HOME,
    END,
    INS,
    DEL,
    BREAK,  // the Pause/Break key
};

struct HostPress {
    HostKey key = HostKey::NONE;
    char character = 0;  // CHARACTER: 20h-7Eh
    int function = 0;    // FUNCTION: 1..12
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

enum class KeyAction { NONE, KEY, CTRL_BREAK };

// What a host key press does on the PC: a key word for the BIOS buffer,
// Ctrl-Break (Ctrl-C or Ctrl-Break; `key` is then the Ctrl-C word), or
// nothing for combinations the PC's programs have no use for (Alt, Ctrl
// with anything but a letter, Shift or Ctrl with a function key).
KeyAction translate(const HostPress& press, BiosKey& key);

}  // namespace platform::pc::keys
