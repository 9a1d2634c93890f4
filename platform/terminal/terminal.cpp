#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/frontend/clock.h"
#include "platform/frontend/key_wait.h"
#include "platform/pc/keyboard.h"
#include "platform/terminal/caps.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/output.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/render.h"
#include "platform/terminal/restore.h"

namespace platform::terminal {

namespace {

constexpr std::int64_t BACKGROUND_CHECK_NS = 100'000'000;

// The text renderer's view of the terminal, from terminfo.
render::Target text_target(const caps::Capabilities& caps) {
    render::Target target;
    target.depth = caps.depth;
    target.can_scroll = caps.can_scroll;
    target.clears_in_background = caps.clears_in_background;
    return target;
}

class TerminalDisplay : public pc::display::Display {
public:
    explicit TerminalDisplay(const caps::Capabilities& caps) : text_(text_target(caps)) {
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
    render::TextPresenter text_;
    presenter::Presenter* drawing_ = nullptr;  // the presenter that drew last
    std::string output_;                       // bytes for the terminal not yet written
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
    fit::Window cells;
    if (ioctl(restore::state.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        cells = fit::bounded(size.ws_col, size.ws_row, 0, 0);
    } else {
        size = winsize{};
        cells = fit::bounded(render::COLUMNS, pc::display::SCREEN_ROWS, 0, 0);
    }
    text_.set_window(cells);
    pixels::set_window(cells.columns, cells.rows, size.ws_xpixel, size.ws_ypixel);
}

void TerminalDisplay::take_resize() {
    if (!restore::state.resized) return;
    restore::state.resized = 0;
    read_size();
    text_.invalidate();
    if (pixels::presenter() != nullptr) pixels::presenter()->invalidate();
    draw_due_ = have_frame_;
}

// Writes what the terminal takes now, without blocking. True when nothing
// is left; otherwise the rest goes out when the terminal is writable again.
bool TerminalDisplay::flush_output() {
    if (output_written_ < output_.size()) {
        int fd = restore::state.output_fd;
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
    if (restore::state.continued) {
        restore::state.continued = 0;
        // Continued in the background: the terminal is the shell's, and
        // whatever b800 had set there is the shell's to keep or change now.
        // Continued in the foreground after a stop b800 could not see
        // (SIGSTOP): the shell may have put back cooked mode; take it again.
        if (restore::state.active) {
            take_back_ = restore::in_foreground();
            restore::state.active = 0;
        }
    }
    // Brought to the foreground (fg sends no signal to a job that runs):
    // take the terminal and redraw it whole.
    if ((restore::state.active || !restore::in_foreground()) && !take_back_) return;
    take_back_ = false;
    output_.clear();
    output_written_ = 0;
    decoder_.flush(actions_);
    actions_.clear();
    restore::enter();
    text_.invalidate();
    restore::state.resized = 1;
}

void TerminalDisplay::try_draw() {
    take_job_control();
    take_resize();
    if (!restore::state.active) return;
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
    // Pixels where the window holds them at 1:1, else text cells, which say why.
    presenter::Presenter* pixels = pixels::presenter();
    presenter::Presenter* chosen = pixels != nullptr && pixels->fits(frame_) ? pixels : &text_;
    text_.set_note(pixels != nullptr && chosen == &text_ ? pixels::too_small_note() : std::string());
    if (chosen != drawing_) {
        if (drawing_ != nullptr) drawing_->leave(output_);
        chosen->invalidate();
        drawing_ = chosen;
    }
    blinking_ = chosen->present(frame_, output_).blinking;
    drawn_number_ = frame_.number;
    draw_due_ = false;
    flush_output();
}

void TerminalDisplay::read_input() {
    char bytes[1024];
    ssize_t n = ::read(restore::state.input_fd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The terminal hung up: end as the hangup signal does.
        restore::leave(false);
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
    if (!restore::state.active) until = std::min(until, now + BACKGROUND_CHECK_NS);
    std::int64_t sequence_deadline = sequence_since_ns_ + decoder_.wait_ms() * std::int64_t{1'000'000};
    if (decoder_.waiting()) until = std::min(until, sequence_deadline);

    // The terminal is read only while b800 has it: a read from the
    // background would stop the program (SIGTTIN). Output still to go is
    // written when the terminal can take it, and nothing is polled for it
    // otherwise.
    bool reading = restore::state.active != 0;
    pollfd fds[3] = {{reading ? restore::state.input_fd : -1, POLLIN, 0},
                     {restore::state.wake_pipe[0], POLLIN, 0},
                     {restore::state.output_fd, POLLOUT, 0}};
    nfds_t count = output_written_ < output_.size() && restore::state.active ? 3 : 2;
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
        while (::read(restore::state.wake_pipe[0], drain, sizeof drain) > 0) {}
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
    if (kind != pc::display::Event::TONE || !restore::state.active || !has_bell_) return;
    // Rung once the frame on its way is whole, not inside its sequences.
    ++bells_due_;
    try_draw();
}

void TerminalDisplay::shutdown(int) {
    if (restore::state.active) {
        // What is already on its way goes out whole, then the restore.
        fcntl(restore::state.output_fd, F_SETFL, restore::state.saved_output_flags);
        output::write_all(restore::state.output_fd, output_.data() + output_written_, output_.size() - output_written_);
        output_.clear();
        output_written_ = 0;
    }
    restore::leave(true);
}

}  // namespace

bool is_terminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<pc::display::Display> open_terminal(std::string& error) {
    if (!is_terminal()) {
        error = "standard input and output are not a terminal";
        return nullptr;
    }
    if (restore::state.active) {
        error = "the terminal display is already open";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    caps::Capabilities caps;
    if (!caps::read_capabilities(term, STDOUT_FILENO, caps, error)) return nullptr;
    if (!restore::prepare(caps.enter, caps.leave, error)) return nullptr;
    // The retrace the emulated PC waits for lasts 64 microseconds; the
    // default timer slack (50) would often wake us past it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    auto display = std::make_unique<TerminalDisplay>(caps);
    restore::install_handlers();
    // Started in the background, b800 takes the terminal once it is
    // brought to the foreground (and then draws text cells: only the
    // terminal it owns can be asked what it shows).
    if (restore::in_foreground()) {
        restore::enter();
        pixels::start(restore::state.input_fd, restore::state.output_fd, term);
    }
    if (!restore::prefix_leave(pixels::leave_sequence())) pixels::use_text_cells();
    display->read_size();
    return display;
}

}  // namespace platform::terminal
