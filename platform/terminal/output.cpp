#include "platform/terminal/output.h"

#include <unistd.h>

#include <cerrno>

namespace platform::terminal::output {

void write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace platform::terminal::output
