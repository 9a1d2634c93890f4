#include "platform/pc/keys.h"

#include "platform/ascii.h"

namespace platform::pc::keys {

namespace {

struct NamedKey {
    std::string_view name;
    BiosKey key;
};

constexpr NamedKey NAMED_KEYS[] = {
    {"esc", KEY_ESC},         {"enter", KEY_ENTER},         {"space", KEY_SPACE},
    {"tab", KEY_TAB},         {"backspace", KEY_BACKSPACE}, {"up", {0, SCAN_UP}},
    {"down", {0, SCAN_DOWN}}, {"left", {0, SCAN_LEFT}},     {"right", {0, SCAN_RIGHT}},
    {"pgup", {0, SCAN_PGUP}}, {"pgdn", {0, SCAN_PGDN}},     {"home", {0, SCAN_HOME}},
    {"end", {0, SCAN_END}},   {"ins", {0, SCAN_INS}},       {"del", {0, SCAN_DEL}},
    {"ctrl-c", KEY_CTRL_C},
};

// US layout scan codes for 20h..7Eh; shifted characters share their key.
constexpr std::uint8_t CHAR_SCAN[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

}  // namespace

BiosKey function_key(int n) {
    if (n <= 10) return {0, static_cast<std::uint8_t>(SCAN_F1 + n - 1)};
    return {0, static_cast<std::uint8_t>(0x85 + n - 11)};  // F11, F12
}

bool key_by_name(std::string_view name, BiosKey& key) {
    for (const NamedKey& named : NAMED_KEYS) {
        if (platform::ascii::equal_folded(name, named.name)) {
            key = named.key;
            return true;
        }
    }
    if ((name.size() == 2 || name.size() == 3) && (name[0] == 'f' || name[0] == 'F')) {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 12 && name[1] != '0') {
            key = function_key(n);
            return true;
        }
    }
    return false;
}

bool key_for_char(char c, BiosKey& key) {
    auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code > 0x7E) return false;
    key = {code, CHAR_SCAN[code - 0x20]};
    return true;
}

KeyAction translate(const HostPress& press, BiosKey& key) {
    key = BiosKey{};
    if (press.alt) return KeyAction::NONE;
    switch (press.key) {
    case HostKey::NONE: return KeyAction::NONE;
    case HostKey::CHARACTER: {
        char c = press.character;
        if (!press.ctrl) return key_for_char(c, key) ? KeyAction::KEY : KeyAction::NONE;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z') return KeyAction::NONE;
        if (c == 'c') {
            key = KEY_CTRL_C;
            return KeyAction::CTRL_BREAK;
        }
        key_for_char(c, key);
        key.ascii = static_cast<std::uint8_t>(c - 'a' + 1);
        return KeyAction::KEY;
    }
    case HostKey::FUNCTION:
        if (press.ctrl || press.shift || press.function < 1 || press.function > 12) return KeyAction::NONE;
        key = function_key(press.function);
        return KeyAction::KEY;
    case HostKey::BREAK:
        if (!press.ctrl) return KeyAction::NONE;
        key = KEY_CTRL_C;
        return KeyAction::CTRL_BREAK;
    default: break;
    }
    if (press.ctrl) return KeyAction::NONE;
    switch (press.key) {
    case HostKey::ESC: key = KEY_ESC; break;
    case HostKey::ENTER: key = KEY_ENTER; break;
    // Shift-Tab is the extended key with Tab's scan code.
    case HostKey::TAB: key = press.shift ? BiosKey{0, KEY_TAB.scan} : KEY_TAB; break;
    case HostKey::BACKSPACE: key = KEY_BACKSPACE; break;
    case HostKey::SPACE: key = KEY_SPACE; break;
    case HostKey::UP: key = {0, SCAN_UP}; break;
    case HostKey::DOWN: key = {0, SCAN_DOWN}; break;
    case HostKey::LEFT: key = {0, SCAN_LEFT}; break;
    case HostKey::RIGHT: key = {0, SCAN_RIGHT}; break;
    case HostKey::PGUP: key = {0, SCAN_PGUP}; break;
    case HostKey::PGDN: key = {0, SCAN_PGDN}; break;
    case HostKey::HOME: key = {0, SCAN_HOME}; break;
    case HostKey::END: key = {0, SCAN_END}; break;
    case HostKey::INS: key = {0, SCAN_INS}; break;
    case HostKey::DEL: key = {0, SCAN_DEL}; break;
    default: return KeyAction::NONE;
    }
    return KeyAction::KEY;
}

}  // namespace platform::pc::keys
