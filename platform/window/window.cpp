#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/frontend/clock.h"
#include "platform/frontend/key_wait.h"
#include "platform/pc/keys.h"
#include "platform/window/audio.h"
#include "platform/window/keys.h"
#include "platform/window/presenter.h"
#include "platform/window/x11.h"

namespace platform::window {

namespace {

using pc::display::TEXT_MEMORY_BYTES;
constexpr std::size_t FONT_TABLE_BYTES = 256 * pc::display::GLYPH_BYTES;  // one of a frame's two glyph tables
// How long the PC's exit waits for the window to close before it goes anyway.
constexpr auto CLOSE_WAIT = std::chrono::seconds(2);
// The window thread looks at the PC's frames at least this often, should a
// wake-up event ever be lost.
constexpr int EVENT_WAIT_MS = 100;

struct KeyForPc {
    pc::keys::KeyAction action = pc::keys::KeyAction::NONE;
    pc::keys::BiosKey key;
};

// The frame shows something that changes with time alone: a visible cursor
// (8 frames on, 8 off) or a blinking cell on the screen (16 and 16).
int animation_period(const pc::display::Frame& frame) {
    if (frame.cursor_visible) return 8;
    std::size_t first = frame.start_address;
    return pc::display::any_blinking(frame, first, first + (frame.rows + 1u) * pc::display::COLUMNS) ? 16 : 0;
}

class WindowDisplay : public pc::display::Display {
public:
    ~WindowDisplay() override { close(); }

    bool open(const Settings& settings, std::string& error);
    void serve();

    std::int64_t now_ns() override { return frontend::clock::now_ns(); }
    void powered_on(std::int64_t epoch_ns) override { epoch_ns_ = epoch_ns; }
    void wait(std::int64_t deadline_ns, bool for_key) override;
    void present(const pc::display::Frame& frame) override;
    void event(pc::display::Event kind, unsigned value) override;
    void shutdown(int exit_code) override;

private:
    void close();
    void post_wake();
    void queue_for_pc(const pc::keys::HostPress& press);
    void handle(const SDL_Event& event, bool& redraw);

    // Shared by the two threads, under mutex_.
    std::mutex mutex_;
    std::condition_variable pc_wake_;  // keys for the PC, or the window closed
    std::vector<KeyForPc> keys_for_pc_;
    pc::display::Frame latched_;
    std::vector<std::uint8_t> latched_memory_ = std::vector<std::uint8_t>(TEXT_MEMORY_BYTES, 0);
    // The frame's two glyph tables, copied when they change.
    std::vector<std::uint8_t> latched_font_ = std::vector<std::uint8_t>(2 * FONT_TABLE_BYTES, 0);
    bool latched_has_font_ = false;
    bool font_copied_ = false;
    std::uint32_t latched_font_generation_ = 0;
    std::uint64_t latched_serial_ = 0;
    bool shutdown_requested_ = false;
    bool closed_ = false;
    std::atomic<bool> wake_posted_{false};
    Uint32 wake_event_ = 0;

    // Set when the window opens, before the PC's thread starts.
    program::Calls calls_;

    // The PC's thread only.
    std::int64_t epoch_ns_ = 0;
    bool have_presented_ = false;
    std::uint64_t last_presented_ = 0;
    int animation_period_ = 0;
    frontend::key_wait::KeyWait key_wait_;
    std::vector<KeyForPc> keys_taken_;

