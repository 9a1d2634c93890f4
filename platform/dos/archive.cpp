#include "platform/dos/archive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/dos/archive_library.h"
#include "platform/dos/dos.h"

namespace platform::dos::archive {

namespace {

constexpr std::size_t BLOCK_SIZE = 65536;
constexpr std::size_t FIRST_READ = 4096;
// Bytes of nested archives kept in memory at once; beyond it the least
// recently loaded give theirs up and are read again when next needed.
constexpr std::uint64_t NESTED_BYTES_MAX = 256ull << 20;
// A component name longer than a host name can be is cut to this.
constexpr std::size_t NAME_BYTES_MAX = 255;
constexpr std::int64_t NO_MEMBER = -1;
// Members kept as memory files, at most.
constexpr std::size_t CACHED_MEMBERS_MAX = 32;
constexpr std::uint64_t CACHED_BYTES_MAX = 64ull << 20;

struct Pack;

// The libraries' calls. They are loaded before the first pack is made, and
// every call below is made for a pack.
const archive_library::Calls& lib() { return *archive_library::calls(); }

// A folder or a member of an archive; node 0 of a pack is its top folder.
struct Node {
    std::string name;  // the last path component, as listed
    bool folder = false;
    bool nested = false;  // an archive member, shown as a folder
    bool encrypted = false;
    std::uint64_t size = 0;
    std::int64_t member = NO_MEMBER;  // place in the archive's order; folders only implied have none
    std::string stored_name;          // the member's path as the archive gives it
    std::vector<std::uint32_t> children;
    std::shared_ptr<const listing::Listing> listing;  // a folder's, made when first listed
    std::unique_ptr<Pack> inner;                      // a nested archive, read when first entered
};

struct ZipRecord {
    std::uint64_t offset = 0;  // of the local header
    std::string name;          // as stored
    bool directory = false;
    bool link = false;  // a symbolic link made on Unix
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
};

struct Pack {
    std::string path;  // the archive file's host path, or the path of the member holding it
    int depth = 1;
    listing::Stamp stamp;   // of the archive file (top-level packs)
    Pack* outer = nullptr;  // the pack holding this one (nested packs)
    std::uint32_t outer_node = 0;
    Pack* top = nullptr;              // the top-level pack this one lies in (itself for one)
    std::vector<std::uint8_t> bytes;  // a nested archive's content, while loaded
    bool loaded = false;
    // A ZIP's central directory records by member, in the order of their
    // local headers: a member is then read from its own header on, not
    // after all those before it. Empty for other formats and when they do
    // not match the members found.
    std::vector<ZipRecord> zip;
    bool from_directory = false;  // the index was made from `zip`, not by libarchive
    std::vector<Node> nodes;
    std::unordered_map<std::string, std::uint32_t> by_name;  // "parent/name" to node
    // "parent/name" as the archive gives it: the number its next twin is
    // tried with, and the folder of that name (which a twin may have had
    // to be renamed for).
    std::unordered_map<std::string, std::uint32_t> next_twin;
    std::unordered_map<std::string, std::uint32_t> folder_by_name;
};

struct Reader;
struct ReaderDeleter {
    void operator()(Reader* r) const;
};

struct ArchiveState {
    std::unordered_map<std::string, std::unique_ptr<Pack>> packs;  // top-level packs by host path
    std::vector<Pack*> loaded;                                     // nested packs holding their bytes, oldest first
    std::uint64_t loaded_bytes = 0;
    // The pass that read a member last, kept open just after it: members are
    // mostly opened in the archive's order (the browser probes the rows it
    // shows), and going on from there spares reading the headers again.
    Pack* kept_pack = nullptr;
    std::unique_ptr<Reader, ReaderDeleter> kept;
    std::int64_t kept_member = -1;
    bool time_zone_set = false;
    // Members read lately, as their sealed memory files: opening one again
    // (the loader opens a picture twice, the browser probes the rows again
    // after a view) opens its file anew instead of reading the archive.
    struct Cached {
        const Pack* pack = nullptr;
        std::uint32_t node = 0;
        int fd = -1;
        std::uint64_t size = 0;
    };
    std::vector<Cached> cached;  // most recent last
    std::uint64_t cached_bytes = 0;
    libdeflate_decompressor* inflater = nullptr;
    Counters counters;
};
ArchiveState state;

// ---- Names ----

bool ends_with_folded(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;  // a bare ".zip" is no archive
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

std::string key_of(std::uint32_t parent, std::string_view name) {
    std::string key = std::to_string(parent);
    key.push_back('/');
    key.append(name);
    return key;
}

// The components of a member's path as it is listed: split at slashes and
// backslashes, a drive prefix dropped, empty components and "." dropped, and
// ".." taking the one before it away but never climbing out of the
// archive's own tree.
std::vector<std::string> components_of(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
    std::vector<std::string> out;
    while (!path.empty()) {
        auto end = path.find_first_of("/\\");
        std::string_view part = path.substr(0, end);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.emplace_back(part.substr(0, NAME_BYTES_MAX));
    }
    return out;
}

// `name`, or, when the folder holds it already, "name (2)", "name (3)"...
// Each name goes on from the number its last twin took, so that an archive
// of thousands of members of one name is read in a moment, not in minutes.
std::string unique_name(Pack& pack, std::uint32_t parent, const std::string& name) {
    std::string key = key_of(parent, name);
    if (pack.by_name.count(key) == 0) return name;
    std::uint32_t& n = pack.next_twin.try_emplace(key, 2).first->second;
    for (;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (pack.by_name.count(key_of(parent, candidate)) == 0) return candidate;
    }
}

std::uint32_t add_node(Pack& pack, std::uint32_t parent, Node node) {
    node.name = unique_name(pack, parent, node.name);
    auto id = static_cast<std::uint32_t>(pack.nodes.size());
    pack.by_name.emplace(key_of(parent, node.name), id);
    pack.nodes.push_back(std::move(node));
    pack.nodes[parent].children.push_back(id);
    return id;
}

// The folder `name` in `parent`, made when it is not there yet (under
// another name when a member has that one: then every path through `name`
// leads into the same folder still).
std::uint32_t folder_in(Pack& pack, std::uint32_t parent, const std::string& name) {
    std::string key = key_of(parent, name);
    auto found = pack.folder_by_name.find(key);
    if (found != pack.folder_by_name.end()) return found->second;
    Node node;
    node.name = name;
    node.folder = true;
    std::uint32_t id = add_node(pack, parent, std::move(node));
    pack.folder_by_name.emplace(key, id);
    return id;
}

// ---- Reading through libarchive ----

// Where libarchive reads an archive from: the archive file, or the bytes of
// a nested one. Every pass is bounded in decompressed bytes and in time.
struct Source {
    ::archive* a = nullptr;
    int fd = -1;
    // The file is read at `file_at` with pread, so that seeks and skips,
    // many for an index, cost no system call.
    std::uint64_t file_at = 0;
    std::uint64_t file_size = 0;
    const std::uint8_t* memory = nullptr;
    std::size_t memory_size = 0;
    std::size_t memory_at = 0;
    timespec started = {};
    // Reads start small after a seek (a header is wanted, not the next
    // 64 KiB) and double up to the block size as a member's data streams in.
    std::size_t read_size = FIRST_READ;
    std::unique_ptr<std::uint8_t[]> block;  // made at the first read of the file, not cleared
};

bool over_budget(const Source& s) {
    if (lib().archive_filter_count(s.a) > 1 &&
        static_cast<std::uint64_t>(lib().archive_filter_bytes(s.a, 0)) > SCAN_BYTES_MAX)
        return true;
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec - s.started.tv_sec > SCAN_SECONDS_MAX;
}

la_ssize_t read_source(::archive* a, void* data, const void** buffer) {
    auto* s = static_cast<Source*>(data);
    if (over_budget(*s)) {
        lib().archive_set_error(a, EFBIG, "cut at the bound");
        return -1;
    }
    // Through a decompressing filter a small read can stand for megabytes:
    // reads stay small there, so that the bound is looked at often enough.
    bool filtered = lib().archive_filter_count(a) > 1;
    if (s->fd < 0) {
        std::size_t n = std::min(filtered ? FIRST_READ : BLOCK_SIZE, s->memory_size - s->memory_at);
        *buffer = s->memory + s->memory_at;
        s->memory_at += n;
        return static_cast<la_ssize_t>(n);
    }
    if (s->block == nullptr) s->block.reset(new std::uint8_t[BLOCK_SIZE]);
    ssize_t got = 0;
    do {
        got = pread(s->fd, s->block.get(), s->read_size, static_cast<off_t>(s->file_at));
    } while (got < 0 && errno == EINTR);
    if (got > 0) s->file_at += static_cast<std::uint64_t>(got);
    if (!filtered) s->read_size = std::min(BLOCK_SIZE, s->read_size * 2);
    if (got < 0) {
        lib().archive_set_error(a, errno, "read failed");
        return -1;
    }
    *buffer = s->block.get();
    return got;
}

la_int64_t seek_source(::archive*, void* data, la_int64_t offset, int whence) {
    auto* s = static_cast<Source*>(data);
    bool file = s->fd >= 0;
    auto size = static_cast<la_int64_t>(file ? s->file_size : s->memory_size);
    auto now = static_cast<la_int64_t>(file ? s->file_at : s->memory_at);
    la_int64_t at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? now : size) + offset;
    if (at < 0 || at > size) return ARCHIVE_FATAL;
    if (file) {
        s->file_at = static_cast<std::uint64_t>(at);
        s->read_size = FIRST_READ;
    } else {
        s->memory_at = static_cast<std::size_t>(at);
    }
    return at;
}

la_int64_t skip_source(::archive* a, void* data, la_int64_t request) {
    auto* s = static_cast<Source*>(data);
    if (request <= 0) return 0;
    if (s->fd < 0) {
        auto n = static_cast<la_int64_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(request), s->memory_size - s->memory_at));
        s->memory_at += static_cast<std::size_t>(n);
        return n;
    }
    (void)a;
    auto n = static_cast<la_int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(request),
                                                             s->file_size - std::min(s->file_at, s->file_size)));
    s->file_at += static_cast<std::uint64_t>(n);
    s->read_size = FIRST_READ;
    return n;
}

