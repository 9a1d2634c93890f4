#include "platform/dos/archive_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/archive_library.h"
#include "platform/dos/runtime.h"
#include "platform/dos/state.h"

namespace platform::dos::archive_pass {

namespace {

constexpr std::size_t BLOCK_SIZE = 65536;
constexpr std::size_t FIRST_READ = 4096;

// The libraries' calls. They are loaded before the first pack is made, and
// every call below is made for a pack.
const archive_library::Calls& lib() { return *archive_library::calls(); }

bool filtered(::archive* a) { return lib().archive_filter_count(a) > 1; }

bool over_budget(const Source& s) {
    if (filtered(s.a) && static_cast<std::uint64_t>(lib().archive_filter_bytes(s.a, 0)) > SCAN_BYTES_MAX) return true;
    timespec now = runtime::monotonic_coarse();
    return now.tv_sec - s.started.tv_sec > SCAN_SECONDS_MAX;
}

la_ssize_t read_source(::archive* a, void* data, const void** buffer) {
    auto* s = static_cast<Source*>(data);
    call_read_hook();
    if (over_budget(*s)) {
        s->cut = true;
        lib().archive_set_error(a, EFBIG, "cut at the bound");
        return -1;
    }
    // Through a decompressing filter a small read can stand for megabytes:
    // reads stay small there, so that the bound is looked at often enough.
    bool small = filtered(a);
    if (s->fd < 0) {
        std::size_t n = std::min(small ? FIRST_READ : BLOCK_SIZE, s->memory_size - s->memory_at);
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
    if (!small) s->read_size = std::min(BLOCK_SIZE, s->read_size * 2);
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

la_int64_t skip_source(::archive*, void* data, la_int64_t request) {
    auto* s = static_cast<Source*>(data);
    if (request <= 0) return 0;
    if (s->fd < 0) {
        auto n = static_cast<la_int64_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(request), s->memory_size - s->memory_at));
        s->memory_at += static_cast<std::size_t>(n);
        return n;
    }
    auto n = static_cast<la_int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(request),
                                                             s->file_size - std::min(s->file_at, s->file_size)));
    s->file_at += static_cast<std::uint64_t>(n);
    s->read_size = FIRST_READ;
    return n;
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

// Whether going through a member means decompressing it: a compressed
// stream, or a 7z, whose members lie in solid blocks (libarchive skips
// their data only when the next member's data is read).
bool decompressed_to_skip(::archive* a) { return filtered(a) || lib().archive_format(a) == ARCHIVE_FORMAT_7ZIP; }

}  // namespace

Source::~Source() {
    if (fd >= 0) close(fd);
}

Reader::~Reader() {
    if (a != nullptr) lib().archive_read_free(a);
}

bool open_source(Source& s, pack::Pack& pack, int& host_error) {
    s.started = runtime::monotonic_coarse();
    if (pack.outer != nullptr) {
        s.memory = pack.bytes.data();
        s.memory_size = pack.bytes.size();
        return true;
    }
    s.fd = open(pack.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (s.fd < 0) {
        host_error = errno;
        return false;
    }
    struct stat st {};
    listing::Stamp now;
    if (fstat(s.fd, &st) == 0 && S_ISREG(st.st_mode)) now = listing::file_stamp(st);
    if (!S_ISREG(st.st_mode) || (pack.loaded && !listing::same_stamp(now, pack.stamp))) {
        host_error = ENOENT;
        return false;
    }
    pack.stamp = now;
    s.file_size = static_cast<std::uint64_t>(now.size);
    return true;
}

bool read_at(const Source& s, std::uint64_t offset, std::size_t n, std::uint8_t* out) {
    if (s.fd < 0) {
        if (offset > s.memory_size || s.memory_size - offset < n) return false;
        if (n != 0) std::memcpy(out, s.memory + offset, n);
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

zip_directory::Bytes bytes_of(const Source& s) {
    zip_directory::Bytes bytes;
    bytes.size = s.fd < 0 ? s.memory_size : s.file_size;
    bytes.read_at = [&s](std::uint64_t offset, std::size_t n, std::uint8_t* out) { return read_at(s, offset, n, out); };
    return bytes;
}

bool open_reader(Reader& r, pack::Pack& pack, int& host_error, std::uint64_t window) {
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
        host_error = EIO;  // not a pack that can be read: an empty folder
        return false;
    }
    return true;
}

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

std::int64_t index_members(Reader& r, pack::Pack& pack, std::uint64_t index_bytes_max) {
    archive_entry* entry = nullptr;
    bool usable = false;
    std::int64_t member = 0;
    for (; pack.nodes.size() < pack::MEMBERS_MAX && next_member(r, entry, usable); ++member) {
        if (!usable) continue;
        auto type = lib().archive_entry_filetype(entry);
        // Links could lead outside the tree, or have no data of their own.
        if (lib().archive_entry_hardlink(entry) != nullptr || lib().archive_entry_symlink(entry) != nullptr) continue;
        if (type != AE_IFDIR && type != AE_IFREG && type != 0) continue;
        pack::Member m;
        m.path = pathname_of(entry);
        m.directory = type == AE_IFDIR;
        m.member = member;
        m.size =
            lib().archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(lib().archive_entry_size(entry)) : 0;
        m.encrypted = lib().archive_entry_is_encrypted(entry) != 0;
        if (pack::add_member(pack, m, index_bytes_max) == pack::Added::FULL) break;
    }
    return member;
}

bool go_to(Reader& r, std::int64_t& at, std::int64_t member, archive_entry*& entry, bool& usable,
           std::int64_t& cut_at) {
    cut_at = pack::NO_MEMBER;
    std::vector<std::uint8_t> block;
    // A pass kept after a member has read that member's data already.
    bool data_done = at >= 0;
    while (at < member) {
        if (!data_done && usable && decompressed_to_skip(r.a) && lib().archive_entry_is_encrypted(entry) == 0) {
            if (block.empty()) block.resize(BLOCK_SIZE);
            for (;;) {
                la_ssize_t got = lib().archive_read_data(r.a, block.data(), block.size());
                if (got <= 0) break;  // at its end, or damaged: the header after it tells
                r.source->through += static_cast<std::uint64_t>(got);
                if (r.source->through > SCAN_BYTES_MAX) r.source->cut = true;
                if (r.source->cut) break;
            }
            if (r.source->cut) {
                cut_at = at;
                return false;
            }
            data_done = true;
        }
        if (!next_member(r, entry, usable)) {
            // Cut going through the current member's data, or after them.
            if (r.source->cut) cut_at = at < 0 || data_done ? at + 1 : at;
            return false;
        }
        ++at;
        data_done = false;
    }
    return true;
}

Data read_data(Reader& r, const std::function<bool(const std::uint8_t*, std::size_t)>& take) {
    std::vector<std::uint8_t> block(BLOCK_SIZE);
    std::uint64_t total = 0;
    for (;;) {
        la_ssize_t got = lib().archive_read_data(r.a, block.data(), block.size());
        if (got < 0) return Data::FAILED;  // a damaged member, an unknown method, a missing passphrase
        if (got == 0) return Data::READ;
        total += static_cast<std::uint64_t>(got);
        r.source->through += static_cast<std::uint64_t>(got);
        if (total > MEMBER_SIZE_MAX) return Data::REFUSED;  // a bomb, cut at the bound
        if (r.source->through > SCAN_BYTES_MAX) {
            r.source->cut = true;  // as going through it would have been
            return Data::FAILED;
        }
        if (!take(block.data(), static_cast<std::size_t>(got))) return Data::REFUSED;
    }
}

}  // namespace platform::dos::archive_pass
