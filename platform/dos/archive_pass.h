// A pass of libarchive over a pack: from its file or, for a nested pack,
// from its bytes in memory, bounded in the decompressed bytes it goes
// through and in time, and cut when it passes either. The host's read hook
// is called at every read of the pack, so that typed keys and a Ctrl-Break
// are seen during a long pass as during a long file read.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/dos/pack.h"
#include "platform/dos/zip_directory.h"

namespace platform::dos::archive_pass {

using pack::MEMBER_SIZE_MAX;
using pack::SCAN_BYTES_MAX;
using pack::SCAN_SECONDS_MAX;

// Where a pass reads a pack from: its file, or the bytes of a nested one.
struct Source {
    ::archive* a = nullptr;
    int fd = -1;
    // The file is read at `file_at` with pread, so that seeks and skips,
    // many for an index, cost no system call.
    std::uint64_t file_at = 0;
    std::uint64_t file_size = 0;
    const std::uint8_t* memory = nullptr;
    std::size_t memory_size = 0;
    std::size_t memory_at = 0;
    timespec started = {};
    bool cut = false;           // the pass went past a bound
    std::uint64_t through = 0;  // decompressed bytes the pass has read or gone through itself
    // Reads start small after a seek (a header is wanted, not the next
    // 64 KiB) and double up to the block size as a member's data streams in.
    std::size_t read_size = 4096;
    std::unique_ptr<std::uint8_t[]> block;  // made at the first read of the file, not cleared
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source();
};

// Opens the pack for reading: a top-level pack's file, which must still be
// the one the pack was listed from, or a nested pack's bytes, which must be
// loaded. False with a host errno in `host_error`.
bool open_source(Source& source, pack::Pack& pack, int& host_error);
// `n` bytes at `offset` of what a source reads.
bool read_at(const Source& source, std::uint64_t offset, std::size_t n, std::uint8_t* out);
// The source as the ZIP directory reader reads it.
zip_directory::Bytes bytes_of(const Source& source);

// A pack open for a pass; closes everything it holds.
struct Reader {
    ::archive* a = nullptr;
    std::unique_ptr<Source> source;
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();
};

// Opens a pass over every format and filter read. With a `window`, the
// pass reads one ZIP member from its local header at that offset, as a
// stream.
constexpr std::uint64_t NO_WINDOW = UINT64_MAX;
bool open_reader(Reader& reader, pack::Pack& pack, int& host_error, std::uint64_t window = NO_WINDOW);

// The next header of a pass, counting members the same way on every pass:
// each header that is not the end counts, readable or not. False at the end
// or when the pack can be read no further.
bool next_member(Reader& reader, archive_entry*& entry, bool& usable);
// The path a header gives, "" for none.
const char* pathname_of(archive_entry* entry);

// Adds every member of the pass to the pack's tree, within its bounds.
// What the pass counts as members: the ZIP records are matched against it.
std::int64_t index_members(Reader& reader, pack::Pack& pack, std::uint64_t index_bytes_max);

// Goes on through the members after the current one up to `member` (the
// current one is `at`). In a stream that must be decompressed to be gone
// through, their data are read and counted against the pass's bound, so
// that a cut is known to lie in the member it happened in. False when the
// member cannot be reached: then `cut_at` is the member the cut lay in, or
// pack::NO_MEMBER when the pass ended otherwise.
bool go_to(Reader& reader, std::int64_t& at, std::int64_t member, archive_entry*& entry, bool& usable,
           std::int64_t& cut_at);

// How reading the current member's data went.
enum class Data : std::uint8_t { READ, REFUSED, FAILED };
// Its data to `take`, at most MEMBER_SIZE_MAX: REFUSED when `take` refused
// them or there were more, FAILED when the pass could not read them (or was
// cut in them: the source says so).
Data read_data(Reader& reader, const std::function<bool(const std::uint8_t*, std::size_t)>& take);

}  // namespace platform::dos::archive_pass