// An archive open for reading; closes everything it holds.
struct Reader {
    ::archive* a = nullptr;
    std::unique_ptr<Source> source;
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        if (a != nullptr) lib().archive_read_free(a);
        if (source != nullptr && source->fd >= 0) close(source->fd);
    }
};

void ReaderDeleter::operator()(Reader* r) const { delete r; }

void uncache(std::size_t i) {
    close(state.cached[i].fd);
    state.cached_bytes -= state.cached[i].size;
    state.cached.erase(state.cached.begin() + static_cast<std::ptrdiff_t>(i));
}

// Forgets the cached members of `top` and every pack inside it; all of
// them when `top` is null.
void uncache_all(const Pack* top) {
    for (std::size_t i = state.cached.size(); i-- > 0;)
        if (top == nullptr || state.cached[i].pack->top == top) uncache(i);
}

void forget_kept() {
    state.kept.reset();
    state.kept_pack = nullptr;
    state.kept_member = -1;
}

// The formats and filters read: those built into libarchive, none that would
// start an outside program, and none (such as mtree) that would read host
// files an archive names.
void support_formats(::archive* a) {
    lib().archive_read_support_filter_gzip(a);
    lib().archive_read_support_filter_bzip2(a);
    lib().archive_read_support_filter_xz(a);
    lib().archive_read_support_filter_lzma(a);
    lib().archive_read_support_filter_lzip(a);
    lib().archive_read_support_filter_zstd(a);
    lib().archive_read_support_filter_compress(a);
    lib().archive_read_support_format_zip(a);
    lib().archive_read_support_format_7zip(a);
    lib().archive_read_support_format_rar(a);
    lib().archive_read_support_format_rar5(a);
    lib().archive_read_support_format_lha(a);
    lib().archive_read_support_format_tar(a);
    lib().archive_read_support_format_cpio(a);
}

