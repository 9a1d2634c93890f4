// The headless display: no screen, virtual time, a key script as the
// keyboard and a trace of what the hardware did. It drives every end-to-end
// test, so its script language and trace format are a contract:
//
// Script: tokens separated by blanks or commas, run as a timeline. A key
// name (Esc, Enter, Space, Tab, Backspace, Up, Down, Left, Right, PgUp, PgDn,
// Home, End, Ins, Del, F1..F12, Ctrl-C; any case) or one printable character
// puts that key into the keyboard buffer at the current time; NAME*K puts it
// there K times (K up to 15, what the buffer holds); +N lets N frames pass
// before the next token; `snap` records the screen as displayed; `canvas`
// records all of text memory.
//
// Trace, one event a line: `frame N start=S preset=P` at the end of every
// vertical retrace (then ` pitch=W` when a text row is not 80 cells and
// ` pan=D` when the screen is panned D dots, also in a snap's header);
// `blink off`, `blink on` and `char-width N` when they change; `mode MM`, `scanlines 400`, `font 8x8`, `cursor XXXX`,
// `tone HZ`, `silence`, `exit CODE`; `stalled` when the script is spent and
// the program waits for a key (or 100,000 frames pass with no key left),
// which ends the run with exit code 124.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/display.h"
#include "platform/pc/keys.h"

namespace platform::headless {

constexpr std::uint64_t STALL_FRAMES = 100000;
constexpr int STALL_EXIT_CODE = 124;

class HeadlessDisplay : public pc::display::Display {
public:
    // `trace` may be null: nothing is recorded. A trace that cannot be
    // written (a full disk) is not a run to go on with: `on_write_error`
    // gets the errno, says so and ends the program.
    using WriteError = void (*)(int error_number);
    explicit HeadlessDisplay(std::FILE* trace, WriteError on_write_error = nullptr);

    // Parses a key script; false with a one-line `error` for a bad token.
    bool load_script(std::string_view script, std::string& error);

    std::int64_t now_ns() override { return now_ns_; }
    void wait(std::int64_t deadline_ns, bool for_key) override;
    void present(const pc::display::Frame& frame) override;
    void event(pc::display::Event kind, unsigned value) override;
    void shutdown(int exit_code) override;
    void powered_on(std::int64_t epoch_ns) override;

private:
    enum class Action { KEY, CTRL_BREAK, SNAP, CANVAS };
    struct Token {
        std::uint64_t frame = 0;  // frames passed when it runs
        Action action = Action::KEY;
        pc::keys::BiosKey key;
    };

    void run_due_tokens();
    void write_snap();
    void write_canvas();
    void write_rows(std::size_t first_cell, int rows, int last_row_cells, int pitch);
    [[noreturn]] void stall();
    // Flushes the trace (when `flushing`) and checks that every write so far
    // reached it.
    void check_trace(bool flushing = true);

    std::FILE* trace_;
    WriteError on_write_error_;
    std::vector<Token> tokens_;
    std::size_t next_token_ = 0;
    std::int64_t now_ns_ = 0;
    std::int64_t epoch_ns_ = 0;  // when the PC powered on, on the virtual clock
    std::uint64_t frames_passed_ = 0;
    std::uint64_t spent_at_frame_ = 0;  // frames passed when the last token ran
    // What the screen shows: the frame latched at the last retrace end; no
    // text memory before the first, when the screen is the power-on one.
    pc::display::Frame shown_;
    // The colours last written as a `palette` line: the default ones until then.
    pc::palette::Colours traced_colours_ = pc::palette::DEFAULT_COLOURS;
};

}  // namespace platform::headless
