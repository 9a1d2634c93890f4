#include "platform/terminal/restore.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/output.h"

namespace platform::terminal::restore {

State state;

namespace {

// Signals that end the program; the terminal is restored before each takes
// its default action.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGSEGV,
                                  SIGBUS,  SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ};
struct sigaction previous_actions[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];

void wake() {
    int saved_errno = errno;
    if (state.wake_pipe[1] >= 0) {
        ssize_t ignored = ::write(state.wake_pipe[1], "w", 1);
        (void)ignored;
    }
    errno = saved_errno;
}

void unblock(int signal_number) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_ending_signal(int signal_number, siginfo_t* info, void*) {
    int saved_errno = errno;
    leave(false);
    std::size_t i = 0;
    while (ENDING_SIGNALS[i] != signal_number) ++i;
    sigaction(signal_number, &previous_actions[i], nullptr);
    bool fault =
        signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE || signal_number == SIGILL;
    errno = saved_errno;
    // A fault raised by an instruction comes back when it runs again, now
    // to the previous handler (the default, or a sanitizer's report);
    // anything sent is sent again.
    if (fault && info != nullptr && info->si_code > 0) return;
    unblock(signal_number);
    raise(signal_number);
}

void on_stop_signal(int);

// Give the terminal back and stop; once continued, the main loop takes it
// again if we are in the foreground then (SIGCONT tells it).
void stop_now() {
    leave(false);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &action, nullptr);
    unblock(SIGTSTP);
    raise(SIGTSTP);
    action.sa_handler = on_stop_signal;
    sigfillset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

// A frame cut short on the terminal does no harm: the Esc that begins the
// restore ends any sequence left open.
void on_stop_signal(int) {
    int saved_errno = errno;
    stop_now();
    errno = saved_errno;
}

void on_continue(int) {
    state.continued = 1;
    wake();
}

void on_resize(int) {
    state.resized = 1;
    wake();
}

bool copy_mode_string(const std::string& text, char* out, std::size_t& length) {
    if (text.size() > MODE_STRING_BYTES) return false;
    std::memcpy(out, text.data(), text.size());
    length = text.size();
    return true;
}

}  // namespace

// Our process group owns the terminal: b800 may change its modes and draw.
// From the background both would act on the shell's terminal.
bool in_foreground() { return tcgetpgrp(state.input_fd) == getpgrp(); }

// Async-signal-safe: raw mode, b800's screen modes.
void enter() {
    tcsetattr(state.input_fd, TCSANOW, &state.raw);
    state.active = 1;
    output::write_all(state.output_fd, state.enter, state.enter_length);
}

// Async-signal-safe: the screen, cursor, colours, file flags and line
// discipline the terminal had before. `drop_typeahead` discards keys typed
// for b800 that it did not read, so the shell does not get them.
void leave(bool drop_typeahead) {
    if (!state.active) return;
    state.active = 0;
    fcntl(state.output_fd, F_SETFL, state.saved_output_flags);
    // Moved to the background meanwhile: the terminal is the shell's now.
    if (!in_foreground()) return;
    output::write_all(state.output_fd, state.leave, state.leave_length);
    tcsetattr(state.input_fd, drop_typeahead ? TCSAFLUSH : TCSANOW, &state.saved);
}

namespace {

void leave_at_exit() { leave(false); }

}  // namespace

void install_handlers() {
    if (state.handlers_installed) return;
    state.handlers_installed = true;
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = on_ending_signal;
    for (std::size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i) {
        sigaction(ENDING_SIGNALS[i], nullptr, &previous_actions[i]);
        // A signal the parent made us ignore stays ignored.
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        sigaction(ENDING_SIGNALS[i], &action, nullptr);
    }
    struct sigaction simple = {};
    sigfillset(&simple.sa_mask);
    struct sigaction stop_before = {};
    sigaction(SIGTSTP, nullptr, &stop_before);
    simple.sa_handler = on_stop_signal;
    if (stop_before.sa_handler != SIG_IGN) sigaction(SIGTSTP, &simple, nullptr);
    simple.sa_handler = on_resize;
    simple.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &simple, nullptr);
    simple.sa_handler = on_continue;
    sigaction(SIGCONT, &simple, nullptr);
    std::atexit(leave_at_exit);
}

// Puts `prefix` before the leave string, with the handlers that write it held off.
bool prefix_leave(const std::string& prefix) {
    if (prefix.empty()) return true;
    if (prefix.size() + state.leave_length > MODE_STRING_BYTES) return false;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::memmove(state.leave + prefix.size(), state.leave, state.leave_length);
    std::memcpy(state.leave, prefix.data(), prefix.size());
    state.leave_length += prefix.size();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return true;
}

bool prepare(const std::string& enter_string, const std::string& leave_string, std::string& error) {
    if (!copy_mode_string(enter_string, state.enter, state.enter_length) ||
        !copy_mode_string(leave_string, state.leave, state.leave_length)) {
        error = "the terminal's mode strings are too long";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &state.saved) != 0) {
        error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return false;
    }
    state.raw = state.saved;
    cfmakeraw(&state.raw);
    state.raw.c_cc[VMIN] = 1;
    state.raw.c_cc[VTIME] = 0;
    state.saved_output_flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (state.wake_pipe[0] < 0 && pipe2(state.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace platform::terminal::restore
