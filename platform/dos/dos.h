// DOS file and directory services over the host file system: drives, 8.3
// names (with short aliases for host names that are not 8.3), per-drive
// current directories, directory searches, raw files and text streams, and
// the pending error code through which every failure reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded.h"

namespace platform::dos {

// Paths hold whatever the host path needs; names keep their DOS bounds.
constexpr std::size_t PATH_TEXT_MAX = 4096;
constexpr std::size_t NAME_TEXT_MAX = 12;  // NAME.EXT
using PathText = Bounded<PATH_TEXT_MAX>;
using NameText = Bounded<NAME_TEXT_MAX>;

// DOS error codes.
constexpr std::uint16_t ERROR_NONE = 0;
constexpr std::uint16_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint16_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint16_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint16_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint16_t ERROR_INVALID_DRIVE = 15;
constexpr std::uint16_t ERROR_NO_MORE_FILES = 18;
constexpr std::uint16_t ERROR_READ_PAST_END = 100;
constexpr std::uint16_t ERROR_FILE_NOT_OPEN = 103;
constexpr std::uint16_t ERROR_DRIVE_NOT_READY = 152;

// Attribute bits of a directory entry.
constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t ATTR_HIDDEN = 0x02;
constexpr std::uint8_t ATTR_SYSTEM = 0x04;
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t ATTR_ARCHIVE = 0x20;

// Access modes of open_raw.
constexpr std::uint8_t ACCESS_READ = 0;
constexpr std::uint8_t ACCESS_WRITE = 1;
constexpr std::uint8_t ACCESS_READ_WRITE = 2;

struct SearchResult {
    NameText name;  // as DOS gives it: upper-case 8.3 or an alias
    std::uint8_t attribute = 0;
    std::uint32_t size = 0;
};

struct RawFile {
    int handle = -1;  // host descriptor, -1 while closed
};

constexpr std::size_t STREAM_BUFFER_SIZE = 128;

// A text file open for reading. The 128-byte buffer is what the reading
// rules see; it is refilled from a larger host read-ahead kept with the
// stream, so that long files do not cost one system call per 128 bytes.
constexpr std::size_t STREAM_READ_AHEAD = 65536;
struct TextStream {
    int handle = -1;
    std::uint8_t buffer[STREAM_BUFFER_SIZE] = {};
    // Full width, though they never pass 128: `position` is stored and
    // loaded again for every byte read, which 16-bit fields made a third
    // slower.
    std::size_t position = 0;  // next byte in buffer
    std::size_t count = 0;     // valid bytes in buffer
    std::uint8_t read_ahead[STREAM_READ_AHEAD] = {};
    std::size_t ahead_position = 0;
    std::size_t ahead_count = 0;
    std::uint64_t taken = 0;         // file bytes moved into the buffer so far
    std::uint64_t end = UINT64_MAX;  // file offset where the physical end is put
};

// ---- Set-up by the platform before the system runs (ordinary C++). ----

// C: is the host root; each extra drive maps a letter D..Z to a host path.
// Returns false (and leaves the drive absent) for a bad letter or path.
bool map_drive(char letter, const std::string& host_path);
// The arguments of the command line, after the platform's own options.
void set_arguments(const std::vector<std::string>& arguments);
// The current drive and directory at start: the host's working directory.
// False (C:\\ current) when it cannot be had or its path is longer than the
// host takes.
bool start_in_host_directory();
void reset();  // no drives but C:, no arguments, current directory C:\ (tests)
// Called before every host read of a file, as DOS checks for Ctrl-Break
// during its services with BREAK=ON: the PC registers one that ends the
// program on a pending Ctrl-Break. A read asks the host for at most
// STREAM_READ_AHEAD bytes, so a long read comes back to it every few
// milliseconds. reset() clears it.
void set_read_hook(void (*hook)());

// ---- Pending error. ----
// The code itself, kept in the module's state (state.h); named here so
// that the inline reading path below can test it.
extern const std::uint16_t& pending_code;
inline std::uint16_t pending_io_error() { return pending_code; }
std::uint16_t take_pending_error();

// ---- Directories. ----
// Drive letter, colon, backslash and the path of the current drive.
void get_current_directory(PathText& out);
// Empty: nothing. "X:..." makes drive X current (stops if that is all),
// then the whole text goes to the directory change. Fails pending 15 or 3.
void set_current_directory(std::string_view text);

// Directory search with DOS wildcards; results through search_status and
// search_result. Never touches the pending error.
void search_first(std::string_view pattern, std::uint8_t attribute_mask);
void search_next();
std::uint16_t search_status();  // 0 found, 18 no more, else the DOS code
const SearchResult& search_result();

// Bytes of drive n (1 = A:), capped to the largest positive 32-bit value,
// at least one cluster for a drive that is there (a host file system that
// gives no size), or -1 for a drive that is not there.
std::int32_t drive_capacity(std::uint8_t drive);

// Directory through the last backslash, slash or colon; name up to the
// rest's first dot (at most 8); extension from that dot (at most 4).
void split_path(std::string_view path, PathText& directory, Bounded<8>& name, Bounded<4>& extension);

// ---- Command line. ----
std::uint16_t argument_count();
void argument_text(std::uint16_t n, PathText& out);  // n from 1

// ---- Raw files. ----
void open_raw(RawFile& file, std::string_view name, std::uint8_t access);
std::uint32_t raw_size(RawFile& file);
void seek_raw(RawFile& file, std::uint32_t position);
// Reads up to n bytes; fewer than n leaves pending 100. Returns the count.
std::uint16_t read_raw(RawFile& file, std::uint8_t* buffer, std::uint16_t n);
void close_raw(RawFile& file);

// ---- Text streams: read-only; the reading rules of a picture file. ----
void open_text(TextStream& stream, std::string_view name);
void close_text(TextStream& stream);  // not open: pending 103
// A picture is read a byte at a time, so the common case (no error pending,
// a byte in the buffer) is inline; the refill and the rules while an error
// is pending are in the *_refilling versions.
bool at_end_refilling(TextStream& stream);
bool at_line_end_refilling(TextStream& stream);
std::uint8_t read_char_refilling(TextStream& stream);

// Physical end, or next byte 1Ah.
inline bool at_end(TextStream& stream) {
    if (pending_code == ERROR_NONE && stream.position < stream.count) return stream.buffer[stream.position] == 0x1A;
    return at_end_refilling(stream);
}
// at_end, or next byte 0Dh.
inline bool at_line_end(TextStream& stream) {
    if (pending_code == ERROR_NONE && stream.position < stream.count) {
        std::uint8_t b = stream.buffer[stream.position];
        return b == 0x1A || b == 0x0D;
    }
    return at_line_end_refilling(stream);
}
// At the end: 1Ah, nothing consumed.
inline std::uint8_t read_char(TextStream& stream) {
    if (pending_code == ERROR_NONE && stream.position < stream.count) return stream.buffer[stream.position++];
    return read_char_refilling(stream);
}
void skip_line(TextStream& stream);  // through 0Dh and one 0Ah after it

// Puts the physical end of the stream at file offset `length`: the bytes
// from there on are never delivered (a SAUCE record behind a picture).
void limit_text(TextStream& stream, std::uint64_t length);

// For reading many bytes at once by the same rules: the bytes now in the
// buffer, which read_char would deliver one by one, refilling it when it is
// empty; 0 at the physical end and while an error is pending. `consume`
// takes the first n of them, as n calls of read_char would.
std::size_t buffered_refilling(TextStream& stream, const std::uint8_t*& bytes);
inline std::size_t buffered(TextStream& stream, const std::uint8_t*& bytes) {
    if (pending_code == ERROR_NONE && stream.position < stream.count) {
        bytes = stream.buffer + stream.position;
        return stream.count - stream.position;
    }
    return buffered_refilling(stream, bytes);
}
inline void consume(TextStream& stream, std::size_t n) {
    std::size_t left = stream.count - stream.position;
    stream.position += n < left ? n : left;
}

}  // namespace platform::dos
