// Test support: temporary trees on the real file system, running the b800
// binary headless with a key script, and reading its trace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/display.h"

namespace harness {

// A fresh directory under the system's temporary directory, removed (with
// everything below it, permissions restored first) when the object dies.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const;
    // Writes `bytes` to root/relative, creating parent directories.
    std::filesystem::path write(std::string_view relative, std::string_view bytes);
    std::filesystem::path mkdir(std::string_view relative);

private:
    std::filesystem::path root_;
};

struct Run {
    int exit_code = -1;
    std::string trace;   // what --trace=FILE received
    std::string output;  // standard output and standard error together
};

// Runs the b800 binary with `--display=headless --trace=FILE` and `args`
// (options and the program's arguments), in `cwd` when given; a PNG export
// (an argument --render=...) without the display and the trace.
Run run_b800(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// One `snap` (or `canvas`) block of a trace.
struct Snap {
    std::uint64_t frame = 0;
    int lines = 0;
    int start = 0;
    int preset = 0;
    int pitch = 80;                  // cells a row of text memory
    int pan = 0;                     // dots the screen is panned
    std::vector<std::string> text;   // one UTF-8 line a row
    std::vector<std::string> cells;  // one line of 4-hex-digit cells a row
    // The cell at 1-based column, row of this block: character << 8 | attribute.
    std::uint16_t cell(int column, int row) const;
};
std::vector<Snap> snaps(const std::string& trace);
std::vector<Snap> canvases(const std::string& trace);

// Columns `from` to `to` of a block's row as characters, trailing blanks
// and zero bytes dropped.
std::string row_text(const Snap& s, int row, int from = 2, int to = 75);
// The browser's window (screen rows 18 to 24), each row as row_text gives it.
std::vector<std::string> window_rows(const Snap& s);

// Everything written so far to a trace file of a test's own (a tmpfile).
std::string read_trace(std::FILE* file);

// In-process: the cell at 1-based column, row of the emulated text memory,
// character << 8 | attribute.
std::uint16_t memory_cell(int column, int row);

// The `frame N start=S preset=P` lines as (start, preset) pairs, in order.
struct FrameLine {
    std::uint64_t number = 0;
    int start = 0;
    int preset = 0;
    int pitch = 80;
    int pan = 0;
};
std::vector<FrameLine> frames(const std::string& trace);
// Scroll positions in scan lines (start / 80 * 16 + preset) of those frames.
std::vector<int> positions(const std::string& trace);

// The fields of a SAUCE record, for tests to make one. Text fields are cut
// or padded to their width with `pad`; the font name with zero bytes.
struct SauceFields {
    std::string_view identifier = "SAUCE";
    std::string_view version = "00";
    std::string_view title;
    std::string_view author;
    std::string_view group;
    std::string_view date;
    std::uint32_t file_size = 0;
    std::uint8_t data_type = 1;  // character
    std::uint8_t file_type = 1;  // ANSI
    std::uint16_t tinfo[4] = {};
    std::uint8_t comment_lines = 0;
    std::uint8_t flags = 0;
    std::string_view font_name;
    char pad = ' ';
};
// The 128 bytes of the record.
std::string sauce_record(const SauceFields& fields);
std::string sauce_record(std::string_view title, std::string_view author);
// A comment block of `lines` 64-byte lines of `fill`, behind `id`.
std::string comment_block(int lines, std::string_view id = "COMNT", char fill = 'C');

// The trace lines other than frames and snapshot bodies ("mode 3", ...).
std::vector<std::string> events(const std::string& trace);

// An in-process front end that records the hardware's events, on a virtual
// clock that moves only when the PC waits. A wait for a key that can never
// come ends the test binary with a message instead of hanging.
class EventLog : public platform::pc::display::Display {
public:
    struct Entry {
        platform::pc::display::Event kind;
        unsigned value;
        std::int64_t at_ns = 0;  // on the virtual clock
    };
    std::vector<Entry> events;
    std::uint64_t frames = 0;

    std::int64_t now_ns() override { return now_ns_; }
    void wait(std::int64_t deadline_ns, bool for_key) override;
    void present(const platform::pc::display::Frame& frame) override { frames = frame.number + 1; }
    void event(platform::pc::display::Event kind, unsigned value) override { events.push_back({kind, value, now_ns_}); }
    void shutdown(int) override {}

private:
    std::int64_t now_ns_ = 0;
};

}  // namespace harness
