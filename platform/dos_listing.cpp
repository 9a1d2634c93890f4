#include "platform/dos_listing.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_names.h"

namespace platform::dos::listing {

ListingState state;

void reset() { state = ListingState{}; }

namespace {

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

Stamp stamp_of(const struct stat& st) {
    Stamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    s.size = st.st_size;
    s.links = st.st_nlink;
    return s;
}

bool same_stamp(const Stamp& a, const Stamp& b) {
    return a.device == b.device && a.inode == b.inode && same_time(a.modified, b.modified) &&
           same_time(a.changed, b.changed) && a.size == b.size && a.links == b.links;
}

// A listing can be reused only while the directory is as it was, and only if
// its last change came before the listing started: file systems stamp times
// from the coarse clock, so a change in the same clock tick as the reading
// could leave the stamp as it was.
bool still_valid(const Listing& listing, const Stamp& now) {
    return same_stamp(listing.stamp, now) && earlier(listing.stamp.modified, listing.listed_at) &&
           earlier(listing.stamp.changed, listing.listed_at);
}

// One pass over the host directory: directories and regular files, symbolic
// links followed (broken ones and links to anything else skipped).
bool read_entries(const std::string& host_path, std::vector<Entry>& entries, int& host_error) {
    DIR* dir = opendir(host_path.c_str());
    if (dir == nullptr) {
        host_error = errno;
        return false;
    }
    int fd = dirfd(dir);
    for (;;) {
        errno = 0;
        dirent* d = readdir(dir);
        if (d == nullptr) break;
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool directory = false;
        switch (d->d_type) {
        case DT_DIR: directory = true; break;
        case DT_REG: break;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat st {};
            if (fstatat(fd, name, &st, 0) != 0) continue;
            if (S_ISDIR(st.st_mode))
                directory = true;
            else if (!S_ISREG(st.st_mode))
                continue;
            break;
        }
        default: continue;  // FIFOs, sockets, devices
        }
        Entry e;
        e.host_name = name;
        e.directory = directory;
        e.hidden = name[0] == '.';
        entries.push_back(std::move(e));
    }
    int read_error = errno;
    closedir(dir);
    if (read_error != 0) {
        host_error = read_error;
        return false;
    }
    return true;
}

// DOS names for every entry, in host name order: 8.3 names upper-cased
// unless another entry differs only in case, then aliases for the rest,
// never equal to any 8.3 name of the directory. The number of each alias
// basis is remembered, so a thousand long names sharing one start cost a
// thousand steps, not a million.
void give_names(Listing& listing) {
    auto& entries = listing.entries;
    auto& by_name = listing.by_dos_name;
    by_name.reserve(entries.size() * 2);
    std::vector<bool> needs_alias(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!names::is_short_name(entries[i].host_name)) {
            needs_alias[i] = true;
            continue;
        }
        auto [at, inserted] =
            by_name.emplace(names::upper_ascii(entries[i].host_name), static_cast<std::uint32_t>(i));
        if (inserted) {
            entries[i].dos_name = at->first;
        } else {
            needs_alias[i] = true;
            needs_alias[at->second] = true;
            entries[at->second].dos_name.clear();
        }
    }
    std::unordered_map<std::string, std::uint32_t> next_number;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!needs_alias[i]) continue;
        auto basis = names::alias_basis(entries[i].host_name);
        std::string key = basis.base.substr(0, 6) + "." + basis.extension;
        std::uint32_t& n = next_number.try_emplace(key, 1).first->second;
        for (;;) {
            std::string alias = names::alias_text(basis, n);
            if (alias.empty()) break;  // every number taken: the entry stays unlisted
            ++n;
            if (by_name.emplace(alias, static_cast<std::uint32_t>(i)).second) {
                entries[i].dos_name = std::move(alias);
                break;
            }
        }
    }
}

std::shared_ptr<const Listing> make_listing(const std::string& host_path, int& host_error) {
    auto listing = std::make_shared<Listing>();
    listing->host_path = host_path;
    clock_gettime(CLOCK_REALTIME_COARSE, &listing->listed_at);
    struct stat st {};
    if (stat(host_path.c_str(), &st) != 0) {
        host_error = errno;
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        host_error = ENOTDIR;
        return nullptr;
    }
    listing->stamp = stamp_of(st);
    if (!read_entries(host_path, listing->entries, host_error)) return nullptr;
    std::sort(listing->entries.begin(), listing->entries.end(),
              [](const Entry& a, const Entry& b) { return a.host_name < b.host_name; });
    give_names(*listing);
    ++state.listings_made;
    return listing;
}

}  // namespace

std::shared_ptr<const Listing> list(const std::string& host_path, int& host_error) {
    struct stat st {};
    if (stat(host_path.c_str(), &st) != 0) {
        host_error = errno;
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        host_error = ENOTDIR;
        return nullptr;
    }
    Stamp now = stamp_of(st);
    auto& cache = state.cache;
    for (std::size_t i = 0; i < cache.size(); ++i) {
        if (cache[i]->host_path != host_path) continue;
        if (still_valid(*cache[i], now)) {
            std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                        cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return cache.front();
        }
        cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    auto listing = make_listing(host_path, host_error);
    if (listing == nullptr) return nullptr;
    cache.insert(cache.begin(), listing);
    if (cache.size() > CACHE_SIZE) cache.pop_back();
    return listing;
}

const Entry* find_host_name(const Listing& listing, std::string_view host_name) {
    auto& entries = listing.entries;
    auto at = std::lower_bound(entries.begin(), entries.end(), host_name,
                               [](const Entry& e, std::string_view n) { return e.host_name < n; });
    if (at == entries.end() || at->host_name != host_name || at->dos_name.empty()) return nullptr;
    return &*at;
}

const Entry* find_dos_name(const Listing& listing, std::string_view name) {
    auto at = listing.by_dos_name.find(names::upper_ascii(name));
    if (at == listing.by_dos_name.end()) return nullptr;
    const Entry& e = listing.entries[at->second];
    if (e.dos_name != at->first) return nullptr;  // a case clash: it goes by an alias
    return &e;
}

}  // namespace platform::dos::listing
