// The page's display: the PC screen on a canvas, keys from the page, the
// speaker through the page's audio, one thread. The machine's waits yield
// to the browser (the build's Asyncify turns each into a pause of the
// program that the page's event loop resumes), so the page stays live while
// the PC sleeps, and a key wakes it at once.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/frontend/key_wait.h"
#include "platform/pc/display.h"
#include "platform/raster/raster.h"

namespace platform::web::page {

// How often, in frames, the screen changes with time alone: 8 with a shown
// cursor, 16 with blinking cells on it, 0 when nothing on it moves by itself.
int animation_period(const pc::display::Frame& frame);

class PageDisplay : public pc::display::Display {
public:
    explicit PageDisplay(const raster::Style& style);

    std::int64_t now_ns() override;
    void wait(std::int64_t deadline_ns, bool for_key) override;
    void present(const pc::display::Frame& frame) override;
    void event(pc::display::Event kind, unsigned value) override;
    void powered_on(std::int64_t epoch_ns) override { epoch_ns_ = epoch_ns; }
    void shutdown(int exit_code) override;

private:
    void take_keys();
    bool resting() const;
    bool same_as_drawn(const pc::display::Frame& frame) const;
    void remember(const pc::display::Frame& frame);

    raster::Style style_;
    int width_ = 0;
    std::vector<std::uint8_t> indexes_;  // the frame just drawn, as palette indexes
    std::vector<std::uint8_t> shown_;    // the frame on the canvas
    std::vector<std::uint32_t> pixels_;  // the same as the canvas's RGBA
    std::uint32_t rgba_[16] = {};        // the drawn frame's colours, as the canvas lays them out
    pc::display::Frame drawn_frame_;     // the last frame rastered, and its text memory
    std::vector<std::uint8_t> drawn_memory_ = std::vector<std::uint8_t>(pc::display::TEXT_MEMORY_BYTES);
    bool drawn_once_ = false;
    std::int64_t epoch_ns_ = 0;
    bool have_presented_ = false;
    std::uint64_t last_presented_ = 0;
    int animation_period_ = 0;
    std::uint64_t changed_frame_ = 0;  // the last frame rastered, or shown when a key came
    bool sounding_ = false;            // the speaker plays a tone
    frontend::key_wait::KeyWait key_wait_;
};

}  // namespace platform::web::page
