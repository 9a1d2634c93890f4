#include "platform/dos/dos_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/dos_archive.h"
#include "platform/dos/dos_names.h"

namespace platform::dos::listing {

ListingState state;

void reset() { state = ListingState{}; }

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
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
bool read_entries(Listing& listing, int& host_error) {
    DIR* dir = opendir(listing.host_path.c_str());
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
        // An archive is shown as a folder (dos_archive).
        if (!directory && archive::is_archive_name(name)) directory = true;
        Entry e;
        e.name_at = static_cast<std::uint32_t>(listing.names.size());
        e.name_length = static_cast<std::uint32_t>(std::strlen(name));
        e.directory = directory;
        e.hidden = name[0] == '.';
        listing.names.append(name, e.name_length);
        listing.entries.push_back(e);
    }
    int read_error = errno;
    closedir(dir);
    if (read_error != 0) {
        host_error = read_error;
        return false;
    }
    return true;
}

void set_dos_name(Entry& e, std::string_view name) {
    e.dos_length = static_cast<std::uint8_t>(std::min(name.size(), DOS_NAME_MAX));
    std::memcpy(e.dos, name.data(), e.dos_length);
}

std::uint32_t hash_of(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// The slot of `name` in the table: where it is, or the free slot where it
// would go.
std::size_t slot_of(const Listing& listing, std::string_view name) {
    const auto& table = listing.by_dos_name;
    std::size_t mask = table.size() - 1;
    for (std::size_t i = hash_of(name) & mask;; i = (i + 1) & mask) {
        std::uint32_t at = table[i];
        if (at == Listing::NO_ENTRY || dos_name(listing.entries[at]) == name) return i;
    }
}

// Puts entry `index` in the table under its DOS name unless that name is
// there already; returns the index that holds the name.
std::uint32_t insert(Listing& listing, std::uint32_t index) {
    std::uint32_t& slot = listing.by_dos_name[slot_of(listing, dos_name(listing.entries[index]))];
    if (slot == Listing::NO_ENTRY) slot = index;
    return slot;
}

std::string_view remembered_name(const Remembered& r, const RememberedAlias& a) {
    return std::string_view(r.names).substr(a.name_at, a.name_length);
}

// For each entry, the alias it was given before, if any: both lists are
// sorted by host name, so one merge finds them all.
std::vector<const RememberedAlias*> earlier_aliases(const Listing& listing, const Remembered* before) {
    std::vector<const RememberedAlias*> out(listing.entries.size(), nullptr);
    if (before == nullptr) return out;
    std::size_t j = 0;
    for (std::size_t i = 0; i < listing.entries.size() && j < before->aliases.size(); ++i) {
        std::string_view host = host_name(listing, listing.entries[i]);
        while (j < before->aliases.size() && remembered_name(*before, before->aliases[j]) < host) ++j;
        if (j < before->aliases.size() && remembered_name(*before, before->aliases[j]) == host)
            out[i] = &before->aliases[j++];
    }
    return out;
}

// DOS names for every entry, in host name order: the aliases that entries
// were given by an earlier listing, which they keep; 8.3 names upper-cased
// unless another entry differs only in case; new aliases for the rest. No
// alias is ever the upper-cased form of an 8.3 host name of the directory,
// since the host name would open that file: an earlier alias that a new
// entry's 8.3 name has come to equal is given up for a new one. The number
// of each alias basis is remembered, so a thousand long names sharing one
// start cost a thousand steps, not a million.
void give_names(Listing& listing, const Remembered* before) {
    auto& entries = listing.entries;
    std::size_t table_size = 16;
    while (table_size < entries.size() * 2) table_size *= 2;
    listing.by_dos_name.assign(table_size, Listing::NO_ENTRY);
    // Every 8.3 host name upper-cased, and those that differ only in case.
    std::vector<bool> is_short(entries.size(), false);
    std::vector<bool> clashes(entries.size(), false);
    bool any_clash = false;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        std::string_view host = host_name(listing, entries[i]);
        if (!names::is_short_name(host)) continue;
        is_short[i] = true;
        set_dos_name(entries[i], names::upper_ascii(host));
        std::uint32_t holder = insert(listing, i);
        if (holder != i) clashes[i] = clashes[holder] = any_clash = true;
    }
    auto kept = earlier_aliases(listing, before);
    bool any_kept = false;
    for (auto& alias : kept) {
        if (alias == nullptr) continue;
        if (listing.by_dos_name[slot_of(listing, {alias->dos, alias->dos_length})] != Listing::NO_ENTRY)
            alias = nullptr;  // now an 8.3 name of the directory
        else
            any_kept = true;
    }
    // 8.3 names that are not their entry's DOS name belong to no entry but
    // stay taken.
    std::unordered_set<std::string> reserved;
    std::vector<bool> needs_alias(entries.size(), false);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        if (is_short[i] && (clashes[i] || kept[i] != nullptr)) reserved.emplace(dos_name(entries[i]));
        if (kept[i] != nullptr) {
            set_dos_name(entries[i], {kept[i]->dos, kept[i]->dos_length});
        } else if (!is_short[i] || clashes[i]) {
            entries[i].dos_length = 0;
            needs_alias[i] = true;
        }
    }
    if (any_clash || any_kept) {
        listing.by_dos_name.assign(table_size, Listing::NO_ENTRY);
        for (std::uint32_t i = 0; i < entries.size(); ++i)
            if (!needs_alias[i]) insert(listing, i);
    }
    std::unordered_map<std::string, std::uint32_t> next_number;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        if (!needs_alias[i]) continue;
        auto basis = names::alias_basis(host_name(listing, entries[i]));
        std::string key = basis.base.substr(0, 6) + "." + basis.extension;
        std::uint32_t& n = next_number.try_emplace(key, 1).first->second;
        for (;;) {
            std::string alias = names::alias_text(basis, n);
            if (alias.empty()) break;  // every number taken: the entry stays unlisted
            ++n;
            if (!reserved.empty() && reserved.count(alias) != 0) continue;
            std::size_t slot = slot_of(listing, alias);
            if (listing.by_dos_name[slot] != Listing::NO_ENTRY) continue;
            set_dos_name(entries[i], alias);
            listing.by_dos_name[slot] = i;
            break;
        }
    }
}

