#include "platform/dos/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/names.h"
#include "platform/dos/runtime.h"

namespace platform::dos::listing {

ListingState state;

void reset() { state = ListingState{}; }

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

Stamp file_stamp(const struct stat& st) {
    Stamp s = stamp_of(st);
    s.links = 0;
    return s;
}

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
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
    // Room for what the directory's size suggests it holds (a directory
    // entry takes some 16 to 32 bytes), so a huge one is not copied as it grows.
    std::size_t guess = static_cast<std::size_t>(std::min<off_t>(listing.stamp.size, off_t{1} << 26) / 16);
    listing.entries.reserve(guess);
    listing.names.reserve(guess * 12);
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
        // A pack is shown as a folder.
        if (!directory && names::is_pack_name(name)) directory = true;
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

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An 8.3 host name upper-cased as its DOS name.
void set_upper_name(Entry& e, std::string_view host) {
    e.dos_length = static_cast<std::uint8_t>(std::min(host.size(), DOS_NAME_MAX));
    for (std::size_t i = 0; i < e.dos_length; ++i) e.dos[i] = upper(host[i]);
}

// Whether `dos` is `host` upper-cased.
bool is_upper_of(std::string_view dos, std::string_view host) {
    if (dos.size() != host.size()) return false;
    for (std::size_t i = 0; i < dos.size(); ++i)
        if (dos[i] != upper(host[i])) return false;
    return true;
}

std::uint32_t hash_of(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a, then mixed so the low bits (the slot) see every byte
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    h ^= h >> 16;
    h *= 0x45D9F3Bu;
    return h ^ (h >> 16);
}

// A used slot holds the name's hash above the entry index, so that a probe
// looks at an entry only when the hashes agree.
std::uint64_t slot_value(std::uint32_t hash, std::uint32_t index) { return std::uint64_t{hash} << 32 | index; }
std::uint32_t index_in(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// The slot of `name` in the table: where it is, or the free slot where it
// would go; `hash` is the name's.
std::size_t slot_for(const Listing& listing, std::string_view name, std::uint32_t hash) {
    const auto& table = listing.by_dos_name;
    std::size_t mask = table.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::uint64_t value = table[i];
        if (value == Listing::NO_ENTRY) return i;
        if (value >> 32 == hash && dos_name(listing.entries[index_in(value)]) == name) return i;
    }
}
std::size_t slot_of(const Listing& listing, std::string_view name, std::uint32_t& hash) {
    hash = hash_of(name);
    return slot_for(listing, name, hash);
}
std::size_t slot_of(const Listing& listing, std::string_view name) {
    std::uint32_t hash = 0;
    return slot_of(listing, name, hash);
}
// Fetches the slot where a name of this hash is looked for first, ahead of
// the lookup: the table of a large directory is bigger than the caches.
void prefetch_slot(const Listing& listing, std::uint32_t hash) {
    __builtin_prefetch(listing.by_dos_name.data() + (hash & (listing.by_dos_name.size() - 1)));
}

// Puts entry `index` in the table under its DOS name unless that name is
// there already; returns the index that holds the name.
std::uint32_t insert(const Listing& listing, std::uint32_t index, std::uint32_t hash) {
    std::uint64_t& slot = listing.by_dos_name[slot_for(listing, dos_name(listing.entries[index]), hash)];
    if (slot == Listing::NO_ENTRY) slot = slot_value(hash, index);
    return index_in(slot);
}
std::uint32_t insert(const Listing& listing, std::uint32_t index) {
    return insert(listing, index, hash_of(dos_name(listing.entries[index])));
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
// Filled to at most two thirds: with the hashes in the slots a longer probe
// stays in one cache line, while a smaller table misses the cache less.
std::size_t table_size_for(std::size_t entries) {
    std::size_t size = 16;
    while (size < entries + entries / 2) size *= 2;
    return size;
}

// The common directory, every name 8.3 and none given an alias before:
// each DOS name is its host name upper-cased, unless two differ only in
// case, which takes a name with a lower-case letter and one with an
// upper-case letter. Then no alias is made, and the table of DOS names waits
// for the first lookup by DOS name. False when that does not hold.
bool give_plain_names(Listing& listing) {
    bool any_lower = false;
    bool any_upper = false;
    for (Entry& e : listing.entries) {
        std::string_view host = host_name(listing, e);
        if (!names::is_short_name(host)) return false;
        set_upper_name(e, host);
        for (char c : host) {
            any_lower |= c >= 'a' && c <= 'z';
            any_upper |= c >= 'A' && c <= 'Z';
        }
        if (any_lower && any_upper) return false;
    }
    listing.by_dos_name.clear();
    return true;
}

void give_names(Listing& listing, const Remembered* before) {
    if (before == nullptr && give_plain_names(listing)) return;
    auto& entries = listing.entries;
    std::size_t table_size = table_size_for(entries.size());
    listing.by_dos_name.assign(table_size, Listing::NO_ENTRY);
    // Every 8.3 host name upper-cased, and those that differ only in case.
    std::vector<bool> is_short(entries.size(), false);
    std::vector<bool> clashes(entries.size(), false);
    std::vector<std::uint32_t> hashes(entries.size(), 0);
    bool any_clash = false;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        std::string_view host = host_name(listing, entries[i]);
        if (!names::is_short_name(host)) continue;
        is_short[i] = true;
        set_upper_name(entries[i], host);
        hashes[i] = hash_of(dos_name(entries[i]));
    }
    constexpr std::uint32_t AHEAD = 16;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        if (i + AHEAD < entries.size() && is_short[i + AHEAD]) prefetch_slot(listing, hashes[i + AHEAD]);
        if (!is_short[i]) continue;
        std::uint32_t holder = insert(listing, i, hashes[i]);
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
    std::string last_key;
    std::uint32_t* last_n = nullptr;  // names in order often share their basis
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        if (!needs_alias[i]) continue;
        auto basis = names::alias_basis(host_name(listing, entries[i]));
        std::string key = basis.base.substr(0, 6) + "." + basis.extension;
        if (last_n == nullptr || key != last_key) {
            last_n = &next_number.try_emplace(key, 1).first->second;
            last_key = key;
        }
        std::uint32_t& n = *last_n;
        for (;;) {
            std::string alias = names::alias_text(basis, n);
            if (alias.empty()) break;  // every number taken: the entry stays unlisted
            ++n;
            if (!reserved.empty() && reserved.count(alias) != 0) continue;
            std::uint32_t hash = 0;
            std::size_t slot = slot_of(listing, alias, hash);
            if (listing.by_dos_name[slot] != Listing::NO_ENTRY) continue;
            set_dos_name(entries[i], alias);
            listing.by_dos_name[slot] = slot_value(hash, i);
            break;
        }
    }
}

