#include "platform/terminal/render.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "platform/frontend/decimal.h"
#include "platform/pc/cp437.h"
#include "platform/pc/palette.h"

namespace platform::terminal::render {

namespace {

constexpr auto TOTAL_CELLS = static_cast<std::uint32_t>(pc::display::TEXT_MEMORY_CELLS);
// Up to this many unchanged cells in the current colours are sent again
// rather than skipped with a cursor movement, which costs as much.
constexpr int MAX_RESENT_GAP = 3;

namespace decimal = frontend::decimal;

// One colour as SGR parameters (no ESC [ and no final m).
void append_colour(std::string& out, int colour, bool background, ColourDepth depth, const Screen& screen) {
    const pc::palette::Colour& c = pc::palette::VGA[screen.nearest_default[static_cast<std::size_t>(colour)]];
    const pc::palette::Rgb& exact = screen.colours[static_cast<std::size_t>(colour)];
    switch (depth) {
    case ColourDepth::TRUECOLOR:
        out += background ? "48;2;" : "38;2;";
        decimal::append(out, exact.red);
        out += ';';
        decimal::append(out, exact.green);
        out += ';';
        decimal::append(out, exact.blue);
        break;
    case ColourDepth::XTERM256:
        out += background ? "48;5;" : "38;5;";
        decimal::append(out, screen.xterm256[static_cast<std::size_t>(colour)]);
        break;
    case ColourDepth::ANSI16:
        decimal::append(out, static_cast<unsigned>((background ? (c.bright ? 100 : 40) : c.bright ? 90 : 30) + c.ansi));
        break;
    case ColourDepth::ANSI8:
        // Bright backgrounds cannot be had: the dark one of the pair.
        if (!background && c.bright) out += "1;";
        decimal::append(out, static_cast<unsigned>((background ? 40 : 30) + c.ansi));
        break;
    }
}

// A blank shows its background only: its foreground need not be set.
bool is_blank(std::uint8_t glyph) { return glyph == 0x20; }

void set_colours(std::string& out, const Cell& cell, Screen& screen, ColourDepth depth) {
    bool fg = screen.sgr_foreground != cell.foreground && !is_blank(cell.glyph);
    bool bg = screen.sgr_background != cell.background;
    if (!fg && !bg) return;
    if (depth == ColourDepth::ANSI8) {
        // Bold comes off only with a reset: both colours are set anew.
        int foreground = fg || screen.sgr_foreground < 0 ? cell.foreground : screen.sgr_foreground;
        out += "\x1b[0;";
        append_colour(out, foreground, false, depth, screen);
        out += ';';
        append_colour(out, cell.background, true, depth, screen);
        out += 'm';
        screen.sgr_foreground = foreground;
        screen.sgr_background = cell.background;
        return;
    }
    out += "\x1b[";
    if (fg) append_colour(out, cell.foreground, false, depth, screen);
    if (fg && bg) out += ';';
    if (bg) append_colour(out, cell.background, true, depth, screen);
    out += 'm';
    if (fg) screen.sgr_foreground = cell.foreground;
    screen.sgr_background = cell.background;
}

void move_to(std::string& out, int column, int row) {
    out += "\x1b[";
    decimal::append(out, static_cast<unsigned>(row + 1));
    out += ';';
    decimal::append(out, static_cast<unsigned>(column + 1));
    out += 'H';
}

void move_forward(std::string& out, int cells) {
    out += "\x1b[";
    if (cells > 1) decimal::append(out, static_cast<unsigned>(cells));
    out += 'C';
}

void append_glyph(std::string& out, std::uint8_t glyph) {
    char utf8[4];
    out.append(utf8, cp437::to_utf8(glyph, utf8));
}

// A cell no frame shows: what the terminal has there is unknown.
constexpr Cell UNKNOWN_CELL{0x00, 0xFF, 0xFF};
constexpr Cell BLACK_BLANK{0x20, 0, 0};

// The picture moved by `rows` whole rows: let the terminal move what it
// shows (within the emulated rows only), and keep the known cells in step.
void scroll_rows(std::string& out, Screen& screen, int rows, int shown_rows, int top_row, const Target& target) {
    bool region = shown_rows < target.rows;
    if (region) {
        out += "\x1b[";
        decimal::append(out, static_cast<unsigned>(top_row + 1));
        out += ';';
        decimal::append(out, static_cast<unsigned>(top_row + shown_rows));
        out += 'r';
    }
    // The rows that come in take the current background, margins and all:
    // make it the black around the PC screen.
    if (target.columns > COLUMNS && screen.sgr_background != 0)
        set_colours(out, Cell{0x20, 0, 0}, screen, target.depth);
    out += "\x1b[";
    decimal::append(out, static_cast<unsigned>(rows > 0 ? rows : -rows));
    out += rows > 0 ? 'S' : 'T';
    if (region) out += "\x1b[r";
    auto row_bytes = sizeof screen.cells[0];
    if (rows > 0) {
        std::memmove(screen.cells[0], screen.cells[rows], row_bytes * static_cast<std::size_t>(shown_rows - rows));
        for (int r = shown_rows - rows; r < shown_rows; ++r)
            std::fill(std::begin(screen.cells[r]), std::end(screen.cells[r]), UNKNOWN_CELL);
    } else {
        std::memmove(screen.cells[-rows], screen.cells[0], row_bytes * static_cast<std::size_t>(shown_rows + rows));
        for (int r = 0; r < -rows; ++r) std::fill(std::begin(screen.cells[r]), std::end(screen.cells[r]), UNKNOWN_CELL);
    }
}

bool same_colours(const Cell& cell, const Screen& screen) {
    return (cell.foreground == screen.sgr_foreground || is_blank(cell.glyph)) &&
           cell.background == screen.sgr_background;
}

Cell cell_at(const pc::display::Frame& frame, std::uint32_t index, bool& blinking) {
    Cell cell;
    blinking = false;
    if (index >= TOTAL_CELLS || frame.text_memory == nullptr) return cell;  // blank on black
    std::uint8_t glyph = frame.text_memory[index * 2];
    std::uint8_t attribute = frame.text_memory[index * 2 + 1];
    // With blinking off (iCE colours), bit 7 picks the bright backgrounds.
    blinking = pc::display::blinks(frame, attribute);
    cell.glyph = glyph == 0x00 || (blinking && !frame.blink_visible) ? 0x20 : glyph;
    cell.foreground = is_blank(cell.glyph) ? 0 : static_cast<std::uint8_t>(attribute & 0x0F);
    cell.background = static_cast<std::uint8_t>((attribute >> 4) & (frame.blink_enabled ? 0x07 : 0x0F));
    return cell;
}

// The cells are compared a row at a time, as bytes.
static_assert(std::has_unique_object_representations_v<Cell>);

// The row of cells `frame` shows from text memory cell `first` on, as
// cell_at gives them, with the frame's settings read once for the row rather
// than once a cell. Returns whether one of them blinks.
bool decode_row(const pc::display::Frame& frame, std::uint32_t first, Cell (&row)[COLUMNS]) {
    const std::uint8_t* memory = frame.text_memory;
    if (memory == nullptr || first > TOTAL_CELLS - COLUMNS) {
        // Past the end of text memory (or none): cell by cell.
        bool any = false;
        for (int c = 0; c < COLUMNS; ++c) {
            bool blinking = false;
            row[c] = cell_at(frame, first + static_cast<std::uint32_t>(c), blinking);
            any |= blinking;
        }
        return any;
    }
    const bool blink_enabled = frame.blink_enabled;
    const bool hide_blinking = blink_enabled && !frame.blink_visible;
    const auto background_mask = static_cast<std::uint8_t>(blink_enabled ? 0x07 : 0x0F);
    const std::uint8_t* bytes = memory + static_cast<std::size_t>(first) * 2;
    unsigned attributes = 0;  // every attribute of the row ORed: bit 7 set if one has it
    for (int c = 0; c < COLUMNS; ++c) {
        std::uint8_t glyph = bytes[c * 2];
        std::uint8_t attribute = bytes[c * 2 + 1];
        attributes |= attribute;
        bool blank = glyph == 0x00 || is_blank(glyph) || (hide_blinking && (attribute & pc::display::BLINK_BIT) != 0);
        row[c].glyph = blank ? 0x20 : glyph;
        row[c].foreground = blank ? 0 : static_cast<std::uint8_t>(attribute & 0x0F);
        row[c].background = static_cast<std::uint8_t>((attribute >> 4) & background_mask);
    }
    return blink_enabled && (attributes & pc::display::BLINK_BIT) != 0;
}

}  // namespace

unsigned pitch_of(const pc::display::Frame& frame) { return frame.row_pitch == 0 ? COLUMNS : frame.row_pitch; }

std::uint32_t first_cell(const pc::display::Frame& frame) {
    auto height = static_cast<unsigned>(pc::display::char_height_of(frame));
    unsigned preset = std::min<unsigned>(frame.preset_row_scan, height - 1);
    unsigned rows_moved = (preset * 2u + height) / (2u * height);
    // The panning likewise, to the nearest column.
    unsigned width = frame.char_width == 8 ? 8u : 9u;
    unsigned columns_moved = (std::min<unsigned>(frame.panning, width - 1) * 2u + width) / (2u * width);
    return frame.start_address + rows_moved * pitch_of(frame) + columns_moved;
}

Cell shown_cell(const pc::display::Frame& frame, int column, int row) {
    bool blinking = false;
    return cell_at(frame, first_cell(frame) + static_cast<std::uint32_t>(row) * pitch_of(frame) + column, blinking);
}

void invalidate(Screen& screen) { screen.valid = false; }

std::string size_notice(int needed_columns, int needed_rows, int columns, int rows) {
    std::string text = "b800 needs a terminal of ";
    decimal::append(text, static_cast<unsigned>(needed_columns));
    text += 'x';
    decimal::append(text, static_cast<unsigned>(needed_rows));
    text += " (this one is ";
    decimal::append(text, static_cast<unsigned>(columns));
    text += 'x';
    decimal::append(text, static_cast<unsigned>(rows));
    text += ')';
    return text;
}

namespace {

void clear(std::string& out, Screen& screen, const Target& target) {
    out += "\x1b[0m";
    screen.sgr_foreground = -1;
    screen.sgr_background = -1;
    Cell after = UNKNOWN_CELL;
    if (target.clears_in_background) {
        set_colours(out, BLACK_BLANK, screen, target.depth);
        after = BLACK_BLANK;
    }
    out += "\x1b[1;1H\x1b[J";
    for (auto& row : screen.cells) std::fill(std::begin(row), std::end(row), after);
}

// The note, in the terminal's own colours on `row`, cut at its width.
void write_note(std::string& out, Screen& screen, const Target& target, const std::string& note, int row) {
    out += "\x1b[0m";
    screen.sgr_foreground = -1;
    screen.sgr_background = -1;
    move_to(out, 0, row);
    out.append(note, 0, std::min<std::size_t>(note.size(), static_cast<std::size_t>(target.columns)));
}

}  // namespace

Result render(const pc::display::Frame& frame, const Target& target, Screen& screen, std::string& out,
              const std::string& note) {
    Result result;
    std::size_t before = out.size();
    int rows = std::clamp(static_cast<int>(frame.rows), 1, MAX_ROWS);
    bool fits = target.columns >= COLUMNS && target.rows >= rows;
    bool colours_changed = screen.colours != frame.colours;
    bool redraw = !screen.valid || screen.rows != rows || screen.terminal_columns != target.columns ||
                  screen.terminal_rows != target.rows || screen.notice == fits || colours_changed ||
                  screen.note != note;
    if (colours_changed) {
        // The same colour numbers show other colours now: every cell is drawn anew in them.
        screen.colours = frame.colours;
        for (int n = 0; n < pc::palette::COLOURS; ++n) {
            screen.xterm256[n] = pc::palette::nearest_xterm256(frame.colours[static_cast<std::size_t>(n)]);
            screen.nearest_default[n] = pc::palette::nearest_default(frame.colours[static_cast<std::size_t>(n)]);
        }
    }
    if (redraw) {
        screen.valid = true;
        screen.notice = !fits;
        screen.rows = rows;
        screen.terminal_columns = target.columns;
        screen.terminal_rows = target.rows;
        screen.note = note;
        if (!fits) {
            // A cut picture would mislead: say what size it takes instead.
            out += "\x1b[0m\x1b[1;1H\x1b[J";
            screen.sgr_foreground = -1;
            screen.sgr_background = -1;
            std::string text = size_notice(COLUMNS, rows, target.columns, target.rows);
            out.append(text, 0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(target.columns)));
            if (!note.empty() && target.rows > 1) write_note(out, screen, target, note, 1);
            result.drew = out.size() > before;
            return result;
        }
        clear(out, screen, target);
        // The row below the centred screen, when there is one.
        if (!note.empty() && target.rows > rows) write_note(out, screen, target, note, target.rows - 1);
    }
    if (!fits) return result;
    int left = (target.columns - COLUMNS) / 2;
    int top_row = (target.rows - rows) / 2;

