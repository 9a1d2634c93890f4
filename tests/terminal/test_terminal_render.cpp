// The terminal display's renderer, fed frames built by hand; what it writes
// is played on a model terminal that accepts nothing but the renderer's own
// sequences, and the model's screen is compared with the emulated one.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <random>

#include "platform/pc/palette.h"
#include "platform/terminal/caps.h"
#include "platform/terminal/render.h"
#include "tests/terminal/terminal_model.h"

namespace {

namespace render = platform::terminal::render;
using render::ColourDepth;

constexpr std::size_t CELLS = 16384;

struct Fixture {
    std::uint8_t memory[CELLS * 2] = {};
    render::Screen screen;
    platform::pc::display::Frame frame;
    Fixture() { frame.text_memory = memory; }
    void put(std::size_t cell, std::uint8_t glyph, std::uint8_t attribute) {
        memory[cell * 2] = glyph;
        memory[cell * 2 + 1] = attribute;
    }
};

// The emulated screen, cell by cell, against the model's.
// `left` and `top`: where the PC screen's top left is on the terminal.
void expect_shows(const terminal_model::Terminal& term, const platform::pc::display::Frame& frame, int rows,
                  int columns, int left = 0, int top = 0) {
    int mismatches = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            render::Cell want = render::shown_cell(frame, c, r);
            const terminal_model::Cell& got = term.at(left + c, top + r);
            // A blank shows no foreground.
            bool blank = want.glyph == 0x20;
            if (got.glyph != platform::cp437::TO_UNICODE[want.glyph] || (!blank && got.foreground != want.foreground) ||
                got.background != want.background) {
                if (++mismatches <= 5)
                    ADD_FAILURE() << "cell " << c + 1 << "," << r + 1 << ": want glyph " << int(want.glyph) << " fg "
                                  << int(want.foreground) << " bg " << int(want.background) << ", got U+" << std::hex
                                  << unsigned(got.glyph) << std::dec << " fg " << got.foreground << " bg "
                                  << got.background;
            }
        }
    }
}

std::string render_once(Fixture& f, const render::Target& target) {
    std::string out;
    render::render(f.frame, target, f.screen, out);
    return out;
}

// The RGB of an entry of xterm's 256 colours: the 6x6x6 cube from 16, the
// grey ramp from 232.
void xterm256_rgb(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    if (index >= 232) {
        red = green = blue = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return;
    }
    static constexpr std::uint8_t LEVELS[6] = {0, 95, 135, 175, 215, 255};
    int cube = index < 16 ? 0 : index - 16;
    red = LEVELS[cube / 36];
    green = LEVELS[cube / 6 % 6];
    blue = LEVELS[cube % 6];
}

TEST(TerminalPalette, NearestOf256IsTheClosestCubeOrGreyEntry) {
    namespace palette = platform::pc::palette;
    for (int c = 0; c < palette::COLOURS; ++c) {
        const palette::Colour& want = palette::VGA[c];
        int best = -1;
        long best_distance = 0;
        for (int i = 16; i < 256; ++i) {
            std::uint8_t r = 0, g = 0, b = 0;
            xterm256_rgb(static_cast<std::uint8_t>(i), r, g, b);
            long d = (r - want.red) * (r - want.red) + (g - want.green) * (g - want.green) +
                     (b - want.blue) * (b - want.blue);
            if (best < 0 || d < best_distance) {
                best = i;
                best_distance = d;
            }
        }
        EXPECT_EQ(want.xterm256, best) << "VGA colour " << c;
    }
    EXPECT_EQ(0xAA, palette::VGA[6].red);  // brown, not dark yellow
    EXPECT_EQ(0x55, palette::VGA[6].green);
    EXPECT_EQ(0x00, palette::VGA[6].blue);
}

TEST(TerminalPalette, AnsiColoursFollowTheAnsiOrder) {
    // VGA numbers blue as 1 and red as 4; ANSI the other way round.
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7};
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(ansi[c], platform::pc::palette::VGA[c].ansi) << c;
        EXPECT_EQ(c >= 8, platform::pc::palette::VGA[c].bright) << c;
    }
}