// What `listing` gave as aliases (every DOS name that is not the entry's
// own host name upper-cased), for the next listing of the directory.
Remembered aliases_of(const Listing& listing) {
    Remembered r;
    r.aliases.reserve(listing.entries.size());
    r.names.reserve(listing.names.size());
    for (const Entry& e : listing.entries) {
        if (e.dos_length == 0) continue;
        std::string_view host = host_name(listing, e);
        std::string_view dos = dos_name(e);
        if (is_upper_of(dos, host)) continue;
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

// A listing's entry while it is sorted: eight bytes of its host name, from
// the depth reached, as one big-endian number (zero-padded: no name holds a
// zero byte, so a name that ends there sorts first), and what the entry
// holds so far (a listing has not named anything yet).
struct SortKey {
    std::uint64_t chunk;
    std::uint32_t name_at;
    std::uint16_t name_length;  // host names are at most 255 bytes
    std::uint8_t directory;
    std::uint8_t hidden;
};
static_assert(sizeof(SortKey) == 16);

std::uint64_t chunk_at(std::string_view names, const SortKey& k, std::size_t depth) {
    std::uint64_t chunk = 0;
    for (std::size_t b = 0; b < 8; ++b) {
        std::uint64_t byte = depth + b < k.name_length ? static_cast<unsigned char>(names[k.name_at + depth + b]) : 0u;
        chunk |= byte << (56 - 8 * b);
    }
    return chunk;
}

// Sorts keys whose names agree on their first `depth` bytes: by the chunk
// from there, then each run that agrees on it too by the next chunk. Names
// that share a long start ("A long picture name 17.ans") cost a few integer
// sorts, not a string comparison each time.
// Sorts keys by their chunks: a radix sort a byte at a time from the lowest,
// passing over the bytes that every chunk has alike (most bits of ASCII
// text), so that a run of a hundred thousand costs a few passes; short runs
// go to std::sort.
void sort_by_chunk(SortKey* first, SortKey* last, std::vector<SortKey>& scratch) {
    auto n = static_cast<std::size_t>(last - first);
    if (n < 256) {
        std::sort(first, last, [](const SortKey& a, const SortKey& b) { return a.chunk < b.chunk; });
        return;
    }
    std::uint64_t differ = 0;  // bits in which some chunk differs from the first
    for (SortKey* k = first; k != last; ++k) differ |= k->chunk ^ first->chunk;
    if (scratch.size() < n) scratch.resize(n);
    SortKey* from = first;
    SortKey* to = scratch.data();
    for (int shift = 0; shift < 64; shift += 8) {
        if ((differ >> shift & 0xFF) == 0) continue;
        std::size_t counts[256] = {};
        for (std::size_t i = 0; i < n; ++i) ++counts[from[i].chunk >> shift & 0xFF];
        std::size_t at = 0;
        for (std::size_t& c : counts) {
            std::size_t here = c;
            c = at;
            at += here;
        }
        for (std::size_t i = 0; i < n; ++i) to[counts[from[i].chunk >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

void sort_from(SortKey* first, SortKey* last, std::string_view names, std::size_t depth,
               std::vector<SortKey>& scratch) {
    sort_by_chunk(first, last, scratch);
    for (SortKey* run = first; run != last;) {
        SortKey* end = run + 1;
        std::size_t longest = run->name_length;
        for (; end != last && end->chunk == run->chunk; ++end)
            longest = std::max<std::size_t>(longest, end->name_length);
        // Names that all end within this chunk are equal: none is left to order.
        if (end - run > 1 && longest > depth + 8) {
            for (SortKey* k = run; k != end; ++k) k->chunk = chunk_at(names, *k, depth + 8);
            sort_from(run, end, names, depth + 8, scratch);
        }
        run = end;
    }
}

// Sorts the entries by their host names' bytes: as keys of 16 bytes, the
// entries written back from them in order, and the names too, so that the
// passes that follow read them in order instead of all over memory.
void sort_by_host_name(Listing& listing) {
    std::string_view names = listing.names;
    auto& entries = listing.entries;
    std::vector<SortKey> keys(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        keys[i] = {0, e.name_at, static_cast<std::uint16_t>(e.name_length), e.directory, e.hidden};
        keys[i].chunk = chunk_at(names, keys[i], 0);
    }
    std::vector<SortKey> scratch;
    sort_from(keys.data(), keys.data() + keys.size(), names, 0, scratch);
    std::string sorted_names;
    sorted_names.reserve(names.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Entry e;
        e.name_at = static_cast<std::uint32_t>(sorted_names.size());
        e.name_length = keys[i].name_length;
        e.directory = keys[i].directory != 0;
        e.hidden = keys[i].hidden != 0;
        entries[i] = e;
        sorted_names.append(names.substr(keys[i].name_at, keys[i].name_length));
    }
    listing.names = std::move(sorted_names);
}

// `stamp` is the directory as list() found it just before: a change after
// that shows as a different stamp next time, and the directory is listed again.
std::shared_ptr<const Listing> make_listing(const std::string& host_path, const Stamp& stamp, int& host_error) {
    auto listing = std::make_shared<Listing>();
    listing->host_path = host_path;
    listing->listed_at = runtime::realtime_coarse();
    listing->stamp = stamp;
    if (!read_entries(*listing, host_error)) return nullptr;
    name_entries(*listing);
    ++state.listings_made;
    return listing;
}

}  // namespace

bool same_stamp(const Stamp& a, const Stamp& b) {
    return a.device == b.device && a.inode == b.inode && same_time(a.modified, b.modified) &&
           same_time(a.changed, b.changed) && a.size == b.size && a.links == b.links;
}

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
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        host_error = ENOTDIR;
        return nullptr;
    }
    return list_directory(host_path, st, host_error);
}

std::shared_ptr<const Listing> list_directory(const std::string& host_path, const struct stat& st, int& host_error) {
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
    if (name.size() > DOS_NAME_MAX) return nullptr;
    if (listing.by_dos_name.empty()) {
        // Made on the first lookup (see give_plain_names).
        listing.by_dos_name.assign(table_size_for(listing.entries.size()), Listing::NO_ENTRY);
        for (std::uint32_t i = 0; i < listing.entries.size(); ++i)
            if (listing.entries[i].dos_length != 0) insert(listing, i);
    }
    std::uint64_t value = listing.by_dos_name[slot_of(listing, names::upper_ascii(name))];
    return value == Listing::NO_ENTRY ? nullptr : &listing.entries[index_in(value)];
}

}  // namespace platform::dos::listing