    std::uint32_t top = first_cell(frame);
    if (!redraw && target.can_scroll && top != screen.top) {
        std::int64_t moved = static_cast<std::int64_t>(top) - static_cast<std::int64_t>(screen.top);
        std::int64_t pitch = pitch_of(frame);
        if (moved % pitch == 0 && moved / pitch > -rows && moved / pitch < rows) {
            result.rows_scrolled = static_cast<int>(moved / pitch);
            scroll_rows(out, screen, result.rows_scrolled, rows, top_row, target);
        }
    }
    screen.top = top;
    const std::uint32_t pitch = pitch_of(frame);
    for (int r = 0; r < rows; ++r) {
        Cell row[COLUMNS];
        result.blinking |= decode_row(frame, top + static_cast<std::uint32_t>(r) * pitch, row);
        // Most rows of most frames are as the terminal shows them already.
        if (std::memcmp(row, screen.cells[r], sizeof row) == 0) continue;
        int cursor = -1;  // column the terminal's cursor is at on this row, -1 elsewhere
        for (int c = 0; c < COLUMNS; ++c) {
            const Cell& cell = row[c];
            Cell& known = screen.cells[r][c];
            if (cell == known) continue;
            if (cursor != c) {
                int gap = c - cursor;
                bool resend = cursor >= 0 && gap <= MAX_RESENT_GAP;
                for (int g = cursor; resend && g < c; ++g) resend = same_colours(screen.cells[r][g], screen);
                if (resend) {
                    for (int g = cursor; g < c; ++g) append_glyph(out, screen.cells[r][g].glyph);
                } else if (cursor >= 0) {
                    move_forward(out, gap);
                } else {
                    move_to(out, left + c, top_row + r);
                }
            }
            set_colours(out, cell, screen, target.depth);
            append_glyph(out, cell.glyph);
            known = cell;
            ++result.cells_sent;
            // After the last column the cursor waits to wrap: place it anew.
            cursor = left + c + 1 < target.columns ? c + 1 : -1;
        }
    }
    result.drew = out.size() > before;
    return result;
}

void TextPresenter::set_window(const fit::Window& window) {
    target_.columns = window.columns;
    target_.rows = window.rows;
}

presenter::Drawn TextPresenter::present(const pc::display::Frame& frame, std::string& out) {
    return render(frame, target_, screen_, out, note_);
}

}  // namespace platform::terminal::render
