// Giving the terminal back, on every way out: the modes b800 sets and the
// ones it found, kept where signal handlers can reach them, and the
// handlers that restore the terminal before a signal ends the program,
// give it back on a stop and take it again on a continue. Everything a
// handler runs is async-signal-safe: it only writes, sets and re-raises.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace platform::terminal::restore {

constexpr std::size_t MODE_STRING_BYTES = 256;

// What the signal handlers need to give the terminal back, prepared before
// they are installed so that they only write, set and re-raise.
struct State {
    int input_fd = STDIN_FILENO;
    int output_fd = STDOUT_FILENO;
    termios saved = {};
    termios raw = {};
    int saved_output_flags = 0;
    char enter[MODE_STRING_BYTES] = {};
    std::size_t enter_length = 0;
    char leave[MODE_STRING_BYTES] = {};
    std::size_t leave_length = 0;
    volatile sig_atomic_t active = 0;  // the terminal is in b800's modes
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;  // SIGCONT came: take the terminal again if in the foreground
    int wake_pipe[2] = {-1, -1};          // written by handlers so that a wait wakes
    bool handlers_installed = false;
};
extern State state;

// Prepares the restore for the terminal on standard input and output: its
// modes now, the raw modes b800 uses, the strings that enter and leave
// b800's screen modes, and the pipe that wakes the display's wait. False
// with a one-line `error` when that cannot be done.
bool prepare(const std::string& enter_string, const std::string& leave_string, std::string& error);

// Installs the handlers (once): the ending signals, stop and continue,
// resize, and the restore at exit.
void install_handlers();

// Our process group owns the terminal: b800 may change its modes and draw.
bool in_foreground();

// Async-signal-safe: raw mode, b800's screen modes.
void enter();

// Async-signal-safe: the modes the terminal had before; `drop_typeahead`
// discards keys typed for b800 that it did not read.
void leave(bool drop_typeahead);

// Puts `prefix` before the leave string (bytes that end and delete images);
// false when the leave string would grow too long.
bool prefix_leave(const std::string& prefix);

}  // namespace platform::terminal::restore