TEST(TerminalCaps, ColourDepthFromColortermAndTerminfo) {
    using platform::terminal::caps::choose_depth;
    EXPECT_EQ(ColourDepth::TRUECOLOR, choose_depth("truecolor", false, 8));
    EXPECT_EQ(ColourDepth::TRUECOLOR, choose_depth("24bit", false, 8));
    EXPECT_EQ(ColourDepth::TRUECOLOR, choose_depth(nullptr, true, 256));
    EXPECT_EQ(ColourDepth::XTERM256, choose_depth(nullptr, false, 256));
    EXPECT_EQ(ColourDepth::XTERM256, choose_depth("yes", false, 256));
    EXPECT_EQ(ColourDepth::ANSI16, choose_depth(nullptr, false, 16));
    EXPECT_EQ(ColourDepth::ANSI8, choose_depth(nullptr, false, 8));
}

TEST(TerminalCaps, KnownTerminalsEnterAndLeaveTheAlternateScreen) {
    platform::terminal::caps::Capabilities caps;
    std::string error;
    ASSERT_TRUE(platform::terminal::caps::read_capabilities("xterm-256color", -1, caps, error)) << error;
    EXPECT_NE(std::string::npos, caps.enter.find("\x1b[?1049h"));
    EXPECT_NE(std::string::npos, caps.enter.find("\x1b[?25l"));
    EXPECT_NE(std::string::npos, caps.leave.find("\x1b[?1049l"));
    EXPECT_NE(std::string::npos, caps.leave.find("\x1b[?25h"));
    EXPECT_EQ(0u, caps.leave.find("\x1b[r\x1b[0m"));  // whole-screen scrolling, colours reset
    EXPECT_TRUE(caps.can_scroll);
    ASSERT_TRUE(platform::terminal::caps::read_capabilities("linux", -1, caps, error)) << error;
    EXPECT_FALSE(caps.can_scroll);  // no SU/SD in its terminfo
    EXPECT_EQ(0u, caps.leave.find("\x1b[0m"));
    ASSERT_TRUE(platform::terminal::caps::read_capabilities("no-such-terminal", -1, caps, error));
    EXPECT_EQ("\x1b[?1049h\x1b[?25l", caps.enter);
    EXPECT_FALSE(platform::terminal::caps::read_capabilities("dumb", -1, caps, error));
    EXPECT_NE(std::string::npos, error.find("dumb"));
}

// What terminfo lacks is never sent: no colours or no ECMA-48 cursor forms
// is a one-line refusal; no alternate screen means a clear on leaving;
// eight colours, the eight-colour forms; bce, the clear in black.
TEST(TerminalCaps, WhatTheEntryLacksIsNotSent) {
    using platform::terminal::caps::read_capabilities;
    platform::terminal::caps::Capabilities caps;
    std::string error;
    unsetenv("COLORTERM");
    EXPECT_FALSE(read_capabilities("vt100", -1, caps, error));
    EXPECT_EQ("the terminal (TERM=vt100) shows no colours", error);
    EXPECT_FALSE(read_capabilities("vt52", -1, caps, error));
    EXPECT_EQ("the terminal (TERM=vt52) cannot place its cursor as ECMA-48 terminals do", error);
    error.clear();
    ASSERT_TRUE(read_capabilities("linux", -1, caps, error)) << error;
    EXPECT_EQ(ColourDepth::ANSI8, caps.depth);
    EXPECT_TRUE(caps.clears_in_background);
    EXPECT_EQ(std::string::npos, caps.enter.find("\x1b[?1049h"));   // no alternate screen
    EXPECT_NE(std::string::npos, caps.leave.find("\x1b[H\x1b[J"));  // so the picture is cleared
    ASSERT_TRUE(read_capabilities("tmux-256color", -1, caps, error)) << error;
    EXPECT_EQ(ColourDepth::XTERM256, caps.depth);
    EXPECT_FALSE(caps.clears_in_background);  // no bce: every blank is sent
    ASSERT_TRUE(read_capabilities("xterm", -1, caps, error)) << error;
    EXPECT_EQ(ColourDepth::ANSI8, caps.depth);
}

// Every glyph on every colour, in each colour depth, comes out as the VGA
// shows it, and only in the form of that depth.
TEST(TerminalRender, EveryGlyphAndColourInEachDepth) {
    for (ColourDepth depth : {ColourDepth::TRUECOLOR, ColourDepth::XTERM256, ColourDepth::ANSI16}) {
        SCOPED_TRACE(static_cast<int>(depth));
        Fixture f;
        for (std::size_t i = 0; i < 2000; ++i)
            f.put(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>((i * 7 + i / 256) & 0x7F));
        terminal_model::Terminal term(80, 25);
        term.check_depth = true;
        term.depth = depth;
        render::Target target{80, 25, depth};
        ASSERT_TRUE(term.feed(render_once(f, target))) << term.error;
        expect_shows(term, f.frame, 25, 80);
        EXPECT_EQ(1, term.clears);
    }
}