bool load_bytes(Pack& pack);

bool stamp_of_fd(int fd, listing::Stamp& stamp) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = listing::stamp_of(st);
    return true;
}

bool same_stamp(const listing::Stamp& a, const listing::Stamp& b) {
    return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec && a.size == b.size;
}

// Opens the pack's archive for a pass over it. The archive file must still
// be the one the pack was listed from. `host_error` says why not. With a
// `window`, the pass reads one ZIP member from its local header at that
// offset, as a stream.
constexpr std::uint64_t NO_WINDOW = UINT64_MAX;
bool open_source(Source& s, Pack& pack, int& host_error) {
    clock_gettime(CLOCK_MONOTONIC_COARSE, &s.started);
    if (pack.outer == nullptr) {
        s.fd = open(pack.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (s.fd < 0) {
            host_error = errno;
            return false;
        }
        listing::Stamp now;
        if (!stamp_of_fd(s.fd, now) || (pack.loaded && !same_stamp(now, pack.stamp))) {
            host_error = ENOENT;
            return false;
        }
        pack.stamp = now;
        s.file_size = static_cast<std::uint64_t>(now.size);
    } else {
        if (!load_bytes(pack)) {
            host_error = EACCES;
            return false;
        }
        s.memory = pack.bytes.data();
        s.memory_size = pack.bytes.size();
    }
    return true;
}

bool open_reader(Reader& r, Pack& pack, int& host_error, std::uint64_t window = NO_WINDOW) {
    // The readers convert member times to local time, which without TZ has
    // the C library look at the zone file again for every member.
    if (!state.time_zone_set) {
        setenv("TZ", ":/etc/localtime", 0);
        state.time_zone_set = true;
    }
    r.source = std::make_unique<Source>();
    Source& s = *r.source;
    if (!open_source(s, pack, host_error)) return false;
    if (window != NO_WINDOW) {
        if (s.fd >= 0) s.file_at = std::min(window, s.file_size);
        if (s.fd < 0) s.memory_at = static_cast<std::size_t>(std::min<std::uint64_t>(window, s.memory_size));
    }
    r.a = lib().archive_read_new();
    if (r.a == nullptr) {
        host_error = ENOMEM;
        return false;
    }
    s.a = r.a;
    if (window == NO_WINDOW) {
        support_formats(r.a);
        lib().archive_read_set_seek_callback(r.a, seek_source);
    } else {
        lib().archive_read_support_format_zip_streamable(r.a);
    }
    lib().archive_read_set_read_callback(r.a, read_source);
    lib().archive_read_set_skip_callback(r.a, skip_source);
    lib().archive_read_set_callback_data(r.a, &s);
    if (lib().archive_read_open1(r.a) != ARCHIVE_OK) {
        host_error = EIO;  // not an archive that can be read: an empty folder
        return false;
    }
    return true;
}

// The next header of a pass, counting members the same way on every pass:
// each header that is not the end counts, readable or not. False at the end
// or when the archive can be read no further.
bool next_member(Reader& r, archive_entry*& entry, bool& usable) {
    int rc = lib().archive_read_next_header(r.a, &entry);
    if (rc == ARCHIVE_EOF || rc == ARCHIVE_FATAL) return false;
    usable = rc >= ARCHIVE_WARN;
    return true;
}

const char* pathname_of(archive_entry* entry) {
    const char* name = lib().archive_entry_pathname(entry);
    if (name == nullptr) name = lib().archive_entry_pathname_utf8(entry);
    return name == nullptr ? "" : name;
}

void add_member(Pack& pack, archive_entry* entry, std::int64_t member) {
    auto type = lib().archive_entry_filetype(entry);
    // Links could lead outside the tree, or have no data of their own.
    if (lib().archive_entry_hardlink(entry) != nullptr || lib().archive_entry_symlink(entry) != nullptr) return;
    if (type != AE_IFDIR && type != AE_IFREG && type != 0) return;
    auto parts = components_of(pathname_of(entry));
    if (parts.empty()) return;
    std::uint32_t folder = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder = folder_in(pack, folder, parts[i]);
    if (type == AE_IFDIR) {
        folder_in(pack, folder, parts.back());
        return;
    }
    Node node;
    node.name = parts.back();
    node.member = member;
    node.stored_name = pathname_of(entry);
    node.size =
        lib().archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(lib().archive_entry_size(entry)) : 0;
    node.encrypted = lib().archive_entry_is_encrypted(entry) != 0;
    node.nested = pack.depth < NESTING_MAX && is_archive_name(node.name);
    add_node(pack, folder, std::move(node));
}

// `n` bytes at `offset` of what a source reads.
bool read_at(const Source& s, std::uint64_t offset, std::size_t n, std::uint8_t* out) {
    if (s.fd < 0) {
        if (offset > s.memory_size || s.memory_size - offset < n) return false;
        std::memcpy(out, s.memory + offset, n);
        return true;
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = pread(s.fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint64_t little(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The records of a ZIP's central directory, in its order; empty when it
// cannot be read, `whole` when they are all there is. A member read through
// one is checked against its local header's name and against its CRC.
std::vector<ZipRecord> zip_directory(const Source& s, bool& whole) {
    whole = false;
    std::uint64_t size = 0;
    if (s.fd < 0) {
        size = s.memory_size;
    } else {
        struct stat st {};
        if (fstat(s.fd, &st) != 0) return {};
        size = static_cast<std::uint64_t>(st.st_size);
    }
    // The end record: 22 bytes and a comment of up to 65535.
    std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 65535));
    std::vector<std::uint8_t> end(tail);
    if (tail < 22 || !read_at(s, size - tail, tail, end.data())) return {};
    std::size_t at = tail - 22;
    while (little(&end[at], 4) != 0x06054b50) {
        if (at == 0) return {};
        --at;
    }
    std::uint64_t entries = little(&end[at + 10], 2);
    std::uint64_t directory_size = little(&end[at + 12], 4);
    std::uint64_t directory_at = little(&end[at + 16], 4);
    std::uint64_t end_at = size - tail + at;
    if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_at == 0xFFFFFFFF) {
        std::uint8_t locator[20];
        std::uint8_t record[56];
        if (end_at < 20 || !read_at(s, end_at - 20, 20, locator) || little(locator, 4) != 0x07064b50) return {};
        if (!read_at(s, little(locator + 8, 8), 56, record) || little(record, 4) != 0x06064b50) return {};
        entries = little(record + 32, 8);
        directory_size = little(record + 40, 8);
        directory_at = little(record + 48, 8);
    }
    if (directory_size > MEMBER_SIZE_MAX || entries > MEMBERS_MAX || directory_at > size ||
        size - directory_at < directory_size)
        return {};
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
    if (!read_at(s, directory_at, directory.size(), directory.data())) return {};
    std::vector<ZipRecord> records;
    std::size_t p = 0;
    while (p + 46 <= directory.size() && little(&directory[p], 4) == 0x02014b50) {
        std::size_t name_length = little(&directory[p + 28], 2);
        std::size_t extra_length = little(&directory[p + 30], 2);
        std::size_t comment_length = little(&directory[p + 32], 2);
        if (p + 46 + name_length + extra_length + comment_length > directory.size()) return {};
        ZipRecord r;
        r.name.assign(reinterpret_cast<const char*>(&directory[p + 46]), name_length);
        std::uint64_t made_on = little(&directory[p + 5], 1);  // 3: Unix
        std::uint64_t attributes = little(&directory[p + 38], 4);
        std::uint64_t mode = made_on == 3 ? attributes >> 16 & 0170000 : 0;
        r.directory = (!r.name.empty() && (r.name.back() == '/' || r.name.back() == '\\')) ||
                      (made_on == 0 && (attributes & 0x10) != 0) || mode == 0040000;
        r.link = mode == 0120000;
        r.flags = static_cast<std::uint16_t>(little(&directory[p + 8], 2));
        r.method = static_cast<std::uint16_t>(little(&directory[p + 10], 2));
        r.crc = static_cast<std::uint32_t>(little(&directory[p + 16], 4));
        r.compressed = little(&directory[p + 20], 4);
        r.size = little(&directory[p + 24], 4);
        r.offset = little(&directory[p + 42], 4);
        // ZIP64: the fields set to all ones are in the extra record 0001h,
        // 64 bits each, in the order size, compressed size, offset.
        std::uint64_t* wide[3] = {&r.size, &r.compressed, &r.offset};
        std::size_t e = p + 46 + name_length;
        std::size_t e_end = e + extra_length;
        bool any_wide = r.size == 0xFFFFFFFF || r.compressed == 0xFFFFFFFF || r.offset == 0xFFFFFFFF;
        while (any_wide && e + 4 <= e_end) {
            std::size_t id = little(&directory[e], 2);
            std::size_t length = little(&directory[e + 2], 2);
            if (e + 4 + length > e_end) return {};
            if (id == 1) {
                std::size_t field = e + 4;
                for (std::uint64_t* w : wide) {
                    if (*w != 0xFFFFFFFF) continue;
                    if (field + 8 > e + 4 + length) return {};
                    *w = little(&directory[field], 8);
                    field += 8;
                }
                any_wide = false;
                break;
            }
            e += 4 + length;
        }
        if (any_wide) return {};
        records.push_back(r);
        p += 46 + name_length + extra_length + comment_length;
    }
    whole = records.size() == entries;
    return records;
}

// The members of a ZIP from its central directory alone, in the order of
// their local headers (libarchive's order). False, with nothing added,
// when it cannot be read whole.
bool index_from_directory(Pack& pack) {
    Source s;
    int host_error = 0;
    std::uint8_t start[4];
    if (!open_source(s, pack, host_error)) return false;
    bool ok = read_at(s, 0, sizeof start, start) && (little(start, 4) == 0x04034b50 || little(start, 4) == 0x06054b50);
    bool whole = false;
    std::vector<ZipRecord> records;
    if (ok) records = zip_directory(s, whole);
    if (s.fd >= 0) close(s.fd);
    if (!whole) return false;
    std::stable_sort(records.begin(), records.end(),
                     [](const ZipRecord& a, const ZipRecord& b) { return a.offset < b.offset; });
    for (std::size_t k = 1; k < records.size(); ++k)
        if (records[k].offset == records[k - 1].offset) return false;  // one header for two: not a plain ZIP
    for (std::size_t k = 0; k < records.size() && pack.nodes.size() < MEMBERS_MAX; ++k) {
        const ZipRecord& z = records[k];
        if (z.link) continue;
        auto parts = components_of(z.name);
        if (parts.empty()) continue;
        std::uint32_t folder = 0;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder = folder_in(pack, folder, parts[i]);
        if (z.directory) {
            folder_in(pack, folder, parts.back());
            continue;
        }
        Node node;
        node.name = parts.back();
        node.member = static_cast<std::int64_t>(k);
        node.stored_name = z.name;
        node.size = z.size;
        node.encrypted = (z.flags & 1) != 0;
        node.nested = pack.depth < NESTING_MAX && is_archive_name(node.name);
        add_node(pack, folder, std::move(node));
    }
    pack.zip = std::move(records);
    pack.from_directory = true;
    return true;
}

// Reads the pack's index: every member's path, size and flags, once. A
// ZIP's comes from its central directory; any other archive's, or a ZIP's
// whose directory is damaged, from libarchive's pass over every header.
void read_index(Pack& pack) {
    ++state.counters.indexes_read;
    pack.nodes.clear();
    pack.by_name.clear();
    pack.next_twin.clear();
    pack.folder_by_name.clear();
    pack.zip.clear();
    pack.from_directory = false;
    Node top;
    top.folder = true;
    pack.nodes.push_back(std::move(top));
    if (index_from_directory(pack)) {
        pack.loaded = true;
        return;
    }
    Reader r;
    int host_error = 0;
    bool opened = open_reader(r, pack, host_error);
    pack.loaded = true;
    if (!opened) return;
    archive_entry* entry = nullptr;
    bool usable = false;
    std::int64_t member = 0;
    for (; pack.nodes.size() < MEMBERS_MAX && next_member(r, entry, usable); ++member)
        if (usable) add_member(pack, entry, member);
    if (lib().archive_format(r.a) == ARCHIVE_FORMAT_ZIP) {
        bool whole = false;
        pack.zip = zip_directory(*r.source, whole);
        std::sort(pack.zip.begin(), pack.zip.end(),
                  [](const ZipRecord& a, const ZipRecord& b) { return a.offset < b.offset; });
        if (pack.zip.size() != static_cast<std::size_t>(member)) pack.zip.clear();
    }
}

int read_from_header(Pack& pack, const Node& node, const std::function<bool(const std::uint8_t*, std::size_t)>& take);
int read_whole(Pack& pack, const Node& node, const std::function<bool(const std::uint8_t*, std::size_t)>& take);

// Reads a member's bytes into `take`, which may refuse them. False when the
// member cannot be read whole, is larger than the bound or is refused.
bool read_member(Pack& pack, const Node& node, const std::function<bool(const std::uint8_t*, std::size_t)>& take) {
    if (node.member == NO_MEMBER || node.encrypted || node.size > MEMBER_SIZE_MAX) return false;
    bool recorded = static_cast<std::size_t>(node.member) < pack.zip.size();
    if (recorded) {
        int whole = read_whole(pack, node, take);
        if (whole >= 0) return whole != 0;
    }
    bool near = state.kept_pack == &pack && state.kept_member < node.member && node.member - state.kept_member <= 4;
    if (!near && recorded) {
        int direct = read_from_header(pack, node, take);
        if (direct >= 0) return direct != 0;
    }
    // Go on from the member read last when this one lies after it.
    std::unique_ptr<Reader, ReaderDeleter> r;
    std::int64_t member = -1;
    bool went_on = false;
    if (state.kept_pack == &pack && state.kept_member < node.member) {
        r = std::move(state.kept);
        member = state.kept_member;
        went_on = true;
    }
    forget_kept();
    // A damaged header between the two stops the pass going on, where the
    // member's own header or a pass from the start may still reach it: the
    // member is then read as it would be with nothing read before it.
    auto afresh = [&] { return went_on && read_member(pack, node, take); };
    if (r == nullptr) {
        r.reset(new Reader);
        int host_error = 0;
        if (!open_reader(*r, pack, host_error)) return false;
    }
    archive_entry* entry = nullptr;
    bool usable = false;
    while (member < node.member) {
        if (!next_member(*r, entry, usable)) return afresh();
        ++member;
    }
    if (!usable) return afresh();
    if (lib().archive_entry_is_encrypted(entry)) return false;
    // An index from the central directory counts members as libarchive
    // does; should the two part ways, the sizes tell.
    if (pack.from_directory && lib().archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(lib().archive_entry_size(entry)) != node.size)
        return false;
    ++state.counters.members_read;
    std::vector<std::uint8_t> block(BLOCK_SIZE);
    std::uint64_t total = 0;
    for (;;) {
        la_ssize_t got = lib().archive_read_data(r->a, block.data(), block.size());
        if (got < 0) return false;  // a damaged member, an unknown method, a missing passphrase
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > MEMBER_SIZE_MAX) return false;  // a bomb, cut at the bound
        if (!take(block.data(), static_cast<std::size_t>(got))) return false;
    }
    state.kept = std::move(r);
    state.kept_pack = &pack;
    state.kept_member = member;
    return true;
}

// Reads a ZIP member from its own local header: 1 read, 0 refused by
// `take` or past the bound, -1 not read this way (then the member is looked
// for from the start of the archive).
int read_from_header(Pack& pack, const Node& node, const std::function<bool(const std::uint8_t*, std::size_t)>& take) {
    Reader r;
    int host_error = 0;
    if (!open_reader(r, pack, host_error, pack.zip[static_cast<std::size_t>(node.member)].offset)) return -1;
    archive_entry* entry = nullptr;
    if (lib().archive_read_next_header(r.a, &entry) < ARCHIVE_WARN || node.stored_name != pathname_of(entry)) return -1;
    // Held until it is whole: a member that the stream cannot read is read
    // the other way, from nothing.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> block(BLOCK_SIZE);
    for (;;) {
        la_ssize_t got = lib().archive_read_data(r.a, block.data(), block.size());
        if (got < 0) return -1;
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > MEMBER_SIZE_MAX) return 0;  // a bomb, cut at the bound
        bytes.insert(bytes.end(), block.data(), block.data() + got);
    }
    ++state.counters.members_read;
    return bytes.empty() || take(bytes.data(), bytes.size()) ? 1 : 0;
}

