// Host directory listings as DOS sees them: the directories and regular
// files of one host directory, each with its DOS name (the upper-cased host
// name when that is 8.3 and unique in any case, else a short alias), sorted
// by host name bytes. Listings are cached per directory and made again when
// the directory changes, so repeated searches and opens cost one stat. An
// alias, once given, stays with its host name for the rest of the run.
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

// What is known of a file entry beyond its listing: the host is asked only
// when a search delivers the file with its size and read-only bit, and once
// per listing.
enum class Examined : std::uint8_t { NOT_YET, PRESENT, GONE };

// One entry; its host name lies in the listing's `names`. Trivially
// copyable, so that sorting 100,000 of them moves no strings.
constexpr std::size_t DOS_NAME_MAX = 12;
struct Entry {
    std::uint32_t name_at = 0;
    std::uint32_t name_length = 0;
    char dos[DOS_NAME_MAX] = {};  // empty when no alias was left for it (never listed)
    std::uint8_t dos_length = 0;
    bool directory = false;
    bool hidden = false;  // a host dot-file
    // Filled in by `examine` in a listing that is otherwise never changed.
    mutable Examined examined = Examined::NOT_YET;
    mutable bool read_only = false;  // the user cannot write it
    mutable std::uint32_t size = 0;  // bytes, capped to the largest 32-bit value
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

Stamp stamp_of(const struct stat& st);
// A file's stamp, which says whether its content has changed (its count of
// links does not).
Stamp file_stamp(const struct stat& st);
bool same_stamp(const Stamp& a, const Stamp& b);

struct Listing {
    std::string host_path;
    std::string names;           // every host name, one after another
    std::vector<Entry> entries;  // sorted by host name bytes
    // Open addressing over entry indices by DOS name, each with its name's
    // hash above it; NO_ENTRY marks a free slot.
    static constexpr std::uint64_t NO_ENTRY = UINT64_MAX;
    // Made on the first lookup when no alias needed it (mutable for that).
    mutable std::vector<std::uint64_t> by_dos_name;
    Stamp stamp;
    timespec listed_at = {};  // coarse clock just before the directory was read
};

inline std::string_view host_name(const Listing& listing, const Entry& e) {
    return std::string_view(listing.names).substr(e.name_at, e.name_length);
}
inline std::string_view dos_name(const Entry& e) { return {e.dos, e.dos_length}; }

constexpr std::size_t CACHE_SIZE = 16;

// The aliases of one host directory's entries as its latest listing gave
// them, sorted by host name bytes. A later listing gives the same names the
// same aliases, so a DOS path kept by the caller ("C:\TMP\LONGDI~2") does
// not come to mean another directory, or none, when a sibling with the same
// alias basis is added or removed.
struct RememberedAlias {
    std::uint32_t name_at = 0;  // host name in the `names` of its Remembered
    std::uint32_t name_length = 0;
    char dos[DOS_NAME_MAX] = {};
    std::uint8_t dos_length = 0;
};
struct Remembered {
    std::string names;
    std::vector<RememberedAlias> aliases;
};

struct ListingState {
    std::vector<std::shared_ptr<const Listing>> cache;  // most recently used first
    // By host directory path, for the whole run: the cache forgets listings,
    // this does not. Names gone from a directory go when it is listed again.
    std::unordered_map<std::string, Remembered> remembered;
    std::uint64_t listings_made = 0;   // host directory reads so far
    std::uint64_t files_examined = 0;  // host looks at single files so far
};
extern ListingState state;

void reset();

// The listing of the host directory `host_path`; null with the host's errno
// in `host_error` when it cannot be read (ENOTDIR when it is no directory).
std::shared_ptr<const Listing> list(const std::string& host_path, int& host_error);
// The same, for a directory the caller has just stat'ed as `st`.
std::shared_ptr<const Listing> list_directory(const std::string& host_path, const struct stat& st, int& host_error);

// Sorts the entries of a listing made from elsewhere than a host directory
// (a folder inside a pack) and gives them DOS names as a host
// directory's entries get them, remembered by `host_path` for the run.
void name_entries(Listing& listing);

// Asks the host, on the first call for a file entry, for its size and
// whether the user can write it (a failed write check, EROFS included, makes
// it read-only). False when it is no longer a regular file: gone, or
// replaced since the directory was listed.
bool examine(const Listing& listing, const Entry& e);

// The entry with exactly this host name, or null.
const Entry* find_host_name(const Listing& listing, std::string_view host_name);
// The entry whose DOS name is `name` in any case, or null.
const Entry* find_dos_name(const Listing& listing, std::string_view name);

}  // namespace platform::dos::listing