TEST(TerminalRender, GlyphsAndColoursAsBytes) {
    Fixture f;
    f.put(0, 0xDB, 0x4E);  // full block, yellow on red
    f.put(1, 0x00, 0x07);  // NUL shows as a blank
    render::Target target{80, 25, ColourDepth::TRUECOLOR};
    std::string out = render_once(f, target);
    EXPECT_EQ(0u, out.find("\x1b[0m\x1b[1;1H\x1b[J\x1b[1;1H\x1b[38;2;255;255;85;48;2;170;0;0m\xe2\x96\x88"
                           "\x1b[48;2;0;0;0m "));
    target.depth = ColourDepth::XTERM256;
    render::invalidate(f.screen);
    out = render_once(f, target);
    EXPECT_NE(std::string::npos, out.find("\x1b[38;5;227;48;5;124m\xe2\x96\x88"));
    target.depth = ColourDepth::ANSI16;
    render::invalidate(f.screen);
    out = render_once(f, target);
    EXPECT_NE(std::string::npos, out.find("\x1b[93;41m\xe2\x96\x88"));
}

TEST(TerminalRender, APicturesOwnColoursAreExactIn24BitsAndTheNearestOtherwise) {
    Fixture f;
    f.put(0, 0xDB, 0x12);  // full block, colour 2 on colour 1
    f.frame.colours[1] = {0x10, 0x20, 0x30};
    f.frame.colours[2] = {0xF3, 0x82, 0x04};  // an orange no default colour is
    render::Target target{80, 25, ColourDepth::TRUECOLOR};
    std::string out = render_once(f, target);
    EXPECT_NE(std::string::npos, out.find("\x1b[38;2;243;130;4;48;2;16;32;48m\xe2\x96\x88")) << out;
    // The same cell in other colours is drawn again, with everything else.
    f.frame.colours[2] = {0x00, 0x00, 0xFF};
    out = render_once(f, target);
    EXPECT_NE(std::string::npos, out.find("\x1b[J")) << "a clear before the redraw";
    EXPECT_NE(std::string::npos, out.find("\x1b[38;2;0;0;255;48;2;16;32;48m\xe2\x96\x88")) << out;
    f.frame.colours[2] = {0xF3, 0x82, 0x04};
    target.depth = ColourDepth::XTERM256;
    render::invalidate(f.screen);
    out = render_once(f, target);
    EXPECT_NE(std::string::npos, out.find("\x1b[38;5;208;48;5;234m\xe2\x96\x88")) << out;  // FF8700, grey 1C1C1C
    target.depth = ColourDepth::ANSI16;
    render::invalidate(f.screen);
    out = render_once(f, target);
    EXPECT_NE(std::string::npos, out.find("\x1b[33;40m\xe2\x96\x88"))
        << out;  // brown AA5500 is the nearest, then black
}

// Only what changed is sent: nothing for an unchanged frame, and for random
// changes the model still matches the emulated screen after every frame.
TEST(TerminalRender, SendsOnlyChangedCells) {
    Fixture f;
    std::mt19937 random(800);
    for (std::size_t i = 0; i < CELLS; ++i)
        f.put(i, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random() & 0x7F));
    render::Target target{80, 25, ColourDepth::XTERM256};
    terminal_model::Terminal term(80, 25);
    ASSERT_TRUE(term.feed(render_once(f, target))) << term.error;
    EXPECT_EQ("", render_once(f, target));

    for (int step = 0; step < 300; ++step) {
        int changes = static_cast<int>(random() % 40);
        for (int k = 0; k < changes; ++k) {
            std::size_t cell = random() % 2000;
            // Often the same colours as a neighbour, to exercise resent gaps.
            std::uint8_t attribute =
                random() % 3 == 0 ? f.memory[cell * 2 + 1] : static_cast<std::uint8_t>(random() & 0x7F);
            f.put(cell, static_cast<std::uint8_t>(random()), attribute);
        }
        int glyphs_before = term.glyphs;
        std::string out = render_once(f, target);
        ASSERT_TRUE(term.feed(out)) << term.error << " in step " << step;
        ASSERT_LE(term.glyphs - glyphs_before, changes * 4) << "step " << step;
        if (changes == 0) {
            EXPECT_EQ("", out);
        }
        expect_shows(term, f.frame, 25, 80);
        if (HasFailure()) return;
    }
    EXPECT_EQ(1, term.clears);
}