// Reads a stored or deflated ZIP member in one piece: its compressed bytes
// at once, inflated by libdeflate (twice as fast as the stream), its CRC
// checked. 1 read, 0 refused by `take`, -1 not read this way (encrypted, another
// method, a header or a CRC that does not match): then libarchive reads it.
int read_whole(Pack& pack, const Node& node, const std::function<bool(const std::uint8_t*, std::size_t)>& take) {
    const ZipRecord& z = pack.zip[static_cast<std::size_t>(node.member)];
    if ((z.flags & 1) != 0 || (z.method != 0 && z.method != 8) || z.size > MEMBER_SIZE_MAX ||
        z.compressed > MEMBER_SIZE_MAX || (z.method == 0 && z.compressed != z.size))
        return -1;
    Reader r;  // its source alone
    r.source = std::make_unique<Source>();
    int host_error = 0;
    if (!open_source(*r.source, pack, host_error)) return -1;
    std::uint8_t header[30];
    if (!read_at(*r.source, z.offset, sizeof header, header) || little(header, 4) != 0x04034b50) return -1;
    std::size_t name_length = little(header + 26, 2);
    std::size_t extra_length = little(header + 28, 2);
    std::string name(name_length, '\0');
    if (!read_at(*r.source, z.offset + 30, name_length, reinterpret_cast<std::uint8_t*>(name.data())) ||
        name != node.stored_name)
        return -1;
    // Buffers filled whole before they are read, so not cleared first.
    auto packed_size = static_cast<std::size_t>(z.compressed);
    auto size = static_cast<std::size_t>(z.size);
    std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[packed_size + 1]);
    if (!read_at(*r.source, z.offset + 30 + name_length + extra_length, packed_size, packed.get())) return -1;
    std::unique_ptr<std::uint8_t[]> inflated;
    const std::uint8_t* bytes = packed.get();
    if (z.method == 8) {
        if (state.inflater == nullptr) state.inflater = lib().libdeflate_alloc_decompressor();
        if (state.inflater == nullptr) return -1;
        inflated.reset(new std::uint8_t[size + 1]);
        std::size_t out = 0;
        if (lib().libdeflate_deflate_decompress(state.inflater, packed.get(), packed_size, inflated.get(), size,
                                                &out) != LIBDEFLATE_SUCCESS ||
            out != size)
            return -1;  // a size that lies among them: the stream reads it, within the bound
        bytes = inflated.get();
    }
    if (lib().libdeflate_crc32(0, bytes, size) != z.crc) return -1;
    ++state.counters.members_read;
    return size == 0 || take(bytes, size) ? 1 : 0;
}

