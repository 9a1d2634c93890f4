// A small model of a terminal that accepts only what b800's terminal display
// may write: cursor placement, its colours in the VGA palette, a full clear,
// scrolling a region of rows, the glyphs of code page 437, and (when
// allowed) the terminal modes of entering and leaving and the bell. Anything else is an error: it is both
// the whitelist of the safety tests and the screen the renderer tests read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/palette.h"
#include "platform/terminal/render.h"

namespace terminal_model {

struct Cell {
    char32_t glyph = U' ';
    int foreground = -1;  // VGA colour number, -1 the terminal's default
    int background = -1;
};

class Terminal {
public:
    Terminal(int columns, int rows) { resize(columns, rows); }

    // Accept the strings of entering and leaving full-screen use, and BEL.
    bool allow_modes = false;
    // When set, colours must come in this form.
    bool check_depth = false;
    // Backgrounds 8-15 are allowed (blinking off, iCE colours).
    bool bright_backgrounds = false;
    platform::terminal::render::ColourDepth depth = platform::terminal::render::ColourDepth::TRUECOLOR;

    std::string error;  // the first thing not allowed, and where
    bool alternate = false;
    bool cursor_visible = true;
    int bells = 0;
    int clears = 0;
    int glyphs = 0;
    int scrolls = 0;
    std::size_t bytes = 0;

    int columns() const { return columns_; }
    int rows() const { return rows_; }

    void resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        cells_.assign(static_cast<std::size_t>(columns * rows), Cell{});
        if (column_ >= columns_) column_ = columns_ - 1;
        if (row_ >= rows_) row_ = rows_ - 1;
        pending_wrap_ = false;
        region_top_ = 0;
        region_bottom_ = rows_ - 1;
    }

    bool whole_screen_scrolls() const { return region_top_ == 0 && region_bottom_ == rows_ - 1; }

    const Cell& at(int column, int row) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }

    std::string row_text(int row) const {
        std::string text;
        for (int c = 0; c < columns_; ++c) append_utf8(text, at(c, row).glyph);
        return text;
    }

    // Feeds bytes, which may end in the middle of a sequence. False once
    // something not allowed has come (and from then on).
    bool feed(std::string_view input) {
        for (char ch : input) {
            if (!error.empty()) return false;
            ++bytes;
            step(static_cast<unsigned char>(ch));
        }
        return error.empty();
    }

    bool in_ground() const { return state_ == State::GROUND; }

