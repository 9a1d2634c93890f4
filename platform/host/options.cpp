#include "platform/host/options.h"

#include <string_view>

namespace platform::options {

const char* const USAGE =
    "usage: b800 [OPTION]... [PICTURE | DIRECTORY | PATTERN]\n"
    "\n"
    "Shows ANSI art: a picture named on the command line at once, or a browser of\n"
    "the directory (with the SAUCE title and author of each picture).\n"
    "\n"
    "Options (before the argument):\n"
    "  --display=terminal|window|headless  where to show the PC screen\n"
    "                        (default: terminal, when input and output are one)\n"
    "  --drive=L:PATH        make host directory PATH drive L: (D to Z; repeatable)\n"
    "  --keys=SCRIPT         headless: the keys to type, as a timeline\n"
    "  --trace=FILE          headless: write frames and events to FILE (- for stdout)\n"
    "  --help, --version     print this or the version, and exit\n"
    "  --                    end of options\n"
    "\n"
    "Keys: arrows, PgUp/PgDn, Home/End and Enter in the browser; arrows and\n"
    "PgUp/PgDn scroll a picture, Home/End jump, Enter or Space stop, F1 asks for\n"
    "50 lines for the next pictures, Esc leaves.\n";

namespace {

bool value_of(std::string_view arg, std::string_view name, std::string_view& value) {
    if (arg.substr(0, name.size()) != name) return false;
    value = arg.substr(name.size());
    return true;
}

}  // namespace

bool parse(int argc, const char* const* argv, Options& out, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg.substr(0, 2) != "--") break;  // the program's argument
        if (value_of(arg, "--display=", value)) {
            if (value == "terminal")
                out.display = DisplayKind::TERMINAL;
            else if (value == "window")
                out.display = DisplayKind::WINDOW;
            else if (value == "headless")
                out.display = DisplayKind::HEADLESS;
            else {
                error = "unknown display '" + std::string(value) + "' (terminal, window or headless)";
                return false;
            }
        } else if (value_of(arg, "--drive=", value)) {
            char letter = value.empty() ? '\0' : value[0];
            if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
            if (value.size() < 3 || value[1] != ':' || letter < 'D' || letter > 'Z') {
                error = "bad drive '" + std::string(value) + "' (want L:PATH with L from D to Z)";
                return false;
            }
            out.drives.push_back({letter, std::string(value.substr(2))});
        } else if (value_of(arg, "--keys=", value)) {
            out.has_keys = true;
            out.keys = std::string(value);
        } else if (value_of(arg, "--trace=", value)) {
            if (value.empty()) {
                error = "--trace needs a file name (or - for standard output)";
                return false;
            }
            out.trace = std::string(value);
        } else if (arg == "--help") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else {
            error = "unknown option '" + std::string(arg) + "' (see b800 --help)";
            return false;
        }
    }
    for (; i < argc; ++i) out.arguments.emplace_back(argv[i]);
    return true;
}

}  // namespace platform::options