void forget_bytes(Pack& pack) {
    if (state.kept_pack == &pack) forget_kept();  // it reads from these bytes
    state.loaded_bytes -= pack.bytes.size();
    pack.bytes.clear();
    pack.bytes.shrink_to_fit();
    state.loaded.erase(std::remove(state.loaded.begin(), state.loaded.end(), &pack), state.loaded.end());
}

// A nested pack's bytes, read from the pack holding it when they are not in
// memory. Loading them may make older nested packs give theirs up.
bool load_bytes(Pack& pack) {
    if (!pack.bytes.empty()) return true;
    std::vector<std::uint8_t> bytes;
    bool whole =
        read_member(*pack.outer, pack.outer->nodes[pack.outer_node], [&](const std::uint8_t* p, std::size_t n) {
            bytes.insert(bytes.end(), p, p + n);
            return true;
        });
    if (!whole) return false;
    while (!state.loaded.empty() && state.loaded_bytes + bytes.size() > NESTED_BYTES_MAX)
        forget_bytes(*state.loaded.front());
    pack.bytes = std::move(bytes);
    state.loaded_bytes += pack.bytes.size();
    state.loaded.push_back(&pack);
    return !pack.bytes.empty();
}

// Forgets a top-level pack and everything nested in it.
void drop(std::unordered_map<std::string, std::unique_ptr<Pack>>::iterator at) {
    Pack* top = at->second.get();
    if (state.kept_pack != nullptr && state.kept_pack->top == top) forget_kept();
    uncache_all(top);
    for (Pack* p : std::vector<Pack*>(state.loaded))
        if (p->top == top) forget_bytes(*p);
    state.packs.erase(at);
}

