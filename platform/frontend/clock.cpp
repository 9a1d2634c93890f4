#include "platform/frontend/clock.h"

#include <time.h>

namespace platform::frontend::clock {

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace platform::frontend::clock