TEST(TerminalRender, OneChangedCellCostsAMoveAndAGlyph) {
    Fixture f;
    for (std::size_t i = 0; i < 2000; ++i) f.put(i, 'x', 0x1F);
    render::Target target{80, 25, ColourDepth::TRUECOLOR};
    render_once(f, target);
    f.put(80 * 3 + 10, 'y', 0x1F);
    EXPECT_EQ("\x1b[4;11Hy", render_once(f, target));
    // Two changes close together on a row: the cells between are resent.
    f.put(80 * 3 + 12, 'z', 0x1F);
    f.put(80 * 3 + 10, 'x', 0x1F);
    EXPECT_EQ("\x1b[4;11Hxxz", render_once(f, target));
    // Far apart: the cursor skips forward.
    f.put(80 * 3 + 20, 'w', 0x1F);
    f.put(80 * 3 + 12, 'x', 0x1F);
    EXPECT_EQ("\x1b[4;13Hx\x1b[7Cw", render_once(f, target));
}

// Scrolling changes the start address and the preset row scan; the top
// row is the one nearest to the scan line asked for.
TEST(TerminalRender, StartAddressAndPresetRowScan) {
    struct Case {
        int start;
        int preset;
        int char_height;
        std::uint32_t first;
    };
    const Case cases[] = {
        {0, 0, 16, 0},    {0, 7, 16, 0},     {0, 8, 16, 80},    {0, 15, 16, 80}, {800, 3, 8, 800},
        {800, 4, 8, 880}, {800, 12, 8, 880}, {800, 15, 8, 880}, {85, 0, 16, 85}, {16000, 9, 16, 16080},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.frame.start_address = static_cast<std::uint16_t>(c.start);
        f.frame.preset_row_scan = static_cast<std::uint8_t>(c.preset);
        f.frame.char_height = static_cast<std::uint8_t>(c.char_height);
        EXPECT_EQ(c.first, render::first_cell(f.frame)) << c.start << "/" << c.preset << "/" << c.char_height;
    }

    for (bool can_scroll : {false, true}) {
        SCOPED_TRACE(can_scroll ? "terminal scrolls" : "redrawn");
        Fixture f;
        for (std::size_t i = 0; i < CELLS; ++i)
            f.put(i, static_cast<std::uint8_t>('A' + (i / 80) % 26), static_cast<std::uint8_t>(1 + (i / 80) % 15));
        render::Target target{80, 25, ColourDepth::TRUECOLOR, can_scroll};
        terminal_model::Terminal term(80, 25);
        for (int position = 0; position < 16 * 200; position += 5) {
            f.frame.start_address = static_cast<std::uint16_t>(position / 16 * 80);
            f.frame.preset_row_scan = static_cast<std::uint8_t>(position % 16);
            ASSERT_TRUE(term.feed(render_once(f, target))) << term.error;
            expect_shows(term, f.frame, 25, 80);
            if (HasFailure()) return;
        }
        EXPECT_EQ(can_scroll ? 200 : 0, term.scrolls);
        // Past the end of text memory: blanks on black.
        EXPECT_EQ(U' ', term.at(0, 24).glyph);
        EXPECT_EQ(0, term.at(0, 24).background);
        // Position 3195 is row 199 and 11 scan lines: row 200 is on top.
        EXPECT_EQ(U'A' + 200 % 26, term.at(0, 0).glyph);
    }
}