// What `listing` gave as aliases (every DOS name that is not the entry's
// own host name upper-cased), for the next listing of the directory.
Remembered aliases_of(const Listing& listing) {
    Remembered r;
    for (const Entry& e : listing.entries) {
        if (e.dos_length == 0) continue;
        std::string_view host = host_name(listing, e);
        std::string_view dos = dos_name(e);
        if (host.size() == dos.size() && names::upper_ascii(host) == dos) continue;
        RememberedAlias a;
        a.name_at = static_cast<std::uint32_t>(r.names.size());
        a.name_length = static_cast<std::uint32_t>(host.size());
        std::memcpy(a.dos, dos.data(), dos.size());
        a.dos_length = e.dos_length;
        r.names.append(host);
        r.aliases.push_back(a);
    }
    return r;
}

// Sorts the entries by their host names' bytes.
void sort_by_host_name(Listing& listing) {
    std::string_view names = listing.names;
    std::sort(listing.entries.begin(), listing.entries.end(), [names](const Entry& a, const Entry& b) {
        return names.substr(a.name_at, a.name_length) < names.substr(b.name_at, b.name_length);
    });
}

// `stamp` is the directory as list() found it just before: a change after
// that shows as a different stamp next time, and the directory is listed again.
std::shared_ptr<const Listing> make_listing(const std::string& host_path, const Stamp& stamp, int& host_error) {
    auto listing = std::make_shared<Listing>();
    listing->host_path = host_path;
    clock_gettime(CLOCK_REALTIME_COARSE, &listing->listed_at);
    listing->stamp = stamp;
    if (!read_entries(*listing, host_error)) return nullptr;
    name_entries(*listing);
    ++state.listings_made;
    return listing;
}

}  // namespace

void name_entries(Listing& listing) {
    sort_by_host_name(listing);
    auto known = state.remembered.find(listing.host_path);
    give_names(listing, known == state.remembered.end() ? nullptr : &known->second);
    Remembered now = aliases_of(listing);
    if (!now.aliases.empty())
        state.remembered.insert_or_assign(listing.host_path, std::move(now));
    else if (known != state.remembered.end())
        state.remembered.erase(known);
}

std::shared_ptr<const Listing> list(const std::string& host_path, int& host_error) {
    struct stat st {};
    if (stat(host_path.c_str(), &st) != 0) {
        host_error = errno;
        // A path through a file: a folder inside an archive, if anything.
        if (host_error == ENOTDIR || host_error == ENAMETOOLONG) return archive::list(host_path, host_error);
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (S_ISREG(st.st_mode) && archive::is_archive_name(host_path)) return archive::list(host_path, host_error);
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
    auto listing = make_listing(host_path, now, host_error);
    if (listing == nullptr) return nullptr;
    cache.insert(cache.begin(), listing);
    if (cache.size() > CACHE_SIZE) cache.pop_back();
    return listing;
}

bool examine(const Listing& listing, const Entry& e) {
    if (e.examined == Examined::NOT_YET) {
        ++state.files_examined;
        std::string path = listing.host_path;
        if (path.empty() || path.back() != '/') path += '/';
        path.append(host_name(listing, e));
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            e.examined = Examined::GONE;
        } else {
            e.examined = Examined::PRESENT;
            e.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(st.st_size);
            e.read_only = access(path.c_str(), W_OK) != 0;
        }
    }
    return e.examined == Examined::PRESENT;
}

const Entry* find_host_name(const Listing& listing, std::string_view name) {
    auto& entries = listing.entries;
    auto at = std::lower_bound(entries.begin(), entries.end(), name,
                               [&](const Entry& e, std::string_view n) { return host_name(listing, e) < n; });
    if (at == entries.end() || host_name(listing, *at) != name || at->dos_length == 0) return nullptr;
    return &*at;
}

const Entry* find_dos_name(const Listing& listing, std::string_view name) {
    if (name.size() > DOS_NAME_MAX || listing.by_dos_name.empty()) return nullptr;
    std::uint32_t at = listing.by_dos_name[slot_of(listing, names::upper_ascii(name))];
    return at == Listing::NO_ENTRY ? nullptr : &listing.entries[at];
}

}  // namespace platform::dos::listing
