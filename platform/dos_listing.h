// Host directory listings as DOS sees them: the directories and regular
// files of one host directory, each with its DOS name (the upper-cased host
// name when that is 8.3 and unique in any case, else a short alias), sorted
// by host name bytes. Listings are cached per directory and made again when
// the directory changes, so repeated searches and opens cost one stat.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::dos::listing {

struct Entry {
    std::string host_name;
    std::string dos_name;  // empty when no alias was left for it (never listed)
    bool directory = false;
    bool hidden = false;   // a host dot-file
};

// What identifies a directory's content: when any of it differs, the
// directory has changed since it was listed.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified = {};
    timespec changed = {};
    off_t size = 0;
    nlink_t links = 0;
};

struct Listing {
    std::string host_path;
    std::vector<Entry> entries;  // sorted by host name bytes
    std::unordered_map<std::string, std::uint32_t> by_dos_name;
    Stamp stamp;
    timespec listed_at = {};  // coarse clock just before the directory was read
};

constexpr std::size_t CACHE_SIZE = 16;

struct ListingState {
    std::vector<std::shared_ptr<const Listing>> cache;  // most recently used first
    std::uint64_t listings_made = 0;                    // host directory reads so far
};
extern ListingState state;

void reset();

// The listing of the host directory `host_path`; null with the host's errno
// in `host_error` when it cannot be read.
std::shared_ptr<const Listing> list(const std::string& host_path, int& host_error);

// The entry with exactly this host name, or null.
const Entry* find_host_name(const Listing& listing, std::string_view host_name);
// The entry whose DOS name is `name` in any case, or null.
const Entry* find_dos_name(const Listing& listing, std::string_view name);

}  // namespace platform::dos::listing