// A picture moving by whole rows costs the rows that come into view: the
// terminal scrolls the rest, within the emulated rows only.
TEST(TerminalRender, MovingByRowsScrollsTheTerminal) {
    Fixture f;
    for (std::size_t i = 0; i < CELLS; ++i)
        f.put(i, static_cast<std::uint8_t>('a' + i % 26), static_cast<std::uint8_t>(i / 80 % 7 + 1));
    render::Target target{80, 25, ColourDepth::XTERM256, true};
    terminal_model::Terminal term(80, 25);
    ASSERT_TRUE(term.feed(render_once(f, target))) << term.error;

    struct Step {
        int top_row;
        const char* scroll;  // what moves the terminal, or null for none
        int glyphs;
    };
    const Step steps[] = {
        {1, "\x1b[1S", 80},  {4, "\x1b[3S", 240}, {2, "\x1b[2T", 160},    {26, "\x1b[24S", 1920}, {2, "\x1b[24T", 1920},
        {27, nullptr, 2000}, {52, nullptr, 2000}, {28, "\x1b[24T", 1920}, {28, nullptr, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.top_row);
        f.frame.start_address = static_cast<std::uint16_t>(step.top_row * 80);
        int glyphs = term.glyphs;
        std::string out = render_once(f, target);
        ASSERT_TRUE(term.feed(out)) << term.error;
        if (step.scroll != nullptr) {
            EXPECT_EQ(0u, out.find(step.scroll));
        } else {
            EXPECT_EQ(std::string::npos, out.find('S'));
        }
        EXPECT_EQ(step.glyphs, term.glyphs - glyphs);
        expect_shows(term, f.frame, 25, 80);
    }

    // On a taller and wider terminal, the PC screen is centred and only its
    // rows scroll; what comes in at the sides is black.
    terminal_model::Terminal tall(100, 40);
    render::Target tall_target{100, 40, ColourDepth::XTERM256, true, true};
    render::invalidate(f.screen);
    ASSERT_TRUE(tall.feed(render_once(f, tall_target))) << tall.error;
    f.frame.start_address = 29 * 80;  // one row on from 28
    std::string out = render_once(f, tall_target);
    EXPECT_EQ(0u, out.find("\x1b[8;32r")) << testing::PrintToString(out.substr(0, 40));
    EXPECT_NE(std::string::npos, out.find("\x1b[1S\x1b[r"));
    ASSERT_TRUE(tall.feed(out)) << tall.error;
    expect_shows(tall, f.frame, 25, 80, 10, 7);
    EXPECT_TRUE(tall.whole_screen_scrolls());
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 100; ++c) {
            if (r >= 7 && r < 32 && c >= 10 && c < 90) continue;
            EXPECT_EQ(U' ', tall.at(c, r).glyph) << c << "," << r;
            EXPECT_EQ(0, tall.at(c, r).background) << c << "," << r;
        }
    }
}

