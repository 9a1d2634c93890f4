// The host's monotonic clock, as the live front ends (terminal and window)
// give it to the PC: nanoseconds from an arbitrary start, never going back.
#pragma once

#include <cstdint>

namespace platform::frontend::clock {

std::int64_t now_ns();

}  // namespace platform::frontend::clock
