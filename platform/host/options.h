// The platform's own command-line options, which come before the program's
// argument: the front end, extra drives, and the headless display's script
// and trace.
#pragma once

#include <string>
#include <vector>

namespace platform::options {

enum class DisplayKind { DEFAULT, TERMINAL, WINDOW, HEADLESS };

struct DriveMapping {
    char letter = 0;
    std::string host_path;
};

struct Options {
    DisplayKind display = DisplayKind::DEFAULT;
    std::vector<DriveMapping> drives;
    bool ice = false;            // the VGA's blink-enable bit cleared for the whole run
    int char_width = 9;          // dots a character: 9 (720 pixels a line) or 8 (640)
    bool four_by_three = false;  // window: rows as tall as on a 4:3 monitor
    bool has_keys = false;
    std::string keys;
    std::string trace;  // empty: none; "-": standard output
    bool help = false;
    bool version = false;
    std::vector<std::string> arguments;  // what the program itself sees
};

// Parses argv[1..]. False with a one-line `error` for a bad option.
bool parse(int argc, const char* const* argv, Options& out, std::string& error);

extern const char* const USAGE;

}  // namespace platform::options