// Scrolling, changed cells, blinking and rows that leave text memory, all
// at once at random: the model still matches after every frame.
TEST(TerminalRender, RandomScrollingAndChangesStayRight) {
    Fixture f;
    std::mt19937 random(1987);
    for (std::size_t i = 0; i < CELLS; ++i)
        f.put(i, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
    for (int rows : {25, 50}) {
        terminal_model::Terminal term(80, rows == 25 ? 30 : 50);
        render::Target target{80, term.rows(), ColourDepth::TRUECOLOR, true};
        f.frame.rows = static_cast<std::uint8_t>(rows);
        f.frame.char_height = rows == 25 ? 16 : 8;
        int row = 100;
        for (int step = 0; step < 400; ++step) {
            row = std::clamp(row + static_cast<int>(random() % 11) - 5, 0, 210);
            f.frame.start_address = static_cast<std::uint16_t>(row * 80);
            f.frame.preset_row_scan = static_cast<std::uint8_t>(random() % 16);
            f.frame.blink_visible = (step / 16) % 2 == 0;
            for (int k = static_cast<int>(random() % 5); k > 0; --k)
                f.put(random() % CELLS, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
            ASSERT_TRUE(term.feed(render_once(f, target))) << term.error;
            expect_shows(term, f.frame, rows, 80, 0, (term.rows() - rows) / 2);
            if (HasFailure()) return;
        }
        EXPECT_GT(term.scrolls, 100);
        EXPECT_TRUE(term.whole_screen_scrolls());
    }
}

// A note (why pixels gave way to text cells) is said once: on the last row
// when the terminal has one below the PC screen, under the size notice when
// the terminal is too small for the screen, and again only when it changes
// or the screen is drawn anew.
TEST(TerminalRender, TheNoteIsSaidOnceBelowTheScreenOrUnderTheNotice) {
    const std::string note = "b800: pixels need more";
    Fixture f;
    for (std::size_t i = 0; i < 80 * 25; ++i) f.put(i, 'x', 0x1E);
    render::Target target{100, 27, ColourDepth::TRUECOLOR};
    terminal_model::Terminal term(100, 27);
    std::string out;
    render::render(f.frame, target, f.screen, out, note);
    ASSERT_TRUE(term.feed(out)) << term.error;
    EXPECT_EQ(term.row_text(26).substr(0, note.size()), note);
    expect_shows(term, f.frame, 25, 80, 10, 1);
    out.clear();
    render::render(f.frame, target, f.screen, out, note);
    EXPECT_EQ(out, "") << "said once";
    // Gone when the note goes.
    render::render(f.frame, target, f.screen, out, "");
    ASSERT_TRUE(term.feed(out)) << term.error;
    EXPECT_EQ(term.row_text(26), std::string(100, ' '));
    expect_shows(term, f.frame, 25, 80, 10, 1);
    // No row below a screen that fills the terminal: not said.
    render::Target exact{80, 25, ColourDepth::TRUECOLOR};
    terminal_model::Terminal full(80, 25);
    out.clear();
    render::render(f.frame, exact, f.screen, out, note);
    ASSERT_TRUE(full.feed(out)) << full.error;
    expect_shows(full, f.frame, 25, 80);
    // Too small: under the notice.
    render::Target small{60, 20, ColourDepth::TRUECOLOR};
    terminal_model::Terminal little(60, 20);
    out.clear();
    render::render(f.frame, small, f.screen, out, note);
    ASSERT_TRUE(little.feed(out)) << little.error;
    EXPECT_EQ(little.row_text(0).substr(0, 26), "b800 needs a terminal of 8");
    EXPECT_EQ(little.row_text(1).substr(0, note.size()), note);
}

TEST(TerminalRender, PastTheEndOfTextMemoryIsBlankOnBlack) {
    Fixture f;
    for (std::size_t i = 0; i < CELLS; ++i) f.put(i, 0xB1, 0x4E);
    f.frame.start_address = 16384 - 80 * 2;  // two rows of memory left
    render::Cell inside = render::shown_cell(f.frame, 79, 1);
    render::Cell outside = render::shown_cell(f.frame, 0, 2);
    EXPECT_EQ(0xB1, inside.glyph);
    EXPECT_EQ(14, inside.foreground);
    EXPECT_EQ(0x20, outside.glyph);
    EXPECT_EQ(0, outside.foreground);
    EXPECT_EQ(0, outside.background);
    f.frame.start_address = 0xFFFF;
    f.frame.preset_row_scan = 15;
    EXPECT_EQ(0x20, render::shown_cell(f.frame, 79, 24).glyph);
}

// Rows that run off the end of text memory part way, at the end itself, and
// wholly past it, as the renderer draws them: every glyph and attribute, with
// blinking on (in both phases) and off.
TEST(TerminalRender, RowsAcrossTheEndOfTextMemoryAreDrawnAsShown) {
    Fixture f;
    for (std::size_t i = 0; i < CELLS; ++i)
        f.put(i, static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13 + i / 256));
    struct Case {
        std::uint16_t start;
        std::uint16_t pitch;
        bool blink_enabled;
        bool blink_visible;
    };
    const Case cases[] = {
        {16384 - 80 * 3 - 41, 80, true, true},  // two rows end inside, one across, the rest past
        {16384 - 80 * 3 - 1, 80, true, false},  // the last cell alone on the fourth row
        {16384 - 80 * 3, 80, false, true},      // the third row ends on the last cell
        {16384 - 80 * 2 + 1, 80, true, true},   // the second row goes one cell past it
        {16384 - 500, 97, true, false},         // a wider pitch
        {16384 - 80 * 24 + 3, 80, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        f.frame.start_address = c.start;
        f.frame.row_pitch = c.pitch;
        f.frame.blink_enabled = c.blink_enabled;
        f.frame.blink_visible = c.blink_visible;
        render::Target target{80, 25, ColourDepth::TRUECOLOR};
        terminal_model::Terminal term(80, 25);
        term.bright_backgrounds = !c.blink_enabled;
        render::invalidate(f.screen);
        std::string out;
        render::Result shown = render::render(f.frame, target, f.screen, out);
        ASSERT_TRUE(term.feed(out)) << term.error;
        expect_shows(term, f.frame, 25, 80);
        // Attributes with bit 7 are on every row that memory reaches.
        EXPECT_EQ(c.blink_enabled, shown.blinking);
    }
}

TEST(TerminalRender, BlinkingCellsHideTheirForeground) {
    Fixture f;
    f.put(0, 'B', 0x9C);  // blinking light red on blue
    f.put(1, 'n', 0x1C);
    render::Target target{80, 25, ColourDepth::TRUECOLOR};
    terminal_model::Terminal term(80, 25);
    std::string out;
    render::Result shown = render::render(f.frame, target, f.screen, out);
    ASSERT_TRUE(term.feed(out)) << term.error;
    EXPECT_TRUE(shown.blinking);
    EXPECT_EQ(U'B', term.at(0, 0).glyph);
    EXPECT_EQ(12, term.at(0, 0).foreground);
    EXPECT_EQ(1, term.at(0, 0).background);

    f.frame.blink_visible = false;
    out.clear();
    render::Result hidden = render::render(f.frame, target, f.screen, out);
    ASSERT_TRUE(term.feed(out)) << term.error;
    EXPECT_EQ(1, hidden.cells_sent);
    EXPECT_TRUE(hidden.blinking);
    EXPECT_EQ(U' ', term.at(0, 0).glyph);
    EXPECT_EQ(1, term.at(0, 0).background);
    EXPECT_EQ(U'n', term.at(1, 0).glyph);

    f.put(0, 'B', 0x1C);
    out.clear();
    EXPECT_FALSE(render::render(f.frame, target, f.screen, out).blinking);
}

// A terminal smaller than the PC screen shows a one-line notice of the size
// it needs; a larger one shows the screen centred; every new size or row
// count redraws, and nothing is written beyond the terminal's edges.
TEST(TerminalRender, SmallerTerminalsGetANoticeLargerOnesTheScreenCentred) {
    Fixture f;
    for (std::size_t i = 0; i < CELLS; ++i)
        f.put(i, static_cast<std::uint8_t>('0' + i % 10), static_cast<std::uint8_t>(i / 80 % 8 + 8));
    struct Size {
        int columns;
        int rows;
        int frame_rows;
        const char* notice;  // null: the screen, centred
    };
    const Size sizes[] = {
        {40, 10, 25, "b800 needs a terminal of 80x25 (this"},
        {80, 24, 25, "b800 needs a terminal of 80x25 (this one is 80x24)"},
        {1, 1, 25, "b"},
        {132, 60, 25, nullptr},
        {79, 25, 25, "b800 needs a terminal of 80x25 (this one is 79x25)"},
        {80, 25, 25, nullptr},
        {80, 25, 50, "b800 needs a terminal of 80x50 (this one is 80x25)"},
        {81, 50, 50, nullptr},
        {81, 50, 25, nullptr},
    };
    terminal_model::Terminal term(80, 25);
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) + "/" +
                     std::to_string(size.frame_rows));
        term.resize(size.columns, size.rows);
        f.frame.rows = static_cast<std::uint8_t>(size.frame_rows);
        f.frame.char_height = size.frame_rows == 25 ? 16 : 8;
        render::Target target{size.columns, size.rows, ColourDepth::XTERM256, false, true};
        int clears = term.clears;
        ASSERT_TRUE(term.feed(render_once(f, target))) << term.error;
        EXPECT_EQ(clears + 1, term.clears);
        if (size.notice != nullptr) {
            EXPECT_EQ(size.notice, term.row_text(0).substr(0, std::string(size.notice).size()));
            for (int r = 1; r < size.rows; ++r)
                EXPECT_EQ(std::string(static_cast<std::size_t>(size.columns), ' '), term.row_text(r));
            // Nothing more until the size changes.
            EXPECT_EQ("", render_once(f, target));
            continue;
        }
        int left = (size.columns - 80) / 2, top = (size.rows - size.frame_rows) / 2;
        expect_shows(term, f.frame, size.frame_rows, 80, left, top);
        for (int r = 0; r < size.rows; ++r) {
            if (r >= top && r < top + size.frame_rows) {
                if (left > 0) {
                    EXPECT_EQ(0, term.at(left - 1, r).background);
                }
                continue;
            }
            EXPECT_EQ(std::string(static_cast<std::size_t>(size.columns), ' '), term.row_text(r)) << r;
            EXPECT_EQ(0, term.at(0, r).background) << r;
        }
    }
}

