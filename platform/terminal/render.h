// The terminal display's renderer: turns one frame of the emulated VGA into
// the bytes that bring a terminal's screen up to date, sending only the
// cells that changed since the previous frame. Pure: no I/O, so tests can
// feed it frames built by hand and read back the bytes.
//
// Everything it writes is one of: CUP (ESC [ row ; col H), CUF (ESC [ n C),
// SGR colours (ESC [ ... m with 0, 1, 30-37, 90-97, 40-47, 100-107, 38;5;n,
// 48;5;n, 38;2;r;g;b, 48;2;r;g;b: the frame's 16 colours exactly in 24 bits,
// else the nearest the terminal has), ED (ESC [ J, from the top left), where the terminal has
// them the scrolling ones DECSTBM (ESC [ top ; bottom r, ESC [ r), SU
// (ESC [ n S) and SD (ESC [ n T), the UTF-8 glyphs of code page 437, none of
// which is a control character, and the ASCII text of the size notice and
// of the note.
//
// The PC screen is drawn centred in a larger terminal; a terminal smaller
// than it shows a one-line notice of the size needed instead.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc/display.h"
#include "platform/terminal/presenter.h"

namespace platform::terminal::render {

// ANSI8: SGR 30-37 and 40-47 only, bright foregrounds by bold (SGR 1).
enum class ColourDepth { TRUECOLOR, XTERM256, ANSI16, ANSI8 };

constexpr int MAX_ROWS = pc::display::FIFTY_LINE_ROWS;
constexpr int COLUMNS = pc::display::COLUMNS;

// One cell as it is shown: the CP437 glyph and the colours it is drawn in.
struct Cell {
    std::uint8_t glyph = 0x20;
    std::uint8_t foreground = 0;  // 0-15
    std::uint8_t background = 0;  // 0-7, or 0-15 with blinking off (bright backgrounds)
    bool operator==(const Cell&) const = default;
};

// What the terminal shows, as far as the renderer has told it.
struct Screen {
    bool valid = false;   // false: unknown; the next render clears and redraws
    bool notice = false;  // the size notice is shown, not the PC screen
    int rows = 0;         // emulated rows of the last render
    int terminal_columns = 0;
    int terminal_rows = 0;
    int sgr_foreground = -1;  // colours the terminal draws in now; -1 unknown
    int sgr_background = -1;
    std::uint32_t top = 0;  // text memory cell shown at the top left
    std::string note;       // the note shown with it
    // The colours the cells were drawn in, and what each becomes on a
    // terminal of 256 colours (the nearest of the cube and grey ramp) or of
    // 16 or 8 (the nearest default colour, by its ANSI number).
    pc::palette::Colours colours = pc::palette::DEFAULT_COLOURS;
    std::array<std::uint8_t, pc::palette::COLOURS> xterm256 = [] {
        std::array<std::uint8_t, pc::palette::COLOURS> entries{};
        for (int n = 0; n < pc::palette::COLOURS; ++n) entries[n] = pc::palette::VGA[n].xterm256;
        return entries;
    }();
    std::array<std::uint8_t, pc::palette::COLOURS> nearest_default = [] {
        std::array<std::uint8_t, pc::palette::COLOURS> entries{};
        for (int n = 0; n < pc::palette::COLOURS; ++n) entries[n] = static_cast<std::uint8_t>(n);
        return entries;
    }();
    Cell cells[MAX_ROWS][COLUMNS] = {};
};

struct Target {
    int columns = 80;  // the terminal's size
    int rows = 25;
    ColourDepth depth = ColourDepth::TRUECOLOR;
    // The terminal scrolls a region of rows (DECSTBM, SU, SD): a picture
    // that moves by whole rows costs the rows that come into view only.
    bool can_scroll = false;
    // The terminal clears in the current background colour (terminfo's
    // bce): after a clear on black, black blanks need not be sent.
    bool clears_in_background = false;
};

// drew, and blinking: a shown cell has the blink bit set.
struct Result : presenter::Drawn {
    int cells_sent = 0;
    int rows_scrolled = 0;  // by the terminal, up (positive) or down
};

// The cell `frame` shows at 0-based `column`, `row` of the emulated screen.
Cell shown_cell(const pc::display::Frame& frame, int column, int row);

// The first text memory cell on the top row: the start address, moved by
// the preset row scan rounded to whole rows (a terminal cannot move by a
// scan line) and by the panning rounded to whole columns. A preset beyond
// the last scan line of a row (8-15 with the 8x8 font) counts as the last
// one, so the picture never moves back.
std::uint32_t first_cell(const pc::display::Frame& frame);

// Cells from one text row to the next (the frame's row pitch, 80 if none).
unsigned pitch_of(const pc::display::Frame& frame);

// Appends to `out` what brings the terminal from `screen` to `frame`, and
// updates `screen`. `note`: one line of ASCII text said once with the
// screen, on the terminal's last row where that row is not the PC
// screen's, or under the size notice; empty: none.
Result render(const pc::display::Frame& frame, const Target& target, Screen& screen, std::string& out,
              const std::string& note = {});

// The notice shown by a terminal too small for the PC screen.
std::string size_notice(int needed_columns, int needed_rows, int columns, int rows);

// Forget what the terminal shows (after a resize or anything else that may
// have touched it): the next render redraws everything.
void invalidate(Screen& screen);

// The renderer as a presenter: text cells for any window the terminal has.
class TextPresenter : public presenter::Presenter {
public:
    // The terminal's colours and abilities (depth, scrolling, bce).
    explicit TextPresenter(const Target& terminal) : target_(terminal) {}
    void set_window(const fit::Window& window) override;
    void invalidate() override { render::invalidate(screen_); }
    bool fits(const pc::display::Frame&) const override { return true; }
    presenter::Drawn present(const pc::display::Frame& frame, std::string& out) override;
    void leave(std::string&) override { render::invalidate(screen_); }
    // The note said with the screen (render's `note`).
    void set_note(const std::string& note) { note_ = note; }

private:
    Target target_;
    Screen screen_;
    std::string note_;
};

}  // namespace platform::terminal::render
