#include "platform/web/page.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "platform/frontend/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/pc/machine.h"
#include "platform/pc/notes.h"
#include "platform/pc/palette.h"
#include "platform/pc/video.h"
#include "platform/web/keys.h"

// The page's half of the display, in the script that the build puts beside
// the program (b800-ui.js keeps the canvas, the key queue and the audio).

// Draws `width` x `height` RGBA pixels at `pixels` on the canvas. The text
// memory the frame shows, from `start` (in cells) moved up by `preset` scan
// lines, `rows` rows, is where the page's tests read the screen.
EM_JS(void, b800_page_draw,
      (const void* pixels, int width, int height, const std::uint8_t* text_memory, int start, int preset, int rows), {
          Module.b800Page.draw(HEAPU8.subarray(pixels, pixels + width * height * 4), width, height,
                               {memory : text_memory, start : start, preset : preset, rows : rows});
      });

// Pauses the program until `ms` milliseconds pass (when negative, until a
// key comes; the page wakes it once a second all the same), a key is queued
// or the page asks for a new session; 1 when woken early.
EM_ASYNC_JS(int, b800_page_sleep, (double ms), { return await Module.b800Page.sleep(ms); });

// The oldest queued key: its DOM key value into `name` (NUL-terminated),
// its modifiers as bits (1 Ctrl, 2 Shift, 4 Alt, 8 Meta); -1 when none is
// queued.
EM_JS(int, b800_page_take_key, (char* name, int size), {
    const k = Module.b800Page.takeKey();
    if (!k) return -1;
    stringToUTF8(k.key, name, size);
    return k.modifiers;
});

// Whether the page has asked for the machine to be switched off (a new
// set of pictures was given).
EM_JS(int, b800_page_power_off_requested, (), { return Module.b800Page.powerOffRequested() ? 1 : 0; });

EM_JS(void, b800_page_tone, (int hz), { Module.b800Page.tone(hz); });

EM_JS(void, b800_page_exited, (int code), { Module.b800Page.exited(code); });

