// The files of the DOS services: raw files and text streams, over host
// files and pack members alike.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/folders.h"
#include "platform/dos/paths.h"
#include "platform/dos/state.h"

namespace platform::dos {

namespace {

constexpr std::uint16_t ERROR_INVALID_ACCESS = 12;

int open_named(std::string_view name, int flags, std::uint16_t& error) {
    std::string path;
    error = paths::resolve_file(name, path);
    if (error != ERROR_NONE) return -1;
    return folders::open_file(path, flags, error);
}

// Makes sure a byte is in the stream's buffer: refills it from the
// read-ahead, and the read-ahead from the file. False at the physical end,
// or with the refill's error pending and the buffer empty.
bool fill(TextStream& stream) {
    if (stream.position < stream.count) return true;
    if (state.pending != ERROR_NONE) return false;
    stream.position = 0;
    stream.count = 0;
    if (stream.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return false;
    }
    if (stream.taken >= stream.end) return false;
    if (stream.ahead_position >= stream.ahead_count) {
        stream.ahead_position = 0;
        stream.ahead_count = 0;
        ssize_t got = read_host(stream.handle, stream.read_ahead, STREAM_READ_AHEAD);
        if (got < 0) {
            fail(dos_error(errno));
            return false;
        }
        stream.ahead_count = static_cast<std::size_t>(got);
    }
    std::size_t n = std::min(STREAM_BUFFER_SIZE, stream.ahead_count - stream.ahead_position);
    if (stream.end - stream.taken < n) n = static_cast<std::size_t>(stream.end - stream.taken);
    if (n != 0) std::memcpy(stream.buffer, stream.read_ahead + stream.ahead_position, n);
    stream.ahead_position += n;
    stream.count = n;
    stream.taken += n;
    return n != 0;
}

void clear_stream(TextStream& stream) {
    stream.handle = -1;
    stream.position = 0;
    stream.count = 0;
    stream.ahead_position = 0;
    stream.ahead_count = 0;
    stream.taken = 0;
    stream.end = UINT64_MAX;
}

}  // namespace

// ---- Raw files ----

void open_raw(RawFile& file, std::string_view name, std::uint8_t access) {
    if (file.handle >= 0) close_raw(file);  // a handle is never dropped open
    int flags = 0;
    switch (access) {
    case ACCESS_READ: flags = O_RDONLY; break;
    case ACCESS_WRITE: flags = O_WRONLY; break;
    case ACCESS_READ_WRITE: flags = O_RDWR; break;
    default: fail(ERROR_INVALID_ACCESS); return;
    }
    std::uint16_t error = ERROR_NONE;
    int fd = open_named(name, flags, error);
    if (fd < 0) {
        fail(error);
        return;
    }
    file.handle = fd;
}

std::uint32_t raw_size(RawFile& file) {
    if (file.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return 0;
    }
    struct stat st {};
    if (fstat(file.handle, &st) != 0) {
        fail(dos_error(errno));
        return 0;
    }
    if (st.st_size > static_cast<off_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<std::uint32_t>(st.st_size);
}

void seek_raw(RawFile& file, std::uint32_t position) {
    if (file.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return;
    }
    if (lseek(file.handle, static_cast<off_t>(position), SEEK_SET) < 0) fail(dos_error(errno));
}

std::uint16_t read_raw(RawFile& file, std::uint8_t* buffer, std::uint16_t n) {
    if (file.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return 0;
    }
    std::size_t total = 0;
    while (total < n) {
        ssize_t got = read_host(file.handle, buffer + total, n - total);
        if (got < 0) {
            fail(dos_error(errno));
            return static_cast<std::uint16_t>(total);
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    if (total < n) fail(ERROR_READ_PAST_END);
    return static_cast<std::uint16_t>(total);
}

void close_raw(RawFile& file) {
    if (file.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return;
    }
    int result = close(file.handle);
    file.handle = -1;
    if (result != 0 && errno != EINTR) fail(dos_error(errno));
}

// ---- Text streams ----

void open_text(TextStream& stream, std::string_view name) {
    if (stream.handle >= 0) close(stream.handle);  // a handle is never dropped open
    clear_stream(stream);
    std::uint16_t error = ERROR_NONE;
    int fd = open_named(name, O_RDONLY, error);
    if (fd < 0) {
        fail(error);
        return;
    }
    stream.handle = fd;
}

void close_text(TextStream& stream) {
    if (stream.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return;
    }
    int result = close(stream.handle);
    clear_stream(stream);
    if (result != 0 && errno != EINTR) fail(dos_error(errno));
}

bool at_end_refilling(TextStream& stream) {
    if (state.pending != ERROR_NONE) return true;
    if (!fill(stream)) return true;
    return stream.buffer[stream.position] == 0x1A;
}

bool at_line_end_refilling(TextStream& stream) {
    if (at_end_refilling(stream)) return true;
    return stream.buffer[stream.position] == 0x0D;
}

std::uint8_t read_char_refilling(TextStream& stream) {
    if (state.pending != ERROR_NONE || !fill(stream)) return 0x1A;
    return stream.buffer[stream.position++];
}

void skip_line(TextStream& stream) {
    if (state.pending != ERROR_NONE) return;
    while (fill(stream)) {
        std::uint8_t b = stream.buffer[stream.position];
        if (b == 0x1A) return;
        ++stream.position;
        if (b == 0x0D) {
            if (fill(stream) && stream.buffer[stream.position] == 0x0A) ++stream.position;
            return;
        }
    }
}

void limit_text(TextStream& stream, std::uint64_t length) {
    stream.end = length;
    // Bytes past the new end already in the buffer and not yet read go too.
    if (stream.taken > stream.end) {
        std::uint64_t unread = stream.count - stream.position;
        std::uint64_t cut = std::min(stream.taken - stream.end, unread);
        stream.count -= static_cast<std::size_t>(cut);
        stream.taken -= cut;
    }
}

std::size_t buffered_refilling(TextStream& stream, const std::uint8_t*& bytes) {
    bytes = stream.buffer + stream.position;
    if (state.pending != ERROR_NONE || !fill(stream)) return 0;
    bytes = stream.buffer + stream.position;
    return stream.count - stream.position;
}

}  // namespace platform::dos