private:
    enum class State { GROUND, ESCAPE, CSI, UTF8, APC, APC_ESCAPE };

    static void append_utf8(std::string& out, char32_t u) {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }

    void fail(const std::string& what) { error = what + " at byte " + std::to_string(bytes - 1); }

    void step(unsigned char b) {
        switch (state_) {
        case State::GROUND:
            if (b == 0x1B) {
                state_ = State::ESCAPE;
            } else if (b == 0x07 && allow_modes) {
                ++bells;
            } else if (b < 0x20 || b == 0x7F) {
                fail("control byte " + std::to_string(b));
            } else if (b < 0x80) {
                put(b);
            } else if (b >= 0xC2 && b <= 0xEF) {
                code_ = b >= 0xE0 ? b & 0x0F : b & 0x1F;
                continuation_ = b >= 0xE0 ? 2 : 1;
                state_ = State::UTF8;
            } else {
                fail("bad UTF-8 lead byte " + std::to_string(b));
            }
            break;
        case State::UTF8:
            if ((b & 0xC0) != 0x80) {
                fail("bad UTF-8 continuation");
                return;
            }
            code_ = code_ << 6 | (b & 0x3F);
            if (--continuation_ == 0) {
                state_ = State::GROUND;
                put(code_);
            }
            break;
        case State::ESCAPE:
            if (b == '_' && allow_modes) {
                state_ = State::APC;
                sequence_.clear();
                return;
            }
            if (b != '[') {
                fail("ESC followed by " + std::to_string(b));
                return;
            }
            state_ = State::CSI;
            sequence_.clear();
            break;
        case State::APC:
            // Only the kitty graphics query of the start.
            if (b == 0x1B)
                state_ = State::APC_ESCAPE;
            else
                sequence_ += static_cast<char>(b);
            break;
        case State::APC_ESCAPE:
            if (b != '\\' || sequence_ != "Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA") fail("APC string " + sequence_);
            state_ = State::GROUND;
            break;
        case State::CSI:
            if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
                sequence_ += static_cast<char>(b);
                if (sequence_.size() > 40) fail("overlong control sequence");
            } else if (b >= 0x40 && b <= 0x7E) {
                state_ = State::GROUND;
                control(static_cast<char>(b));
            } else {
                fail("bad byte in control sequence");
            }
            break;
        }
    }

    void put(char32_t u) {
        bool known = false;
        for (char32_t g : platform::cp437::TO_UNICODE) known |= g == u;
        if (!known) {
            fail("glyph U+" + std::to_string(static_cast<unsigned>(u)) + " is not one of code page 437");
            return;
        }
        if (pending_wrap_) {
            fail("glyph after the last column (would wrap)");
            return;
        }
        Cell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
        cell = {u, foreground_, background_};
        ++glyphs;
        if (column_ + 1 < columns_)
            ++column_;
        else
            pending_wrap_ = true;
    }

    std::vector<int> numbers(bool& ok) const {
        std::vector<int> values;
        ok = true;
        std::size_t i = 0;
        if (sequence_.empty()) return values;
        for (;;) {
            std::size_t end = sequence_.find(';', i);
            std::string part = sequence_.substr(i, end == std::string::npos ? std::string::npos : end - i);
            if (part.empty() || part.size() > 5 || part.find('?') != std::string::npos) ok = false;
            values.push_back(ok ? std::stoi(part) : 0);
            if (end == std::string::npos) break;
            i = end + 1;
        }
        return values;
    }

    bool mode(char final) {
        if (!allow_modes) return false;
        std::string s = sequence_ + final;
        if (s == "?1049h") {
            alternate = true;
            cells_.assign(cells_.size(), Cell{});
        } else if (s == "?1049l") {
            alternate = false;
        } else if (s == "?25l") {
            cursor_visible = false;
        } else if (s == "?25h") {
            cursor_visible = true;
        } else if (s != "?12l" && s != "34h" && s != "22;0;0t" && s != "23;0;0t" &&
                   // What the start asks the terminal (pixels in the terminal).
                   s != "?1;1;0S" && s != "?2;1;0S" && s != "?2;4;0S" && s != "16t" && s != "14t" && s != "c") {
            return false;
        }
        return true;
    }

    int colour(const std::vector<int>& v, std::size_t& i, bool background) {
        using platform::terminal::render::ColourDepth;
        namespace palette = platform::pc::palette;
        int p = v[i];
        ColourDepth form;
        int found = -2;
        if ((p == 38 || p == 48) && i + 2 < v.size() && v[i + 1] == 5) {
            form = ColourDepth::XTERM256;
            for (int c = 0; c < palette::COLOURS; ++c)
                if (palette::VGA[c].xterm256 == v[i + 2]) found = c;
            i += 2;
        } else if ((p == 38 || p == 48) && i + 4 < v.size() && v[i + 1] == 2) {
            form = ColourDepth::TRUECOLOR;
            for (int c = 0; c < palette::COLOURS; ++c)
                if (palette::VGA[c].red == v[i + 2] && palette::VGA[c].green == v[i + 3] &&
                    palette::VGA[c].blue == v[i + 4])
                    found = c;
            i += 4;
        } else {
            form = ColourDepth::ANSI16;
            int base = p >= 100 ? p - 100 : p >= 90 ? p - 90 : p >= 40 ? p - 40 : p - 30;
            bool bright = p >= 90;
            for (int c = 0; c < palette::COLOURS; ++c)
                if (palette::VGA[c].ansi == base && palette::VGA[c].bright == bright) found = c;
        }
        bool is_background = p == 48 || (p >= 40 && p <= 47) || (p >= 100 && p <= 107);
        if (form == ColourDepth::ANSI16 && depth == ColourDepth::ANSI8 && p < 90) form = ColourDepth::ANSI8;
        if (found < 0 || is_background != background || (check_depth && form != depth)) return -2;
        if (background && found > 7 && !bright_backgrounds) return -2;
        return found;
    }

    void control(char final) {
        bool ok = true;
        std::vector<int> v = numbers(ok);
        if (!ok || sequence_.find('?') != std::string::npos) {
            if (!mode(final)) fail("sequence ESC [ " + sequence_ + final);
            return;
        }
        switch (final) {
        case 'H':
            if (v.size() != 2 || v[0] < 1 || v[1] < 1 || v[0] > rows_ || v[1] > columns_) {
                fail("cursor placed off the screen: " + sequence_);
                return;
            }
            row_ = v[0] - 1;
            column_ = v[1] - 1;
            pending_wrap_ = false;
            break;
        case 'C': {
            int n = v.empty() ? 1 : v[0];
            if (v.size() > 1 || n < 1 || column_ + n >= columns_ || pending_wrap_) {
                fail("cursor moved off the screen");
                return;
            }
            column_ += n;
            break;
        }
        case 'r':  // DECSTBM
            if (v.empty()) {
                region_top_ = 0;
                region_bottom_ = rows_ - 1;
            } else if (v.size() == 2 && v[0] >= 1 && v[0] < v[1] && v[1] <= rows_) {
                region_top_ = v[0] - 1;
                region_bottom_ = v[1] - 1;
            } else {
                return fail("bad scrolling region " + sequence_);
            }
            row_ = column_ = 0;
            pending_wrap_ = false;
            break;
        case 'S':    // SU
        case 'T': {  // SD
            if (v.size() != 1 || v[0] < 1 || v[0] > region_bottom_ - region_top_)
                return fail("bad scroll " + sequence_ + final);
            scroll(final == 'S' ? v[0] : -v[0]);
            ++scrolls;
            break;
        }
        case 'J':  // ED 0: from the cursor to the end, in the current background (bce)
            if (v.size() > 1 || (v.size() == 1 && v[0] != 0) || row_ != 0 || column_ != 0) {
                fail("erase other than the whole screen from the top left");
                return;
            }
            cells_.assign(cells_.size(), Cell{U' ', -1, background_});
            ++clears;
            break;
        case 'm':
            for (std::size_t i = 0; i < v.size(); ++i) {
                int p = v[i];
                if (p == 0) {
                    foreground_ = background_ = -1;
                    bold_ = false;
                } else if (p == 1) {
                    // Only as the 8-colour form sends it: reset, bold, then the colours.
                    if (i != 1 || v[0] != 0 || (check_depth && depth != platform::terminal::render::ColourDepth::ANSI8))
                        return fail("bold other than in the 8-colour form: " + sequence_);
                    bold_ = true;
                } else if (p == 38 || (p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
                    int c = colour(v, i, false);
                    if (c < 0) return fail("foreground not of the VGA palette: " + sequence_);
                    if (bold_ && c < 8) c += 8;
                    foreground_ = c;
                } else if (p == 48 || (p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
                    int c = colour(v, i, true);
                    if (c < 0) return fail("background not of the VGA palette: " + sequence_);
                    background_ = c;
                } else {
                    return fail("graphic rendition " + std::to_string(p));
                }
            }
            break;
        default:
            if (!mode(final)) fail("sequence ESC [ " + sequence_ + final);
        }
    }

    // Rows move up by `n` (down if negative) within the region; the rows
    // that come in are blank in the current background, as terminals do.
    void scroll(int n) {
        auto row_at = [&](int r) { return cells_.begin() + r * columns_; };
        Cell blank{U' ', -1, background_};
        if (n > 0) {
            for (int r = region_top_; r <= region_bottom_; ++r) {
                if (r + n <= region_bottom_)
                    std::copy(row_at(r + n), row_at(r + n) + columns_, row_at(r));
                else
                    std::fill(row_at(r), row_at(r) + columns_, blank);
            }
        } else {
            for (int r = region_bottom_; r >= region_top_; --r) {
                if (r + n >= region_top_)
                    std::copy(row_at(r + n), row_at(r + n) + columns_, row_at(r));
                else
                    std::fill(row_at(r), row_at(r) + columns_, blank);
            }
        }
    }

    int columns_ = 80;
    int rows_ = 25;
    int region_top_ = 0;
    int region_bottom_ = 24;
    std::vector<Cell> cells_;
    int column_ = 0;
    int row_ = 0;
    bool pending_wrap_ = false;
    int foreground_ = -1;
    int background_ = -1;
    bool bold_ = false;
    State state_ = State::GROUND;
    std::string sequence_;
    char32_t code_ = 0;
    int continuation_ = 0;
};

}  // namespace terminal_model
