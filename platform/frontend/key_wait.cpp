#include "platform/frontend/key_wait.h"

#include <algorithm>

#include "platform/pc/display.h"

namespace platform::frontend::key_wait {

std::int64_t KeyWait::until(std::int64_t deadline_ns, bool for_key, const Shown& shown, std::int64_t epoch_ns) {
    if (!for_key) {
        block_frame_ = NO_FRAME;
        return deadline_ns;
    }
    if (block_frame_ == NO_FRAME) block_frame_ = shown.next;
    auto frame_end_ns = [epoch_ns](std::uint64_t number) {
        return epoch_ns + pc::display::frame_end_after_power_on_ns(number);
    };
    // Let the frame end that shows what the program drew before it waited.
    if (!shown.any || shown.number < block_frame_) return std::min(deadline_ns, frame_end_ns(block_frame_));
    if (shown.period > 0) {
        auto period = static_cast<std::uint64_t>(shown.period);
        return std::min(deadline_ns, frame_end_ns((shown.phase / period + 1) * period));
    }
    return deadline_ns;
}

}  // namespace platform::frontend::key_wait
