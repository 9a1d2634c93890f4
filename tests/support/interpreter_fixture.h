// A fixture for tests of the interpreter: text memory cleared to zero bytes
// as the shell clears it, the attribute at 07h, the canvas, parser and
// commands in their program-start state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "ansi/parser.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"

class InterpreterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        shell::power_on(nullptr);
        // The seed's canvas: the cases read the cells back from text memory.
        services::picture::set_seed_canvas(true);
        ansi::canvas::canvas_init();
        std::memset(platform::pc::video::state.text_memory, 0, platform::pc::video::TEXT_MEMORY_BYTES);
    }
    // Puts the drawing cursor at a 1-based column and row.
    static void at(int column, int row) {
        ansi::canvas::state.cursor_x = static_cast<std::uint16_t>(column);
        ansi::canvas::state.cursor_y = static_cast<std::uint32_t>(row);
    }
    // character << 8 | attribute of a 1-based cell
    static int cell(int column, int row) { return harness::memory_cell(column, row); }
};