// ---- Paths ----

// The top-level pack that `path` is or goes through, read when first met or
// when its file has changed; `rest` is what follows the archive's path.
Pack* top_pack(const std::string& path, std::size_t& rest, int& host_error) {
    std::vector<std::size_t> ends{path.size()};
    for (std::size_t at = path.size(); at > 1;) {
        at = path.rfind('/', at - 1);
        if (at == std::string::npos || at == 0) break;
        ends.push_back(at);
    }
    for (std::size_t end : ends) {
        auto known = state.packs.find(path.substr(0, end));
        if (known == state.packs.end()) continue;
        struct stat st {};
        listing::Stamp now;
        if (stat(known->second->path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            now.device = st.st_dev;
            now.inode = st.st_ino;
            now.modified = st.st_mtim;
            now.changed = st.st_ctim;
            now.size = st.st_size;
            if (same_stamp(now, known->second->stamp)) {
                rest = end;
                return known->second.get();
            }
        }
        drop(known);  // changed or gone: read again below
        break;
    }
    for (std::size_t end : ends) {
        std::string prefix = path.substr(0, end);
        struct stat st {};
        if (stat(prefix.c_str(), &st) != 0) {
            if (errno == ENOTDIR || errno == ENAMETOOLONG) continue;
            host_error = errno;
            return nullptr;
        }
        if (!S_ISREG(st.st_mode) || !is_archive_name(prefix)) {
            host_error = end == path.size() ? ENOTDIR : ENOENT;
            return nullptr;
        }
        if (access(prefix.c_str(), R_OK) != 0) {
            host_error = EACCES;
            return nullptr;
        }
        if (archive_library::calls() == nullptr) {
            host_error = EACCES;  // no way to read it: an unreadable archive
            return nullptr;
        }
        auto pack = std::make_unique<Pack>();
        pack->path = prefix;
        pack->top = pack.get();
        read_index(*pack);
        rest = end;
        return state.packs.insert_or_assign(prefix, std::move(pack)).first->second.get();
    }
    host_error = ENOENT;
    return nullptr;
}

struct Place {
    Pack* pack = nullptr;
    std::uint32_t node = 0;
};

// Finds what `path` names inside an archive, entering nested archives on
// the way (reading them when first entered).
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
        auto found = pack->by_name.find(key_of(node, part));
        if (found == pack->by_name.end()) {
            host_error = ENOENT;
            return false;
        }
        node = found->second;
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
        node = 0;
    }
    place.pack = pack;
    place.node = node;
    return true;
}

