#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/frontend/clock.h"
#include "platform/frontend/key_wait.h"
#include "platform/pc/keyboard.h"
#include "platform/terminal/caps.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/output.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/render.h"

namespace platform::terminal {

namespace {

constexpr std::size_t MODE_STRING_BYTES = 256;
constexpr std::int64_t BACKGROUND_CHECK_NS = 100'000'000;

// What the signal handlers need to give the terminal back, prepared before
// they are installed so that they only write, set and re-raise.
struct RestoreState {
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
RestoreState restore_state;

// Signals that end the program; the terminal is restored before each takes
// its default action.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGSEGV,
                                  SIGBUS,  SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ};
struct sigaction previous_actions[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];

void wake() {
    int saved_errno = errno;
    if (restore_state.wake_pipe[1] >= 0) {
        ssize_t ignored = ::write(restore_state.wake_pipe[1], "w", 1);
        (void)ignored;
    }
    errno = saved_errno;
}

// Our process group owns the terminal: b800 may change its modes and draw.
// From the background both would act on the shell's terminal.
bool in_foreground() { return tcgetpgrp(restore_state.input_fd) == getpgrp(); }

// Async-signal-safe: raw mode, b800's screen modes.
void enter_terminal() {
    tcsetattr(restore_state.input_fd, TCSANOW, &restore_state.raw);
    restore_state.active = 1;
    output::write_all(restore_state.output_fd, restore_state.enter, restore_state.enter_length);
}

// Async-signal-safe: the screen, cursor, colours, file flags and line
// discipline the terminal had before. `drop_typeahead` discards keys typed
// for b800 that it did not read, so the shell does not get them.
void leave_terminal(bool drop_typeahead) {
    if (!restore_state.active) return;
    restore_state.active = 0;
    fcntl(restore_state.output_fd, F_SETFL, restore_state.saved_output_flags);
    // Moved to the background meanwhile: the terminal is the shell's now.
    if (!in_foreground()) return;
    output::write_all(restore_state.output_fd, restore_state.leave, restore_state.leave_length);
    tcsetattr(restore_state.input_fd, drop_typeahead ? TCSAFLUSH : TCSANOW, &restore_state.saved);
}

void leave_at_exit() { leave_terminal(false); }

void unblock(int signal_number) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_ending_signal(int signal_number, siginfo_t* info, void*) {
    int saved_errno = errno;
    leave_terminal(false);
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
    leave_terminal(false);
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
    restore_state.continued = 1;
    wake();
}

void on_resize(int) {
    restore_state.resized = 1;
    wake();
}

void install_handlers() {
    if (restore_state.handlers_installed) return;
    restore_state.handlers_installed = true;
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
    if (prefix.size() + restore_state.leave_length > MODE_STRING_BYTES) return false;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::memmove(restore_state.leave + prefix.size(), restore_state.leave, restore_state.leave_length);
    std::memcpy(restore_state.leave, prefix.data(), prefix.size());
    restore_state.leave_length += prefix.size();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return true;
}

bool copy_mode_string(const std::string& text, char* out, std::size_t& length) {
    if (text.size() > MODE_STRING_BYTES) return false;
    std::memcpy(out, text.data(), text.size());
    length = text.size();
    return true;
}

class TerminalDisplay : public pc::display::Display {
public:
    explicit TerminalDisplay(const caps::Capabilities& caps) {
        target_.depth = caps.depth;
        target_.can_scroll = caps.can_scroll;
        target_.clears_in_background = caps.clears_in_background;
        has_bell_ = caps.has_bell;
        read_size();
    }

    std::int64_t now_ns() override { return frontend::clock::now_ns(); }

    void powered_on(std::int64_t epoch_ns) override {
        epoch_ns_ = epoch_ns;
        std::string typed = pixels::take_typeahead();
        decode(typed.data(), typed.size());
    }
    void wait(std::int64_t deadline_ns, bool for_key) override;
    void present(const pc::display::Frame& frame) override;
    void event(pc::display::Event kind, unsigned value) override;
    void shutdown(int exit_code) override;

    void read_size();

private:
    void read_input();
    void decode(const char* bytes, std::size_t length);
    void take_resize();
    void take_job_control();
    void try_draw();
    bool flush_output();

