// The state of the DOS file services (platform/dos/dos.cpp), visible to tests.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/listing.h"
#include "platform/dos/names.h"

namespace platform::dos {

constexpr int DRIVE_COUNT = 26;
constexpr int DRIVE_C = 2;  // drive numbers here count from 0 = A:

struct Drive {
    bool present = false;
    std::string root;                  // host directory of the drive's root
    std::vector<std::string> current;  // host names from the root down
};

// A directory search between search_first and the last search_next.
struct Search {
    bool active = false;
    std::shared_ptr<const listing::Listing> listing;
    names::Pattern pattern;
    std::uint8_t mask = 0;
    bool dots = false;  // "." and ".." come first: not a drive's root
    long next = 0;      // -2 ".", -1 "..", then the index of the next entry
    long only = -1;     // the one entry named exactly by its host name
};

std::array<Drive, DRIVE_COUNT> initial_drives();

struct DosState {
    std::uint16_t pending = ERROR_NONE;
    std::array<Drive, DRIVE_COUNT> drives = initial_drives();
    int current_drive = DRIVE_C;
    std::vector<std::string> arguments;
    Search search;
    std::uint16_t search_status = ERROR_NO_MORE_FILES;
    SearchResult result;
    void (*read_hook)() = nullptr;  // called before every host read of a file
};
extern DosState state;

// For the modules of the DOS services: a failure made pending, and the DOS
// code of a host errno (ENOENT says "file" or "path" by whether the
// directory that should hold the name exists).
void fail(std::uint16_t code);
std::uint16_t dos_error(int host_error, bool directory_exists = true);
// Calls the read hook: before every host read of a file, and of a pack.
void call_read_hook();
// A host read of a file, at `offset` or (when negative) at the descriptor's
// position, that never waits: "nothing yet" from a file that would block (a
// kernel log) is its end. Calls the read hook first.
ssize_t read_host(int fd, void* buffer, std::size_t n, std::int64_t offset = -1);

}  // namespace platform::dos