std::shared_ptr<const listing::Listing> listing_of(Pack& pack, Node& folder, const std::string& path) {
    if (folder.listing != nullptr) return folder.listing;
    auto made = std::make_shared<listing::Listing>();
    made->host_path = path;
    for (std::uint32_t id : folder.children) {
        const Node& child = pack.nodes[id];
        listing::Entry e;
        e.name_at = static_cast<std::uint32_t>(made->names.size());
        e.name_length = static_cast<std::uint32_t>(child.name.size());
        e.directory = child.folder || child.nested;
        e.hidden = child.name[0] == '.';
        made->names.append(child.name);
        made->entries.push_back(e);
    }
    listing::name_entries(*made);
    // What a host file's entry learns from the host when a search first
    // delivers it, a member's has from the index: its size, and that it is
    // there (and writable, so that the probe's read-write open works).
    auto folder_id = static_cast<std::uint32_t>(&folder - pack.nodes.data());
    for (const listing::Entry& e : made->entries) {
        const Node& child = pack.nodes[pack.by_name.at(key_of(folder_id, listing::host_name(*made, e)))];
        e.examined = listing::Examined::PRESENT;
        e.read_only = false;
        e.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(child.size, UINT32_MAX));
    }
    folder.listing = made;
    return made;
}

}  // namespace

