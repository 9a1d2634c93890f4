// Blocking writes to the terminal, for what must go out whole: the modes
// entered and left, the start's question, the last frame before the restore.
// Safe in a signal handler (the restore on an ending signal writes with it).
#pragma once

#include <cstddef>

namespace platform::terminal::output {

// Writes all `length` bytes, going on after interruptions; stops at an
// error (a terminal gone or not taking more, in non-blocking mode).
void write_all(int fd, const char* data, std::size_t length);

}  // namespace platform::terminal::output
