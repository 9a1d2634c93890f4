// The platform's own command-line options, which come before the program's
// argument: the front end, extra drives, and the headless display's script
// and trace.
#pragma once

#include <string>
#include <string_view>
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
    bool ice = false;  // the VGA's blink-enable bit cleared for the whole run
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

// `text` with its control bytes (C0, DEL, C1) and every byte that is not
// part of valid UTF-8 written as \xHH, so that a message quoting a value
// cannot act on the terminal it is printed to.
std::string escape_controls(std::string_view text);

}  // namespace platform::options