// On the 50-line display (rows 8 scan lines high) a preset row scan of 8 to
// 15 holds at the last scan line: the picture, scrolled one scan line at a
// time, never moves back a row.
TEST(TerminalRender, FiftyLineScrollNeverMovesBack) {
    Fixture f;
    f.frame.rows = 50;
    f.frame.char_height = 8;
    std::uint32_t last = 0;
    for (int position = 0; position < 16 * 40; ++position) {
        f.frame.start_address = static_cast<std::uint16_t>(position / 16 * 80);
        f.frame.preset_row_scan = static_cast<std::uint8_t>(position % 16);
        std::uint32_t first = render::first_cell(f.frame);
        ASSERT_GE(first, last) << "position " << position;
        ASSERT_LE(first - last, 80u) << "position " << position;
        last = first;
    }
}

// With blinking off (iCE colours) attribute bit 7 gives the bright
// backgrounds 8-15 and nothing blinks; with it on, bit 7 blinks.
TEST(TerminalRender, BlinkOffGivesBrightBackgrounds) {
    for (ColourDepth depth : {ColourDepth::TRUECOLOR, ColourDepth::XTERM256, ColourDepth::ANSI16}) {
        SCOPED_TRACE(static_cast<int>(depth));
        Fixture f;
        for (int c = 0; c < 16; ++c) f.put(static_cast<std::size_t>(c), 'x', static_cast<std::uint8_t>(c << 4 | 0x0F));
        f.frame.blink_enabled = false;
        f.frame.blink_visible = false;
        terminal_model::Terminal term(80, 25);
        term.bright_backgrounds = true;
        term.check_depth = true;
        term.depth = depth;
        render::Target target{80, 25, depth};
        std::string out;
        EXPECT_FALSE(render::render(f.frame, target, f.screen, out).blinking);
        ASSERT_TRUE(term.feed(out)) << term.error;
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(c, term.at(c, 0).background) << c;
            EXPECT_EQ(U'x', term.at(c, 0).glyph) << c;
        }
        f.frame.blink_enabled = true;
        out.clear();
        EXPECT_TRUE(render::render(f.frame, target, f.screen, out).blinking);
        ASSERT_TRUE(term.feed(out)) << term.error;
        EXPECT_EQ(U'x', term.at(7, 0).glyph);
        EXPECT_EQ(U' ', term.at(8, 0).glyph);  // blinking, in its off phase
        EXPECT_EQ(0, term.at(8, 0).background);
    }
}

