// The program's command-line options. One table gives each option's name,
// the values it takes, its --help text, the runs it goes with and what it
// sets; the parse (through CLI11), the one-line refusals and --help are all
// made from it, so that a new option is one row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::options {

constexpr int MAX_RENDER_SCALE = 8;  // --scale: 1 to 8, each pixel an N x N square

enum class DisplayKind { DEFAULT, TERMINAL, WINDOW, HEADLESS };

// What the terminal display draws the screen with.
enum class PixelsKind { AUTO, KITTY, SIXEL, OFF };

struct DriveMapping {
    char letter = 0;
    std::string host_path;
};

struct Options {
    DisplayKind display = DisplayKind::DEFAULT;
    std::vector<DriveMapping> drives;
    bool ice = false;  // the VGA's blink-enable bit cleared for the whole run
    PixelsKind pixels = PixelsKind::AUTO;
    // PNG export: the output file, or a directory (ending in '/', or one that
    // exists) for many pictures; empty: none. 0 and false: follow the
    // picture's SAUCE record.
    std::string render;
    int char_width = 0;   // 8 or 9 dots
    int char_height = 0;  // --font: 16 (8x16) or 8 (8x8)
    int scale = 1;
    bool blink = false;          // attribute bit 7 blinks (shown in its visible phase)
    bool four_by_three = false;  // window: rows as tall as on a 4:3 monitor (else square pixels)
    bool seed_canvas = false;    // --canvas=204: pictures drawn into text memory, 80 columns, 204 rows
    bool sound = false;          // terminal: the speaker through the host's audio
    std::uint32_t baud = 0;      // --baud: pictures play at this many bits a second; 0 not given
    std::string keys;
    std::string trace;  // empty: none; "-": standard output
    bool help = false;
    bool version = false;
    std::vector<std::string> arguments;   // what the program itself sees, in order
    std::vector<std::string_view> given;  // the names of the options given (the table's), each once
};

// What a run does: show the PC on one of the displays, or write PNGs.
enum Run : unsigned { TERMINAL = 1, WINDOW = 2, HEADLESS = 4, RENDER = 8, ANY_RUN = 15 };

// One option of the table.
struct Option {
    std::string_view name;  // "--display"
    // The values as --help shows them ("terminal|window|headless", "N");
    // empty for a flag, which takes none.
    std::string_view value;
    std::string_view help;  // its --help text; each '\n' starts a line under the first
    // Stores one value given on the command line (a flag's is empty); else
    // says in one line why the value is refused. Given again, an option
    // takes each value in turn: the last one counts, or each adds one.
    std::string (*take)(Options& out, std::string_view value);
    unsigned goes_with = ANY_RUN;  // the runs it has an effect in (Run bits)
    std::string_view alias = {};   // a one-letter form ("-h")
};

// Every option, in the order --help lists them.
std::span<const Option> table();

// Parses argv[1..]: options (always NAME=VALUE, or a flag alone) before or
// after the program's arguments, until "--". False with a one-line `error`
// for an unknown option or a value refused.
bool parse(int argc, const char* const* argv, Options& out, std::string& error);

bool given(const Options& options, std::string_view name);

// Every check of options that do not go together, for a run of kind `run`:
// the first one that fails as a one-line refusal; empty when none does.
std::string conflict(const Options& options, Run run);

// The --help text.
std::string usage();

// `text` with its control bytes (C0, DEL, C1) and every byte that is not
// part of valid UTF-8 written as \xHH, so that a message quoting a value
// cannot act on the terminal it is printed to.
std::string escape_controls(std::string_view text);

}  // namespace host::options
