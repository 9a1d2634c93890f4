// The page's keys: the DOM's key values reach the PC as the window's and the
// terminal's keys do, through the shared table.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/pc/keys.h"
#include "platform/web/keys.h"

namespace {

using platform::pc::keys::BiosKey;
using platform::pc::keys::KeyAction;
using platform::web::keys::Modifiers;

struct Case {
    std::string_view key;
    Modifiers modifiers;
    KeyAction action;
    BiosKey bios;
};

TEST(WebKeys, DomKeysAreThePcKeys) {
    constexpr Modifiers NONE{};
    constexpr Modifiers CTRL{true, false, false, false};
    constexpr Modifiers SHIFT{false, true, false, false};
    constexpr Modifiers ALT{false, false, true, false};
    constexpr Modifiers META{false, false, false, true};
    const Case cases[] = {
        {"Escape", NONE, KeyAction::KEY, {0x1B, 0x01}},
        {"Enter", NONE, KeyAction::KEY, {0x0D, 0x1C}},
        {" ", NONE, KeyAction::KEY, {0x20, 0x39}},
        {"ArrowUp", NONE, KeyAction::KEY, {0, 0x48}},
        {"ArrowDown", NONE, KeyAction::KEY, {0, 0x50}},
        {"PageUp", NONE, KeyAction::KEY, {0, 0x49}},
        {"PageDown", NONE, KeyAction::KEY, {0, 0x51}},
        {"Home", NONE, KeyAction::KEY, {0, 0x47}},
        {"End", NONE, KeyAction::KEY, {0, 0x4F}},
        {"F1", NONE, KeyAction::KEY, {0, 0x3B}},
        {"F12", NONE, KeyAction::KEY, {0, 0x86}},
        {"a", NONE, KeyAction::KEY, {'a', 0x1E}},
        {"A", SHIFT, KeyAction::KEY, {'A', 0x1E}},
        {"Tab", SHIFT, KeyAction::KEY, {0, 0x0F}},
        // Ctrl-C and Ctrl-Break break; Ctrl with a letter is its control code.
        {"c", CTRL, KeyAction::CTRL_BREAK, {0x03, 0x2E}},
        {"C", CTRL, KeyAction::CTRL_BREAK, {0x03, 0x2E}},
        {"Pause", CTRL, KeyAction::CTRL_BREAK, {0x03, 0x2E}},
        {"Cancel", CTRL, KeyAction::CTRL_BREAK, {0x03, 0x2E}},
        {"b", CTRL, KeyAction::KEY, {0x02, 0x30}},
        // What the PC has no use for, and what belongs to the host.
        {"Pause", NONE, KeyAction::NONE, {}},
        {"F13", NONE, KeyAction::NONE, {}},
        {"Shift", SHIFT, KeyAction::NONE, {}},
        {"Unidentified", NONE, KeyAction::NONE, {}},
        {"\xC3\xA9", NONE, KeyAction::NONE, {}},
        {"x", ALT, KeyAction::NONE, {}},
        {"v", META, KeyAction::NONE, {}},
    };
    for (const Case& c : cases) {
        BiosKey bios;
        KeyAction action = platform::pc::keys::translate(platform::web::keys::press_for_key(c.key, c.modifiers), bios);
        EXPECT_EQ(action, c.action) << c.key;
        EXPECT_EQ(bios.ascii, c.bios.ascii) << c.key;
        EXPECT_EQ(bios.scan, c.bios.scan) << c.key;
    }
}

}  // namespace