// Eight-colour terminals: bright foregrounds by bold, in one form only.
TEST(TerminalRender, EightColoursUseBoldForBrightForegrounds) {
    Fixture f;
    for (int c = 0; c < 16; ++c) f.put(static_cast<std::size_t>(c), 'x', static_cast<std::uint8_t>((c % 8) << 4 | c));
    terminal_model::Terminal term(80, 25);
    term.check_depth = true;
    term.depth = ColourDepth::ANSI8;
    render::Target target{80, 25, ColourDepth::ANSI8};
    ASSERT_TRUE(term.feed(render_once(f, target))) << term.error;
    expect_shows(term, f.frame, 25, 80);
}

// After a clear in black, a full redraw sends the picture's non-blank
// cells and no black blanks: a sparse picture costs a few hundred bytes.
TEST(TerminalRender, BlackBlanksAreNotSentAfterAClear) {
    Fixture f;
    for (std::size_t i = 0; i < CELLS; ++i) f.put(i, 0x20, 0x07);
    const char* words = "sparse";
    for (int i = 0; i < 6; ++i)
        f.put(static_cast<std::size_t>(12 * 80 + 37 + i), static_cast<std::uint8_t>(words[i]), 0x1E);
    for (bool bce : {true, false}) {
        render::Target target{80, 25, ColourDepth::TRUECOLOR, false, bce};
        render::invalidate(f.screen);
        terminal_model::Terminal term(80, 25);
        std::string out = render_once(f, target);
        ASSERT_TRUE(term.feed(out)) << term.error;
        expect_shows(term, f.frame, 25, 80);
        if (bce)
            EXPECT_LT(out.size(), 100u) << testing::PrintToString(out);
        else
            EXPECT_GT(out.size(), 2000u);
    }
}

// Whatever text memory holds, the renderer writes nothing but its own
// sequences and printable glyphs.
TEST(TerminalRender, RandomTextMemoryGivesOnlyOwnSequences) {
    Fixture f;
    std::mt19937 random(437);
    terminal_model::Terminal term(80, 50);
    for (ColourDepth depth : {ColourDepth::TRUECOLOR, ColourDepth::XTERM256, ColourDepth::ANSI16}) {
        render::Target target{80, 50, depth};
        render::invalidate(f.screen);
        for (int frame = 0; frame < 40; ++frame) {
            for (auto& byte : f.memory) byte = static_cast<std::uint8_t>(random());
            f.frame.start_address = static_cast<std::uint16_t>(random());
            f.frame.preset_row_scan = static_cast<std::uint8_t>(random() % 32);
            f.frame.rows = frame % 2 ? 50 : 25;
            f.frame.blink_visible = frame % 3 != 0;
            ASSERT_TRUE(term.feed(render_once(f, target))) << term.error;
            expect_shows(term, f.frame, f.frame.rows, 80, 0, (50 - f.frame.rows) / 2);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