    // The window's thread only.
    SDL_Window* window_ = nullptr;
    presenter::Presenter presenter_;
    audio::Speaker speaker_;
    pc::display::Frame frame_;
    std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(TEXT_MEMORY_BYTES, 0);
    std::vector<std::uint8_t> font_ = std::vector<std::uint8_t>(2 * FONT_TABLE_BYTES, 0);
    std::uint64_t drawn_serial_ = 0;
};

bool WindowDisplay::open(const Settings& settings, std::string& error) {
    if (!desktop_available()) {
        error = "no desktop to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    // SIGINT and SIGTERM keep their usual effect instead of becoming a
    // close request that the program might not read for a while.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A desktop's drivers only: SDL's others (the console's, an offscreen
    // one) would open a "window" nobody sees when the desktop cannot be
    // reached. SDL_VIDEODRIVER, set by the user, still decides.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool have_x = x != nullptr && *x != '\0';
    bool have_wayland = wayland != nullptr && *wayland != '\0';
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                            have_x && have_wayland ? "x11,wayland"
                            : have_x               ? "x11"
                                                   : "wayland",
                            SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window on the desktop (") +
                (have_x ? std::string("DISPLAY=") + x : std::string("WAYLAND_DISPLAY=") + wayland) +
                "): " + SDL_GetError();
        return false;
    }
    wake_event_ = SDL_RegisterEvents(1);
    calls_ = settings.calls;
    raster::Style style;
    style.char_width = settings.char_width;
    int width = calls_.screen_width(style);
    double row_scale = presenter::row_height(width, settings.four_by_three);
    SDL_Rect usable{0, 0, width, raster::SCAN_LINES};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) usable = {0, 0, mode.w, mode.h};
    }
    int scale = std::max(1, presenter::whole_scale(usable.w, usable.h, width, raster::SCAN_LINES, row_scale));
    window_ = SDL_CreateWindow("b800", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                               static_cast<int>(std::lround(raster::SCAN_LINES * row_scale * scale)),
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        close();
        return false;
    }
    window_x11::watch(window_);
    if (!presenter_.open(window_, calls_, style, settings.four_by_three, error)) {
        close();
        return false;
    }
    // A renderer of OpenGL makes SDL replace the window by one of its own.
    window_x11::watch(window_);
    // Shown once it can be drawn in: black, never a moment of garbage.
    presenter_.present();
    SDL_ShowWindow(window_);
    presenter_.present();
    speaker_.open();  // no audio device: a silent speaker
    return true;
}

void WindowDisplay::close() {
    speaker_.close();
    // A window destroyed by someone else takes nothing more: the process ends.
    if (window_x11::gone()) return;
    presenter_.close();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    // SDL's video subsystem stays up: the process ends next, and the
    // libraries it loaded stay loaded until then, so that whatever they
    // keep is still theirs (and named) when the leak checker looks.
}

void WindowDisplay::post_wake() {
    if (wake_posted_.exchange(true) || window_x11::gone()) return;
    SDL_Event event{};
    event.type = wake_event_;
    SDL_PushEvent(&event);
}

void WindowDisplay::wait(std::int64_t deadline_ns, bool for_key) {
    frontend::key_wait::Shown shown =
        frontend::key_wait::presented(have_presented_, last_presented_, animation_period_);
    std::int64_t until = key_wait_.until(deadline_ns, for_key, shown, epoch_ns_);
    {
        std::unique_lock lock(mutex_);
        auto keys_waiting = [this] { return !keys_for_pc_.empty(); };
        if (until == pc::display::FOREVER_NS) {
            pc_wake_.wait(lock, keys_waiting);
        } else {
            std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(until)};
            pc_wake_.wait_until(lock, at, keys_waiting);
        }
        keys_taken_.swap(keys_for_pc_);
    }
    for (const KeyForPc& k : keys_taken_) {
        if (k.action == pc::keys::KeyAction::CTRL_BREAK)
            calls_.press_ctrl_break();
        else
            calls_.push_key(k.key.ascii, k.key.scan);
    }
    if (!keys_taken_.empty()) key_wait_.key_arrived();
    keys_taken_.clear();
}

void WindowDisplay::present(const pc::display::Frame& frame) {
    have_presented_ = true;
    last_presented_ = frame.number;
    if (!frame.latest) return;
    animation_period_ = animation_period(frame);
    {
        std::lock_guard lock(mutex_);
        latched_ = frame;
        latched_.text_memory = nullptr;
        std::memcpy(latched_memory_.data(), frame.text_memory, TEXT_MEMORY_BYTES);
        // The glyphs too, when they changed: the PC may load others meanwhile.
        latched_.font[0] = latched_.font[1] = nullptr;
        latched_has_font_ = frame.font[0] != nullptr && frame.font[1] != nullptr;
        if (latched_has_font_ && (frame.font_generation != latched_font_generation_ || !font_copied_)) {
            std::memcpy(latched_font_.data(), frame.font[0], FONT_TABLE_BYTES);
            std::memcpy(latched_font_.data() + FONT_TABLE_BYTES, frame.font[1], FONT_TABLE_BYTES);
            latched_font_generation_ = frame.font_generation;
            font_copied_ = true;
        }
        ++latched_serial_;
    }
    post_wake();
}

