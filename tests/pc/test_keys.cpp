// The key table the terminal and the window share: a host key press, with
// its modifiers, becomes the word the PC's BIOS would store, Ctrl-Break, or
// nothing.
#include <gtest/gtest.h>

#include "platform/pc/keys.h"

namespace {

namespace keys = platform::pc::keys;
using keys::HostKey;
using keys::HostPress;
using keys::KeyAction;

HostPress character(char c, bool ctrl = false, bool alt = false) {
    HostPress p{HostKey::CHARACTER, c};
    p.ctrl = ctrl;
    p.alt = alt;
    return p;
}
HostPress named(HostKey key, bool ctrl = false, bool shift = false) {
    HostPress p{key};
    p.ctrl = ctrl;
    p.shift = shift;
    return p;
}
HostPress function(int n, bool shift = false) {
    HostPress p{HostKey::FUNCTION, 0, n};
    p.shift = shift;
    return p;
}

struct Case {
    const char* what;
    HostPress press;
    KeyAction action;
    keys::BiosKey key;
};

TEST(KeyTable, PressesBecomeBiosWords) {
    const Case cases[] = {
        {"a", character('a'), KeyAction::KEY, {'a', 0x1E}},
        {"shifted A shares the key", character('A'), KeyAction::KEY, {'A', 0x1E}},
        {"!", character('!'), KeyAction::KEY, {'!', 0x02}},
        {"Ctrl-A", character('a', true), KeyAction::KEY, {0x01, 0x1E}},
        {"Ctrl-Shift-Z", character('Z', true), KeyAction::KEY, {0x1A, 0x2C}},
        {"Ctrl-C is Ctrl-Break", character('c', true), KeyAction::CTRL_BREAK, keys::KEY_CTRL_C},
        {"Ctrl-Break", named(HostKey::BREAK, true), KeyAction::CTRL_BREAK, keys::KEY_CTRL_C},
        {"Pause alone", named(HostKey::BREAK), KeyAction::NONE, {}},
        {"Ctrl-1", character('1', true), KeyAction::NONE, {}},
        {"Alt-x", character('x', false, true), KeyAction::NONE, {}},
        {"control character", character('\x07'), KeyAction::NONE, {}},
        {"Esc", named(HostKey::ESC), KeyAction::KEY, keys::KEY_ESC},
        {"Enter", named(HostKey::ENTER), KeyAction::KEY, keys::KEY_ENTER},
        {"Space", named(HostKey::SPACE), KeyAction::KEY, keys::KEY_SPACE},
        {"Tab", named(HostKey::TAB), KeyAction::KEY, keys::KEY_TAB},
        {"Shift-Tab", named(HostKey::TAB, false, true), KeyAction::KEY, {0, 0x0F}},
        {"Up", named(HostKey::UP), KeyAction::KEY, {0, keys::SCAN_UP}},
        {"Shift-Down", named(HostKey::DOWN, false, true), KeyAction::KEY, {0, keys::SCAN_DOWN}},
        {"PgDn", named(HostKey::PGDN), KeyAction::KEY, {0, keys::SCAN_PGDN}},
        {"End", named(HostKey::END), KeyAction::KEY, {0, keys::SCAN_END}},
        {"Del", named(HostKey::DEL), KeyAction::KEY, {0, keys::SCAN_DEL}},
        {"Ctrl-Up", named(HostKey::UP, true), KeyAction::NONE, {}},
        {"F1", function(1), KeyAction::KEY, {0, keys::SCAN_F1}},
        {"F12", function(12), KeyAction::KEY, {0, 0x86}},
        {"Shift-F1", function(1, true), KeyAction::NONE, {}},
        {"F13", function(13), KeyAction::NONE, {}},
        {"nothing", HostPress{}, KeyAction::NONE, {}},
    };
    for (const Case& c : cases) {
        keys::BiosKey got{0xFF, 0xFF};
        KeyAction action = keys::translate(c.press, got);
        EXPECT_EQ(static_cast<int>(c.action), static_cast<int>(action)) << c.what;
        EXPECT_EQ(c.key.ascii, got.ascii) << c.what;
        EXPECT_EQ(c.key.scan, got.scan) << c.what;
    }
}

}  // namespace
