// Archives as folders: a ZIP (or any other archive that libarchive reads)
// in a host directory is listed as a directory, and its members and folders
// as that directory's entries, named by the listing's rules. Paths inside
// an archive are host paths through the archive file
// ("/art/PACK.ZIP/SUB/X.ANS"); an archive inside an archive is a folder too,
// a few levels deep. Nothing is extracted to disk: a member is read when it
// is opened, into a sealed memory file, and refused past a size bound. The
// index of an archive is read once and kept for the run, until the archive
// file changes. Member names are data: they never lead outside the
// archive's own tree. This module is the only one that uses libarchive (and
// libdeflate, for the stored and deflated members of a ZIP), through the
// calls of dos_archive_library, which loads them when the first is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/listing.h"

namespace platform::dos::archive {

// A member larger than this is refused as an unreadable file.
constexpr std::uint64_t MEMBER_SIZE_MAX = 64ull << 20;
// Archives inside archives are folders down to this depth (the archive in a
// host directory is depth 1); deeper ones are plain files.
constexpr int NESTING_MAX = 4;
// Decompressed bytes one pass over a compressed stream (a .tar.gz) may go
// through, listing it or looking for a member, before it is cut.
constexpr std::uint64_t SCAN_BYTES_MAX = 256ull << 20;
// A pass over an archive is cut after this long whatever it is doing.
constexpr int SCAN_SECONDS_MAX = 10;
// Members listed of one archive at most.
constexpr std::uint32_t MEMBERS_MAX = 65536;

// Whether a host file name (or the last component of a path) names an
// archive that is shown as a folder: by its extension, in any case.
bool is_archive_name(std::string_view name);

// The listing of a folder inside an archive, or of an archive's top: `path`
// is the archive file or goes through it. Null, with a host errno in
// `host_error`, when it is not such a folder (ENOTDIR, ENOENT) or the
// archive cannot be read at all (EACCES).
std::shared_ptr<const listing::Listing> list(const std::string& path, int& host_error);

// Whether `path` is the top of an archive (a host archive file, or an
// archive member shown as a folder).
bool is_archive_top(const std::string& path);

// Opens the member at `path` (a path through an archive file): a read-only
// descriptor of a sealed memory file holding its bytes. -1 with a DOS error
// code in `error` when it is not there (2), is a folder, or cannot be read
// (5: encrypted, an unknown method, corrupt, larger than MEMBER_SIZE_MAX).
int open_member(const std::string& path, std::uint16_t& error);

// What the module has done, for tests.
struct Counters {
    std::uint64_t indexes_read = 0;  // passes over an archive to list it
    std::uint64_t members_read = 0;  // members decompressed
};
const Counters& counters();

void reset();           // forgets every archive (tests)
void forget_members();  // forgets the members kept in memory (benchmarks)

}  // namespace platform::dos::archive