void WindowDisplay::event(pc::display::Event kind, unsigned value) {
    if (kind == pc::display::Event::TONE || kind == pc::display::Event::NOTE) speaker_.set_tone(value);
    if (kind == pc::display::Event::SILENCE) speaker_.set_tone(0);
}

void WindowDisplay::shutdown(int) {
    speaker_.set_tone(0);
    std::unique_lock lock(mutex_);
    shutdown_requested_ = true;
    lock.unlock();
    wake_posted_ = false;
    post_wake();
    lock.lock();
    pc_wake_.wait_for(lock, CLOSE_WAIT, [this] { return closed_; });
}

void WindowDisplay::queue_for_pc(const pc::keys::HostPress& press) {
    KeyForPc k;
    k.action = calls_.translate_key(press, k.key);
    if (k.action == pc::keys::KeyAction::NONE) return;
    {
        std::lock_guard lock(mutex_);
        keys_for_pc_.push_back(k);
    }
    pc_wake_.notify_all();
}

void WindowDisplay::handle(const SDL_Event& event, bool& redraw) {
    if (event.type == wake_event_) {
        wake_posted_ = false;
        return;
    }
    switch (event.type) {
    case SDL_KEYDOWN: queue_for_pc(keys::press_for_key(event.key.keysym)); break;
    case SDL_TEXTINPUT:
        queue_for_pc(keys::press_for_text(event.text.text, static_cast<Uint16>(SDL_GetModState())));
        break;
    case SDL_SYSWMEVENT:
        if (!window_x11::destroyed(event)) break;
        [[fallthrough]];
    case SDL_QUIT: {
        // Closing the window is Ctrl-Break: the program ends as it does.
        pc::keys::HostPress press;
        press.key = pc::keys::HostKey::BREAK;
        press.ctrl = true;
        queue_for_pc(press);
        break;
    }
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_RESTORED)
            redraw = true;
        break;
    default: break;
    }
}

void WindowDisplay::serve() {
    for (;;) {
        bool redraw = false;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, EVENT_WAIT_MS)) handle(event, redraw);
        while (SDL_PollEvent(&event)) handle(event, redraw);
        {
            std::lock_guard lock(mutex_);
            if (shutdown_requested_) break;
            if (latched_serial_ != drawn_serial_) {
                drawn_serial_ = latched_serial_;
                frame_ = latched_;
                std::memcpy(memory_.data(), latched_memory_.data(), TEXT_MEMORY_BYTES);
                if (latched_has_font_) std::memcpy(font_.data(), latched_font_.data(), font_.size());
            }
        }
        frame_.text_memory = memory_.data();
        if (latched_has_font_) {
            frame_.font[0] = font_.data();
            frame_.font[1] = font_.data() + FONT_TABLE_BYTES;
        }
        if (drawn_serial_ > 0 && presenter_.update(frame_)) redraw = true;
        // With vsync this waits for the host's refresh; whatever the PC
        // latched meanwhile is taken at the next turn.
        if (redraw && !window_x11::gone()) presenter_.present();
    }
    close();
    std::lock_guard lock(mutex_);
    closed_ = true;
    pc_wake_.notify_all();
}

}  // namespace

std::unique_ptr<pc::display::Display> open_window(const Settings& settings, std::string& error) {
    auto window = std::make_unique<WindowDisplay>();
    if (!window->open(settings, error)) return nullptr;
    return window;
}

void run(std::unique_ptr<pc::display::Display> window, void (*system)(pc::display::Display* display)) {
    auto* shown = static_cast<WindowDisplay*>(window.release());
    std::thread pc([shown, system] {
        // The retrace the emulated PC waits for lasts 64 microseconds; the
        // default timer slack (50) would often wake it past the end.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        system(shown);
    });
    pc.detach();
    shown->serve();
    // The PC's thread ends the process once its exit has seen the window closed.
    for (;;) pause();
}

}  // namespace platform::window

// For builds with the leak checker: D-Bus, which SDL starts, keeps a buffer
// it never frees by design; it is not ours to report.
// NOLINTNEXTLINE(readability-identifier-naming): the leak checker looks for this name
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
// NOLINTNEXTLINE(readability-identifier-naming): and this one
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
