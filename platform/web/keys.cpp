#include "platform/web/keys.h"

namespace platform::web::keys {

namespace {

using pc::keys::HostKey;

struct Named {
    std::string_view name;
    HostKey key;
};

// The DOM's names of the keys the PC has. A keypad with Num Lock off names
// its keys as the arrows and page keys they are; "Cancel" is what some
// browsers give for Ctrl-Break.
constexpr Named NAMED[] = {
    {"Escape", HostKey::ESC},
    {"Esc", HostKey::ESC},
    {"Enter", HostKey::ENTER},
    {"Tab", HostKey::TAB},
    {"Backspace", HostKey::BACKSPACE},
    {"ArrowUp", HostKey::UP},
    {"Up", HostKey::UP},
    {"ArrowDown", HostKey::DOWN},
    {"Down", HostKey::DOWN},
    {"ArrowLeft", HostKey::LEFT},
    {"Left", HostKey::LEFT},
    {"ArrowRight", HostKey::RIGHT},
    {"Right", HostKey::RIGHT},
    {"PageUp", HostKey::PGUP},
    {"PageDown", HostKey::PGDN},
    {"Home", HostKey::HOME},
    {"End", HostKey::END},
    {"Insert", HostKey::INS},
    {"Delete", HostKey::DEL},
    {"Del", HostKey::DEL},
    {"Pause", HostKey::BREAK},
    {"Cancel", HostKey::BREAK},
};

// F1 to F12 by name; 0 for anything else.
int function_number(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return 0;
    int n = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 12 ? n : 0;
}

}  // namespace

pc::keys::HostPress press_for_key(std::string_view key, const Modifiers& modifiers) {
    pc::keys::HostPress press;
    if (modifiers.meta) return press;
    press.ctrl = modifiers.ctrl;
    press.shift = modifiers.shift;
    press.alt = modifiers.alt;
    if (int n = function_number(key); n != 0) {
        press.key = HostKey::FUNCTION;
        press.function = n;
        return press;
    }
    for (const Named& named : NAMED) {
        if (named.name == key) {
            press.key = named.key;
            return press;
        }
    }
    if (key.size() == 1 && key[0] >= 0x20 && key[0] <= 0x7E) {
        press.key = key[0] == ' ' ? HostKey::SPACE : HostKey::CHARACTER;
        // With Ctrl the browser gives the letter as typed; the key table
        // wants the letter, whatever the case.
        press.character = key[0];
    }
    return press;
}

}  // namespace platform::web::keys
