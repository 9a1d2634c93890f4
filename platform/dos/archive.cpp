#include "platform/dos/archive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <vector>

#include "platform/dos/archive_library.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "platform/dos/pack_cache.h"
#include "platform/dos/runtime.h"
#include "platform/dos/zip_directory.h"

namespace platform::dos::archive {

namespace {

using pack::Node;
using pack::Pack;
using Take = std::function<bool(const std::uint8_t*, std::size_t)>;

struct ArchiveState {
    libdeflate_decompressor* inflater = nullptr;
    Counters counters;
};
ArchiveState state;

// The libraries' calls. They are loaded before the first pack is made, and
// every call below is made for a pack.
const archive_library::Calls& lib() { return *archive_library::calls(); }

// Whether libarchive is there for passes over a pack's headers: not in the
// WebAssembly build, which reads ZIP members whole only.
bool passes_possible() { return lib().archive_read_new != nullptr; }

constexpr zip_directory::Limits ZIP_LIMITS = {MEMBER_SIZE_MAX, MEMBERS_MAX};

// How one way of reading a member went.
enum class Route : std::uint8_t {
    READ,          // its bytes went to `take`, which took them
    REFUSED,       // past the bound, or refused by `take`
    NOT_THIS_WAY,  // not read this way: try the next
};

bool read_member(Pack& pack, const Node& node, const Take& take);

// A nested pack's bytes, read from the pack holding it when they are not in
// memory. Loading them may make older nested packs give theirs up.
bool load_bytes(Pack& pack) {
    if (pack.outer == nullptr || !pack.bytes.empty()) return true;
    std::vector<std::uint8_t> bytes;
    bool whole =
        read_member(*pack.outer, pack.outer->nodes[pack.outer_node], [&](const std::uint8_t* p, std::size_t n) {
            bytes.insert(bytes.end(), p, p + n);
            return true;
        });
    if (!whole) return false;
    pack_cache::load(pack, std::move(bytes));
    return !pack.bytes.empty();
}

// A source or a pass over the pack, its bytes loaded first when it is a
// nested one.
bool open_pack_source(archive_pass::Source& s, Pack& pack, int& host_error) {
    if (!load_bytes(pack)) {
        host_error = EACCES;
        return false;
    }
    return archive_pass::open_source(s, pack, host_error);
}
bool open_pass(archive_pass::Reader& r, Pack& pack, int& host_error, std::uint64_t window = archive_pass::NO_WINDOW) {
    if (!load_bytes(pack)) {
        host_error = EACCES;
        return false;
    }
    ++state.counters.passes;
    return archive_pass::open_reader(r, pack, host_error, window);
}

// ---- The index ----

// The members of a ZIP from its central directory alone, in the order of
// their local headers (libarchive's order). False, with nothing added,
// when it cannot be read whole.
bool index_from_directory(Pack& pack) {
    std::vector<zip_directory::Record> records;
    bool whole = false;
    {
        archive_pass::Source s;
        int host_error = 0;
        if (!open_pack_source(s, pack, host_error)) return false;
        zip_directory::Bytes bytes = archive_pass::bytes_of(s);
        if (zip_directory::starts_as_zip(bytes)) records = zip_directory::read_directory(bytes, ZIP_LIMITS, whole);
    }
    if (!whole) return false;
    std::stable_sort(
        records.begin(), records.end(),
        [](const zip_directory::Record& a, const zip_directory::Record& b) { return a.offset < b.offset; });
    for (std::size_t k = 1; k < records.size(); ++k)
        if (records[k].offset == records[k - 1].offset) return false;  // one header for two: not a plain ZIP
    for (std::size_t k = 0; k < records.size() && pack.nodes.size() < MEMBERS_MAX; ++k) {
        const zip_directory::Record& z = records[k];
        if (z.link) continue;
        pack::Member m;
        m.path = z.name;
        m.directory = z.directory;
        m.member = static_cast<std::int64_t>(k);
        m.size = z.size;
        m.encrypted = (z.flags & zip_directory::FLAG_ENCRYPTED) != 0;
        if (pack::add_member(pack, m, pack_cache::INDEXES_BYTES_MAX) == pack::Added::FULL) break;
    }
    pack.zip = std::move(records);
    pack.from_directory = true;
    return true;
}

void read_index_once(Pack& pack) {
    if (index_from_directory(pack) || !passes_possible()) {
        pack.loaded = true;
        return;
    }
    archive_pass::Reader r;
    int host_error = 0;
    bool opened = open_pass(r, pack, host_error);
    pack.loaded = true;
    if (!opened) return;
    std::int64_t members = archive_pass::index_members(r, pack, pack_cache::INDEXES_BYTES_MAX);
    if (lib().archive_format(r.a) == ARCHIVE_FORMAT_ZIP) {
        bool whole = false;
        pack.zip = zip_directory::read_directory(archive_pass::bytes_of(*r.source), ZIP_LIMITS, whole);
        std::sort(pack.zip.begin(), pack.zip.end(),
                  [](const zip_directory::Record& a, const zip_directory::Record& b) { return a.offset < b.offset; });
        if (pack.zip.size() != static_cast<std::size_t>(members)) pack.zip.clear();
    }
}

// Reads the pack's index: every member's path, size and flags, once. A
// ZIP's comes from its central directory; any other pack's, or a ZIP's
// whose directory is damaged, from libarchive's pass over every header.
// When memory runs out the pack is left unread, to be read again.
void read_index(Pack& pack) {
    ++state.counters.indexes_read;
    pack::clear(pack);
    try {
        read_index_once(pack);
    } catch (const std::bad_alloc&) {
        pack::clear(pack);
        pack.loaded = false;
        throw;
    }
    pack_cache::indexed(pack);
}

// ---- Members ----

// Reads a ZIP member from its own local header.
Route read_from_header(Pack& pack, const Node& node, const Take& take) {
    archive_pass::Reader r;
    int host_error = 0;
    if (!open_pass(r, pack, host_error, pack.zip[static_cast<std::size_t>(node.member)].offset))
        return Route::NOT_THIS_WAY;
    archive_entry* entry = nullptr;
    if (lib().archive_read_next_header(r.a, &entry) < ARCHIVE_WARN ||
        node.stored_name != archive_pass::pathname_of(entry))
        return Route::NOT_THIS_WAY;
    // Held until it is whole: a member that the stream cannot read is read
    // the other way, from nothing.
    std::vector<std::uint8_t> bytes;
    archive_pass::Data data = archive_pass::read_data(r, [&](const std::uint8_t* p, std::size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        return true;
    });
    if (data == archive_pass::Data::FAILED) return Route::NOT_THIS_WAY;
    if (data == archive_pass::Data::REFUSED) return Route::REFUSED;
    ++state.counters.members_read;
    return bytes.empty() || take(bytes.data(), bytes.size()) ? Route::READ : Route::REFUSED;
}

// Reads a stored or deflated ZIP member in one piece, inflated by libdeflate
// (twice as fast as the stream).
Route read_whole(Pack& pack, const Node& node, const Take& take) {
    const zip_directory::Record& z = pack.zip[static_cast<std::size_t>(node.member)];
    if (!zip_directory::whole_readable(z, MEMBER_SIZE_MAX)) return Route::NOT_THIS_WAY;
    archive_pass::Source s;  // its source alone
    int host_error = 0;
    if (!open_pack_source(s, pack, host_error)) return Route::NOT_THIS_WAY;
    if (z.method == zip_directory::METHOD_DEFLATED && state.inflater == nullptr)
        state.inflater = lib().libdeflate_alloc_decompressor();
    zip_directory::Deflate deflate{lib().libdeflate_deflate_decompress, lib().libdeflate_crc32, state.inflater};
    zip_directory::Whole whole =
        zip_directory::read_whole(archive_pass::bytes_of(s), z, node.stored_name, MEMBER_SIZE_MAX, deflate, take);
    if (whole == zip_directory::Whole::NOT_THIS_WAY) return Route::NOT_THIS_WAY;
    ++state.counters.members_read;
    return whole == zip_directory::Whole::READ ? Route::READ : Route::REFUSED;
}

// Reads a member by a pass through the members before it: on from the
// pass kept when that stands before it, else from the start. A pass cut
// makes the member it was cut in, and those after it, unreadable this way.
bool read_by_pass(Pack& pack, const Node& node, const Take& take) {
    if (node.member >= pack.unreachable_from) return false;
    std::int64_t at = -1;
    std::unique_ptr<archive_pass::Reader> r = pack_cache::take_kept(pack, node.member, at);
    bool went_on = r != nullptr;
    // A damaged header between the two stops the pass going on, where a
    // pass from the start may still reach it: the member is then read as it
    // would be with nothing read before it.
    auto afresh = [&] { return went_on && read_by_pass(pack, node, take); };
    if (went_on) {
        r->source->started = runtime::monotonic_coarse();  // timed from this use on
    } else {
        r = std::make_unique<archive_pass::Reader>();
        int host_error = 0;
        if (!open_pass(*r, pack, host_error)) return false;
    }
    archive_entry* entry = nullptr;
    bool usable = false;
    std::int64_t cut_at = pack::NO_MEMBER;
    if (!archive_pass::go_to(*r, at, node.member, entry, usable, cut_at)) {
        if (cut_at != pack::NO_MEMBER) pack.unreachable_from = std::min(pack.unreachable_from, cut_at);
        return afresh();
    }
    if (!usable) return afresh();
    if (lib().archive_entry_is_encrypted(entry)) return false;
    // An index from the central directory counts members as libarchive
    // does; should the two part ways, the sizes tell.
    if (pack.from_directory && lib().archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(lib().archive_entry_size(entry)) != node.size)
        return false;
    ++state.counters.members_read;
    archive_pass::Data data = archive_pass::read_data(*r, take);
    if (data == archive_pass::Data::FAILED && r->source->cut)
        pack.unreachable_from = std::min(pack.unreachable_from, node.member);
    if (data != archive_pass::Data::READ) return false;
    pack_cache::keep(std::move(r), pack, node.member);
    return true;
}

// Reads a member's bytes into `take`, which may refuse them. False when the
// member cannot be read whole, is larger than the bound or is refused. A
// ZIP member in the central directory is read whole, else from its own
// header, and only else by a pass: always in that order, so that it opens
// the same way whatever was read before it.
bool read_member(Pack& pack, const Node& node, const Take& take) {
    if (node.member == pack::NO_MEMBER || node.encrypted || node.size > MEMBER_SIZE_MAX) return false;
    if (static_cast<std::size_t>(node.member) < pack.zip.size()) {
        Route whole = read_whole(pack, node, take);
        if (whole != Route::NOT_THIS_WAY) return whole == Route::READ;
        if (!passes_possible()) return false;  // another method: unknown without libarchive
        Route direct = read_from_header(pack, node, take);
        if (direct != Route::NOT_THIS_WAY) return direct == Route::READ;
    }
    return passes_possible() && read_by_pass(pack, node, take);
}

// ---- Paths ----

// The top-level pack that `path` is or goes through, read when first met or
// when its file has changed; `rest` is what follows the pack's path.
Pack* top_pack(const std::string& path, std::size_t& rest, int& host_error) {
    std::vector<std::size_t> ends{path.size()};
    for (std::size_t at = path.size(); at > 1;) {
        at = path.rfind('/', at - 1);
        if (at == std::string::npos || at == 0) break;
        ends.push_back(at);
    }
    for (std::size_t end : ends) {
        Pack* known = pack_cache::find_top(path.substr(0, end));
        if (known == nullptr) continue;
        struct stat st {};
        if (stat(known->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            listing::same_stamp(listing::file_stamp(st), known->stamp)) {
            rest = end;
            pack_cache::use(*known);
            return known;
        }
        pack_cache::drop(*known);  // changed or gone: read again below
        break;
    }
    for (std::size_t end : ends) {
        std::string prefix = path.substr(0, end);
        struct stat st {};
        if (stat(prefix.c_str(), &st) != 0) {
            if (runtime::through_a_file(prefix, errno)) continue;
            host_error = errno;
            return nullptr;
        }
        if (!S_ISREG(st.st_mode) || !names::is_pack_name(prefix)) {
            host_error = end == path.size() ? ENOTDIR : ENOENT;
            return nullptr;
        }
        if (access(prefix.c_str(), R_OK) != 0) {
            host_error = EACCES;
            return nullptr;
        }
        if (archive_library::calls() == nullptr) {
            host_error = EACCES;  // no way to read it: an unreadable pack
            return nullptr;
        }
        auto made = std::make_unique<Pack>();
        made->path = prefix;
        made->top = made.get();
        read_index(*made);
        rest = end;
        return pack_cache::add_top(std::move(made));
    }
    host_error = ENOENT;
    return nullptr;
}

struct Place {
    Pack* pack = nullptr;
    std::uint32_t node = 0;
};

// Finds what `path` names inside a pack, entering nested packs on the way
// (reading them when first entered).
bool locate(const std::string& path, Place& place, int& host_error) {
    std::size_t rest = 0;
    Pack* pack = top_pack(path, rest, host_error);
    if (pack == nullptr) return false;
    std::uint32_t node = 0;
    std::string_view left = std::string_view(path).substr(rest);
    while (!left.empty()) {
        auto end = left.find('/');
        std::string_view part = left.substr(0, end);
        left.remove_prefix(end == std::string_view::npos ? left.size() : end + 1);
        if (part.empty()) continue;
        if (!pack->nodes[node].folder) {
            host_error = ENOTDIR;
            return false;
        }
        if (!pack::find_child(*pack, node, part, node)) {
            host_error = ENOENT;
            return false;
        }
        Node& n = pack->nodes[node];
        if (!n.nested) continue;
        if (n.inner == nullptr) {
            n.inner = std::make_unique<Pack>();
            Pack& inner = *n.inner;
            inner.path = path.substr(0, static_cast<std::size_t>(part.data() + part.size() - path.data()));
            inner.depth = pack->depth + 1;
            inner.outer = pack;
            inner.outer_node = node;
            inner.top = pack->top;
        }
        if (!n.inner->loaded) read_index(*n.inner);
        pack = n.inner.get();
        pack_cache::use(*pack);
        node = 0;
    }
    place.pack = pack;
    place.node = node;
    return true;
}

// A memory file of the member's bytes: nothing reaches a disk, and the
// descriptor serves every read, seek and size query as a host file's does.
int member_file(Pack& pack, const Node& node) {
    int fd = runtime::memory_file();
    if (fd < 0) return -1;
    bool whole = false;
    try {
        whole = read_member(pack, node, [fd](const std::uint8_t* p, std::size_t n) {
            while (n > 0) {
                ssize_t put = write(fd, p, n);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return false;
                p += put;
                n -= static_cast<std::size_t>(put);
            }
            return true;
        });
    } catch (...) {
        close(fd);
        throw;
    }
    if (!whole || !runtime::seal_memory_file(fd) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::shared_ptr<const listing::Listing> list(const std::string& path, int& host_error) {
    try {
        Place place;
        if (!locate(path, place, host_error)) return nullptr;
        if (!place.pack->nodes[place.node].folder) {
            host_error = ENOTDIR;
            return nullptr;
        }
        auto made = pack::listing_of(*place.pack, place.node, path);
        pack_cache::hold_to_budget(*place.pack);
        return made;
    } catch (const std::bad_alloc&) {
        pack_cache::release_memory();
        host_error = EACCES;  // an index that cannot be had: an unreadable folder
        return nullptr;
    }
}

bool is_top(const std::string& path) {
    try {
        Place place;
        int host_error = 0;
        return locate(path, place, host_error) && place.node == 0;
    } catch (const std::bad_alloc&) {
        pack_cache::release_memory();
        return false;
    }
}

int open_member(const std::string& path, std::uint16_t& error) {
    try {
        Place place;
        int host_error = 0;
        if (!locate(path, place, host_error)) {
            error = host_error == ENOENT   ? ERROR_FILE_NOT_FOUND
                    : host_error == EACCES ? ERROR_ACCESS_DENIED
                                           : ERROR_PATH_NOT_FOUND;
            return -1;
        }
        pack_cache::hold_to_budget(*place.pack);
        const Node& node = place.pack->nodes[place.node];
        error = ERROR_ACCESS_DENIED;
        if (node.folder) return -1;
        int again = pack_cache::open_cached(*place.pack, place.node);
        if (again >= 0) {
            error = ERROR_NONE;
            return again;
        }
        int fd = member_file(*place.pack, node);
        if (fd < 0) return -1;
        // Kept, within the bounds, for opening again.
        struct stat st {};
        if (fstat(fd, &st) == 0) pack_cache::cache(*place.pack, place.node, fd, static_cast<std::uint64_t>(st.st_size));
        error = ERROR_NONE;
        return fd;
    } catch (const std::bad_alloc&) {
        pack_cache::release_memory();
        error = ERROR_ACCESS_DENIED;  // a member that cannot be had: an unreadable file
        return -1;
    }
}

const Counters& counters() { return state.counters; }

void forget_members() { pack_cache::forget_members(); }

void reset() {
    pack_cache::reset();
    if (state.inflater != nullptr) lib().libdeflate_free_decompressor(state.inflater);
    state = ArchiveState{};
}

}  // namespace platform::dos::archive
