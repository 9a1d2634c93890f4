// The kinds of folder the DOS services see, behind one door: a host
// directory, and a pack (an archive file shown as a folder, and the folders
// and packs inside it). A path is resolved here to what it names, and only
// here is the pack reader (archive) asked: for a path the host says runs
// through a file, and for a file the host has whose name is a pack's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/listing.h"

namespace platform::dos::folders {

// The listing of a folder of either kind; null with a host errno in
// `host_error` when `path` is no folder (ENOTDIR, ENOENT) or cannot be read.
std::shared_ptr<const listing::Listing> list(const std::string& path, int& host_error);

// Whether a folder can be made current: a host directory the user may list
// and enter, or a pack folder that can be read.
bool can_enter(const std::string& path);

// Whether `path` is the top of a pack (a host pack file, or a pack member
// shown as a folder).
bool is_pack_top(const std::string& path);

// Opens the regular file or the pack member at `path` for reading (with the
// host open `flags` for a host file), never blocking nor acting on a device:
// a descriptor, or -1 with a DOS error code in `error`. A pack is a folder,
// refused as a directory is.
int open_file(const std::string& path, int flags, std::uint16_t& error);

void reset();  // forgets every listing and every pack (tests)

}  // namespace platform::dos::folders