bool is_archive_name(std::string_view name) {
    // Every file of a listed directory comes here: the extension is looked
    // at first, and most names stop there.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot > 5) return false;
    static constexpr std::string_view SUFFIXES[] = {".zip",    ".lha",     ".lzh",    ".rar",    ".7z",
                                                    ".tar",    ".tgz",     ".tbz",    ".tbz2",   ".txz",
                                                    ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"};
    auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    for (std::string_view suffix : SUFFIXES)
        if (ends_with_folded(name, suffix)) return true;
    return false;
}

std::shared_ptr<const listing::Listing> list(const std::string& path, int& host_error) {
    Place place;
    if (!locate(path, place, host_error)) return nullptr;
    Node& node = place.pack->nodes[place.node];
    if (!node.folder) {
        host_error = ENOTDIR;
        return nullptr;
    }
    return listing_of(*place.pack, node, path);
}

bool is_archive_top(const std::string& path) {
    Place place;
    int host_error = 0;
    return locate(path, place, host_error) && place.node == 0;
}

int open_member(const std::string& path, std::uint16_t& error) {
    Place place;
    int host_error = 0;
    if (!locate(path, place, host_error)) {
        error = host_error == ENOENT   ? ERROR_FILE_NOT_FOUND
                : host_error == EACCES ? ERROR_ACCESS_DENIED
                                       : ERROR_PATH_NOT_FOUND;
        return -1;
    }
    const Node& node = place.pack->nodes[place.node];
    error = ERROR_ACCESS_DENIED;
    if (node.folder) return -1;
    for (std::size_t i = 0; i < state.cached.size(); ++i) {
        auto c = state.cached[i];
        if (c.pack != place.pack || c.node != place.node) continue;
        // A new open file of its own, with its own position.
        int again = open(("/proc/self/fd/" + std::to_string(c.fd)).c_str(), O_RDWR | O_CLOEXEC);
        if (again < 0) break;
        state.cached.erase(state.cached.begin() + static_cast<std::ptrdiff_t>(i));
        state.cached.push_back(c);
        error = ERROR_NONE;
        return again;
    }
    // A memory file: nothing reaches a disk, and the descriptor serves every
    // read, seek and size query as a host file's does.
    int fd = memfd_create("b800-member", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    bool whole = read_member(*place.pack, node, [fd](const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            ssize_t put = write(fd, p, n);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            p += put;
            n -= static_cast<std::size_t>(put);
        }
        return true;
    });
    if (!whole || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
        lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    // Kept, within the bounds, for opening again.
    struct stat st {};
    int kept = fstat(fd, &st) == 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (kept >= 0) {
        auto size = static_cast<std::uint64_t>(st.st_size);
        while (!state.cached.empty() &&
               (state.cached.size() >= CACHED_MEMBERS_MAX || state.cached_bytes + size > CACHED_BYTES_MAX))
            uncache(0);
        state.cached.push_back({place.pack, place.node, kept, size});
        state.cached_bytes += size;
    }
    error = ERROR_NONE;
    return fd;
}

const Counters& counters() { return state.counters; }

void forget_members() {
    forget_kept();
    uncache_all(nullptr);
}

void reset() {
    forget_kept();
    uncache_all(nullptr);
    if (state.inflater != nullptr) lib().libdeflate_free_decompressor(state.inflater);
    state = ArchiveState{};
}

}  // namespace platform::dos::archive
