// Packs as folders: a ZIP (or any other archive that libarchive reads) in a
// host directory is a folder, and its members and folders that folder's
// entries, named by the listing's rules. Paths inside a pack are host paths
// through the pack file ("/art/PACK.ZIP/SUB/X.ANS"); a pack inside a pack is
// a folder too, a few levels deep. Nothing is extracted to disk: a member is
// read when it is opened, into a sealed memory file, and refused past a size
// bound. The index of a pack is read once and kept (within a budget of all
// indexes together) until the pack file changes. Memory that cannot be had
// makes a member or a folder unreadable, never ends the program. The folder
// resolver (folders) is this module's only caller; it is the only user of
// libarchive and libdeflate, through the calls of archive_library, which
// loads them when the first pack is read. Its parts: the pack tree (pack),
// the ZIP directory reader (zip_directory), the libarchive pass
// (archive_pass) and what is kept between calls (pack_cache).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/listing.h"
#include "platform/dos/pack.h"

namespace platform::dos::archive {

using pack::MEMBER_SIZE_MAX;
using pack::MEMBERS_MAX;
using pack::NESTING_MAX;
using pack::SCAN_BYTES_MAX;
using pack::SCAN_SECONDS_MAX;

// The listing of a folder inside a pack, or of a pack's top: `path` is the
// pack file or goes through it. Null, with a host errno in `host_error`,
// when it is not such a folder (ENOTDIR, ENOENT) or the pack cannot be read
// at all (EACCES).
std::shared_ptr<const listing::Listing> list(const std::string& path, int& host_error);

// Whether `path` is the top of a pack (a host pack file, or a member shown
// as a folder).
bool is_top(const std::string& path);

// Opens the member at `path` (a path through a pack file): a read-only
// descriptor of a sealed memory file holding its bytes. -1 with a DOS error
// code in `error` when it is not there (2), is a folder, or cannot be read
// (5: encrypted, an unknown method, corrupt, larger than MEMBER_SIZE_MAX,
// out of memory).
int open_member(const std::string& path, std::uint16_t& error);

// What the module has done, for tests.
struct Counters {
    std::uint64_t indexes_read = 0;  // passes over a pack to list it
    std::uint64_t members_read = 0;  // members decompressed
    std::uint64_t passes = 0;        // libarchive passes opened, for indexes and members
};
const Counters& counters();

void reset();           // forgets every pack (tests)
void forget_members();  // forgets the members kept in memory (benchmarks)

}  // namespace platform::dos::archive