namespace platform::web::page {

namespace {

constexpr double SHORTEST_SLEEP_MS = 0.5;

// The screen is at rest once this many frames drew nothing new; a wait for
// the start of a retrace then lasts this many frames.
constexpr std::uint64_t REST_FRAMES = 16;
constexpr std::int64_t RESTING_WAIT_FRAMES = 8;

// `t_ns` after power-on is when a vertical retrace starts.
bool is_retrace_start(std::int64_t t_ns) {
    return t_ns >= 0 && (t_ns + pc::display::RETRACE_NS) % pc::display::FRAME_NS == 0;
}

}  // namespace

int animation_period(const pc::display::Frame& frame) {
    if (frame.cursor_visible) return 8;
    std::size_t first = frame.start_address;
    return pc::display::any_blinking(frame, first, first + (frame.rows + 1u) * pc::display::COLUMNS) ? 16 : 0;
}

PageDisplay::PageDisplay(const raster::Style& style)
    : style_(style),
      width_(raster::screen_width(style)),
      indexes_(static_cast<std::size_t>(width_) * raster::SCAN_LINES),
      shown_(indexes_.size()),
      pixels_(indexes_.size()) {}

std::int64_t PageDisplay::now_ns() { return frontend::clock::now_ns(); }

void PageDisplay::wait(std::int64_t deadline_ns, bool for_key) {
    // At rest (nothing new drawn for a while, nothing on the screen that
    // moves by itself, no sound, no key since, and the text memory and the
    // scroll registers as drawn, so that the frames to come show the same),
    // a poll for the next retrace sleeps over several: each wake-up costs
    // the page a task, and the frames slept over are latched all the same
    // when the program wakes, as after any host that wakes late. A key
    // still wakes it at once.
    if (!for_key && is_retrace_start(deadline_ns - epoch_ns_) && resting())
        deadline_ns += (RESTING_WAIT_FRAMES - 1) * pc::display::FRAME_NS;
    frontend::key_wait::Shown shown =
        frontend::key_wait::presented(have_presented_, last_presented_, animation_period_);
    std::int64_t until = key_wait_.until(deadline_ns, for_key, shown, epoch_ns_);
    // Negative: nothing but a key can change the screen (the page then
    // knows the PC is at rest).
    double ms = -1;
    if (until != pc::display::FOREVER_NS) ms = std::max(0.0, static_cast<double>(until - now_ns()) / 1e6);
    // A wait shorter than the page's quickest wake-up (a timer comes 1 to 4
    // ms late, and each costs the page a task) is not given back: the
    // machine asks again until its time has come. The end of the retrace,
    // 64 microseconds after its start, is such a wait once a frame.
    if (ms >= 0 && ms < SHORTEST_SLEEP_MS) return;
    b800_page_sleep(ms);
    // A new session: the machine is switched off where it stands, and the
    // page powers it on again with the new pictures.
    if (b800_page_power_off_requested() != 0) pc::machine::exit_program(0);
    take_keys();
}

bool PageDisplay::resting() const {
    return drawn_once_ && last_presented_ - changed_frame_ >= REST_FRAMES && animation_period_ == 0 && !sounding_ &&
           !pc::notes::pending() && pc::video::start_address() == drawn_frame_.start_address &&
           pc::video::preset_row_scan() == drawn_frame_.preset_row_scan &&
           std::memcmp(pc::video::state.text_memory, drawn_memory_.data(), drawn_memory_.size()) == 0;
}

void PageDisplay::take_keys() {
    char name[32];
    bool any = false;
    for (int bits; (bits = b800_page_take_key(name, sizeof name)) >= 0;) {
        keys::Modifiers modifiers{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        pc::keys::BiosKey key;
        switch (pc::keys::translate(keys::press_for_key(name, modifiers), key)) {
        case pc::keys::KeyAction::KEY: pc::keyboard::push_key(key.ascii, key.scan); break;
        case pc::keys::KeyAction::CTRL_BREAK: pc::keyboard::press_ctrl_break(); break;
        case pc::keys::KeyAction::NONE: continue;
        }
        any = true;
    }
    if (!any) return;
    key_wait_.key_arrived();
    // What the key changes is drawn as soon as the program shows it.
    changed_frame_ = last_presented_;
}

void PageDisplay::present(const pc::display::Frame& frame) {
    have_presented_ = true;
    last_presented_ = frame.number;
    if (!frame.latest) return;
    animation_period_ = animation_period(frame);
    // A frame like the one drawn (the viewer at rest presents one every
    // retrace) costs a comparison; another is rastered, and sent to the
    // canvas only when its pixels or colours changed.
    if (drawn_once_ && same_as_drawn(frame)) return;
    changed_frame_ = frame.number;
    bool colours_changed = !drawn_once_ || frame.colours != drawn_frame_.colours;
    remember(frame);
    raster::draw_frame(frame, style_, raster::Image{indexes_.data(), width_, raster::SCAN_LINES, width_});
    if (!colours_changed && indexes_ == shown_) return;
    if (colours_changed) {
        for (int i = 0; i < pc::palette::COLOURS; ++i) {
            const auto& c = frame.colours[static_cast<std::size_t>(i)];
            // Little-endian RGBA, as the canvas's image data lays it out.
            rgba_[i] = 0xFF000000u | std::uint32_t{c.blue} << 16 | std::uint32_t{c.green} << 8 | c.red;
        }
    }
    drawn_once_ = true;
    shown_.swap(indexes_);
    for (std::size_t i = 0; i < shown_.size(); ++i) pixels_[i] = rgba_[shown_[i] & 0x0F];
    b800_page_draw(pixels_.data(), width_, raster::SCAN_LINES, frame.text_memory, frame.start_address,
                   frame.preset_row_scan, frame.rows);
}

bool PageDisplay::same_as_drawn(const pc::display::Frame& frame) const {
    const pc::display::Frame& a = frame;
    const pc::display::Frame& b = drawn_frame_;
    // What raster::draw_frame reads, but the frame's number and text memory:
    // the cursor's and the blink's phases stand for the number.
    bool cursor_on = a.cursor_visible && (a.number / 8) % 2 == 0;
    bool cursor_was_on = b.cursor_visible && (b.number / 8) % 2 == 0;
    bool same = cursor_on == cursor_was_on && a.start_address == b.start_address &&
                a.preset_row_scan == b.preset_row_scan && a.row_pitch == b.row_pitch && a.panning == b.panning &&
                a.char_width == b.char_width && a.rows == b.rows && a.char_height == b.char_height &&
                a.cursor_visible == b.cursor_visible && a.cursor_column == b.cursor_column &&
                a.cursor_row == b.cursor_row && a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end &&
                a.blink_enabled == b.blink_enabled && a.font[0] == b.font[0] && a.font[1] == b.font[1] &&
                a.font_generation == b.font_generation && a.colours == b.colours &&
                std::memcmp(frame.text_memory, drawn_memory_.data(), drawn_memory_.size()) == 0;
    if (!same || a.blink_visible == b.blink_visible) return same;
    // The blink's phase shows only on a screen with blinking cells on it.
    return !pc::display::any_blinking(a, 0, pc::display::TEXT_MEMORY_CELLS);
}

void PageDisplay::remember(const pc::display::Frame& frame) {
    drawn_frame_ = frame;
    drawn_frame_.text_memory = nullptr;
    std::memcpy(drawn_memory_.data(), frame.text_memory, drawn_memory_.size());
}

void PageDisplay::event(pc::display::Event kind, unsigned value) {
    if (kind == pc::display::Event::TONE) {
        sounding_ = true;
        b800_page_tone(static_cast<int>(value));
    }
    if (kind == pc::display::Event::SILENCE) {
        sounding_ = false;
        b800_page_tone(0);
    }
}

void PageDisplay::shutdown(int exit_code) {
    b800_page_tone(0);
    b800_page_exited(exit_code);
}

}  // namespace platform::web::page
