// What the window module calls in the program that loads it: the keyboard
// it feeds, the shared key table and the rasteriser (the colours come in
// each frame). They come
// in this one struct when the window opens, so that the module sees nothing
// else of the program and the program exports nothing.
#pragma once

#include <cstdint>

#include "platform/pc/display.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/raster/raster.h"

namespace platform::window::program {

struct Calls {
    bool (*push_key)(std::uint8_t ascii, std::uint8_t scan) = nullptr;
    void (*press_ctrl_break)() = nullptr;
    pc::keys::KeyAction (*translate_key)(const pc::keys::HostPress& press, pc::keys::BiosKey& key) = nullptr;
    void (*draw_frame)(const pc::display::Frame& frame, const raster::Style& style, raster::Image out) = nullptr;
    int (*screen_width)(const raster::Style& style) = nullptr;
};

// The program's own, for the program to hand over (and the tests and the
// benchmark that use the window's parts in-process). Inline: only a caller
// of it refers to these, never the module.
inline Calls of_this_program() {
    Calls calls;
    calls.push_key = &pc::keyboard::push_key;
    calls.press_ctrl_break = &pc::keyboard::press_ctrl_break;
    calls.translate_key = &pc::keys::translate;
    calls.draw_frame = &raster::draw_frame;
    calls.screen_width = &raster::screen_width;
    return calls;
}

}  // namespace platform::window::program