    std::int64_t epoch_ns_ = 0;  // host time of power-on
    keys::Decoder decoder_;
    std::vector<keys::Action> actions_;
    std::int64_t sequence_since_ns_ = 0;  // when the decoder began to wait for the rest of a sequence
    render::Target target_;
    render::Screen screen_;
    std::string output_;  // bytes for the terminal not yet written
    std::size_t output_written_ = 0;
    pc::display::Frame frame_;  // the latest frame presented
    bool have_frame_ = false;
    bool draw_due_ = false;  // frame_ is not on the terminal yet
    bool blinking_ = false;  // the screen drawn holds blinking cells
    std::uint64_t drawn_number_ = 0;
    std::uint64_t frames_latched_ = 0;  // the last frame presented, plus one
    int bells_due_ = 0;
    bool take_back_ = false;  // in the foreground again after a stop it did not see
    bool has_bell_ = true;    // terminfo's bel is BEL
    frontend::key_wait::KeyWait key_wait_;
};

void TerminalDisplay::read_size() {
    winsize size{};
    if (ioctl(restore_state.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        target_.columns = size.ws_col;
        target_.rows = size.ws_row;
    } else {
        target_.columns = render::COLUMNS;
        target_.rows = 25;
    }
    pixels::set_window(target_.columns, target_.rows, size.ws_xpixel, size.ws_ypixel);
}

void TerminalDisplay::take_resize() {
    if (!restore_state.resized) return;
    restore_state.resized = 0;
    read_size();
    render::invalidate(screen_);
    pixels::invalidate();
    draw_due_ = have_frame_;
}

// Writes what the terminal takes now, without blocking. True when nothing
// is left; otherwise the rest goes out when the terminal is writable again.
bool TerminalDisplay::flush_output() {
    if (output_written_ < output_.size()) {
        int fd = restore_state.output_fd;
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        while (output_written_ < output_.size()) {
            ssize_t n = ::write(fd, output_.data() + output_written_, output_.size() - output_written_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                output_written_ = output_.size();  // the terminal is gone
                break;
            }
            output_written_ += static_cast<std::size_t>(n);
        }
        fcntl(fd, F_SETFL, flags);
    }
    bool done = output_written_ >= output_.size();
    if (done) {
        output_.clear();
        output_written_ = 0;
    }
    return done;
}

// After a stop: continued in the background, the terminal is left alone;
// in the foreground, it is taken again (the shell may have put it back in
// cooked mode) and redrawn whole.
void TerminalDisplay::take_job_control() {
    if (restore_state.continued) {
        restore_state.continued = 0;
        // Continued in the background: the terminal is the shell's, and
        // whatever b800 had set there is the shell's to keep or change now.
        // Continued in the foreground after a stop b800 could not see
        // (SIGSTOP): the shell may have put back cooked mode; take it again.
        if (restore_state.active) {
            take_back_ = in_foreground();
            restore_state.active = 0;
        }
    }
    // Brought to the foreground (fg sends no signal to a job that runs):
    // take the terminal and redraw it whole.
    if ((restore_state.active || !in_foreground()) && !take_back_) return;
    take_back_ = false;
    output_.clear();
    output_written_ = 0;
    decoder_.flush(actions_);
    actions_.clear();
    enter_terminal();
    render::invalidate(screen_);
    restore_state.resized = 1;
}

void TerminalDisplay::try_draw() {
    take_job_control();
    take_resize();
    if (!restore_state.active) return;
    // Never queue frames behind a terminal that is still busy: the frame
    // waits, a newer one replaces it, and the newest is drawn once the
    // terminal has taken the last. (TIOCOUTQ, which could tell how much the
    // terminal still holds, reads 0 on a pseudo-terminal however full.)
    if (!flush_output()) return;
    if (bells_due_ > 0) {
        output_.append(static_cast<std::size_t>(bells_due_), '\a');
        bells_due_ = 0;
    }
    if (!draw_due_) {
        flush_output();
        return;
    }
    if (pixels::active()) {
        blinking_ = pixels::present(frame_, output_).blinking;
    } else {
        blinking_ = render::render(frame_, target_, screen_, output_).any_blinking;
    }
    drawn_number_ = frame_.number;
    draw_due_ = false;
    flush_output();
}

void TerminalDisplay::read_input() {
    char bytes[1024];
    ssize_t n = ::read(restore_state.input_fd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The terminal hung up: end as the hangup signal does.
        leave_terminal(false);
        signal(SIGHUP, SIG_DFL);
        raise(SIGHUP);
        std::_Exit(129);
    }
    // Answers to the start's query that came late are no keys.
    std::string passed;
    pixels::filter_input(bytes, static_cast<std::size_t>(n), passed);
    decode(passed.data(), passed.size());
}

void TerminalDisplay::decode(const char* bytes, std::size_t length) {
    if (length == 0) return;
    actions_.clear();
    decoder_.feed(bytes, length, actions_);
    if (decoder_.waiting()) sequence_since_ns_ = now_ns();
    for (const auto& action : actions_) {
        if (action.kind == keys::Action::Kind::CTRL_BREAK)
            pc::keyboard::press_ctrl_break();
        else
            pc::keyboard::push_key(action.key.ascii, action.key.scan);
    }
    if (!actions_.empty()) key_wait_.key_arrived();
}

void TerminalDisplay::wait(std::int64_t deadline_ns, bool for_key) {
    std::int64_t now = now_ns();
    frontend::key_wait::Shown shown;
    shown.any = have_frame_;
    shown.number = frame_.number;
    shown.next = frames_latched_;
    shown.phase = drawn_number_;
    shown.period = blinking_ ? 16 : 0;
    std::int64_t until = key_wait_.until(deadline_ns, for_key, shown, epoch_ns_);
    // In the background nothing tells when the terminal is ours again:
    // look now and then.
    if (!restore_state.active) until = std::min(until, now + BACKGROUND_CHECK_NS);
    std::int64_t sequence_deadline = sequence_since_ns_ + decoder_.wait_ms() * std::int64_t{1'000'000};
    if (decoder_.waiting()) until = std::min(until, sequence_deadline);

    // The terminal is read only while b800 has it: a read from the
    // background would stop the program (SIGTTIN). Output still to go is
    // written when the terminal can take it, and nothing is polled for it
    // otherwise.
    bool reading = restore_state.active != 0;
    pollfd fds[3] = {{reading ? restore_state.input_fd : -1, POLLIN, 0},
                     {restore_state.wake_pipe[0], POLLIN, 0},
                     {restore_state.output_fd, POLLOUT, 0}};
    nfds_t count = output_written_ < output_.size() && restore_state.active ? 3 : 2;
    timespec timeout{};
    timespec* timeout_pointer = nullptr;
    if (until != pc::display::FOREVER_NS) {
        std::int64_t left = std::max<std::int64_t>(0, until - now);
        timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
        timeout_pointer = &timeout;
    }
    int ready = ppoll(fds, count, timeout_pointer, nullptr);
    if (ready < 0) {
        for (auto& fd : fds) fd.revents = 0;
    }
    if (fds[1].revents & POLLIN) {
        char drain[64];
        while (::read(restore_state.wake_pipe[0], drain, sizeof drain) > 0) {}
    }
    if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_input();
    if (decoder_.waiting() && now_ns() >= sequence_deadline) {
        actions_.clear();
        decoder_.flush(actions_);
        for (const auto& action : actions_) pc::keyboard::push_key(action.key.ascii, action.key.scan);
        if (!actions_.empty()) key_wait_.key_arrived();
    }
    try_draw();
}

void TerminalDisplay::present(const pc::display::Frame& frame) {
    frames_latched_ = frame.number + 1;
    if (!frame.latest) return;
    frame_ = frame;
    have_frame_ = true;
    draw_due_ = true;
    try_draw();
}

void TerminalDisplay::event(pc::display::Event kind, unsigned) {
    if (kind != pc::display::Event::TONE || !restore_state.active || !has_bell_) return;
    // Rung once the frame on its way is whole, not inside its sequences.
    ++bells_due_;
    try_draw();
}

void TerminalDisplay::shutdown(int) {
    if (restore_state.active) {
        // What is already on its way goes out whole, then the restore.
        fcntl(restore_state.output_fd, F_SETFL, restore_state.saved_output_flags);
        output::write_all(restore_state.output_fd, output_.data() + output_written_, output_.size() - output_written_);
        output_.clear();
        output_written_ = 0;
    }
    leave_terminal(true);
}

}  // namespace

bool is_terminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<pc::display::Display> open_terminal(std::string& error) {
    if (!is_terminal()) {
        error = "standard input and output are not a terminal";
        return nullptr;
    }
    if (restore_state.active) {
        error = "the terminal display is already open";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    caps::Capabilities caps;
    if (!caps::read_capabilities(term, STDOUT_FILENO, caps, error)) return nullptr;
    if (!copy_mode_string(caps.enter, restore_state.enter, restore_state.enter_length) ||
        !copy_mode_string(caps.leave, restore_state.leave, restore_state.leave_length)) {
        error = "the terminal's mode strings are too long";
        return nullptr;
    }
    if (tcgetattr(STDIN_FILENO, &restore_state.saved) != 0) {
        error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return nullptr;
    }
    restore_state.raw = restore_state.saved;
    cfmakeraw(&restore_state.raw);
    restore_state.raw.c_cc[VMIN] = 1;
    restore_state.raw.c_cc[VTIME] = 0;
    restore_state.saved_output_flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (restore_state.wake_pipe[0] < 0 && pipe2(restore_state.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // The retrace the emulated PC waits for lasts 64 microseconds; the
    // default timer slack (50) would often wake us past it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    auto display = std::make_unique<TerminalDisplay>(caps);
    install_handlers();
    // Started in the background, b800 takes the terminal once it is
    // brought to the foreground (and then draws text cells: only the
    // terminal it owns can be asked what it shows).
    if (in_foreground()) {
        enter_terminal();
        pixels::start(restore_state.input_fd, restore_state.output_fd, term);
    }
    if (!prefix_leave(pixels::leave_sequence())) pixels::use_text_cells();
    display->read_size();
    return display;
}

}  // namespace platform::terminal
