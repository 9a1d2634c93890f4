#include "platform/dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/dos/folders.h"
#include "platform/dos/state.h"

namespace platform::dos {

DosState state;
const std::uint16_t& pending_code = state.pending;

std::array<Drive, DRIVE_COUNT> initial_drives() {
    std::array<Drive, DRIVE_COUNT> drives{};
    drives[DRIVE_C].present = true;
    drives[DRIVE_C].root.push_back('/');  // assigning "/" trips a false GCC 12 -Wrestrict
    return drives;
}

void fail(std::uint16_t code) { state.pending = code; }

// The DOS code of a host error. ENOENT says "file" or "path" by whether the
// directory that should hold the name exists.
std::uint16_t dos_error(int host_error, bool directory_exists) {
    switch (host_error) {
    case ENOENT: return directory_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENXIO:
    case ENODEV: return ERROR_FILE_NOT_FOUND;  // a device: never listed, never opened
    default: return ERROR_DRIVE_NOT_READY;     // EIO and the other device errors
    }
}

void call_read_hook() {
    if (state.read_hook != nullptr) state.read_hook();
}

ssize_t read_host(int fd, void* buffer, std::size_t n, std::int64_t offset) {
    call_read_hook();
    for (;;) {
        ssize_t got = offset < 0 ? read(fd, buffer, n) : pread(fd, buffer, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return got;
    }
}

namespace {

using Components = std::vector<std::string>;

constexpr std::uint16_t ERROR_INVALID_ACCESS = 12;

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool drive_present(int drive) { return drive >= 0 && drive < DRIVE_COUNT && state.drives[drive].present; }

std::string host_path(int drive, const Components& components, std::size_t count) {
    std::string path = state.drives[drive].root;
    for (std::size_t i = 0; i < count; ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += components[i];
    }
    return path;
}
std::string host_path(int drive, const Components& components) {
    return host_path(drive, components, components.size());
}
std::string join(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    return path;
}

// Takes a "X:" prefix off `text`: the drive it names (or the current one).
// ERROR_INVALID_DRIVE for a letter whose drive is not there.
std::uint16_t take_drive(std::string_view& text, int& drive) {
    drive = state.current_drive;
    if (text.size() < 2 || text[1] != ':') return ERROR_NONE;
    char letter = platform::ascii::to_upper(text[0]);
    if (letter < 'A' || letter > 'Z' || !drive_present(letter - 'A')) return ERROR_INVALID_DRIVE;
    drive = letter - 'A';
    text.remove_prefix(2);
    return ERROR_NONE;
}

// A directory is listed to learn one DOS name only when that is cheap or
// needed: a listing costs what the whole directory holds, while the DOS name
// of an 8.3 host name is that name upper-cased unless another entry differs
// from it only in case, which the host can be asked name by name.
constexpr off_t SMALL_DIRECTORY_BYTES = 16384;  // ext4 and tmpfs: some hundreds of entries
constexpr std::size_t CASE_FORMS_MAX = 256;     // host lookups for the case forms of one name

// The objects a listing would keep (directories and regular files, links
// followed) whose host names are `name` in some case of its ASCII letters:
// how many distinct ones (0, 1, or 2 for more) and the host name of the
// first. False when a listing is the cheaper or the only sound way to know:
// a small directory, a name of many letters, a name that is not 8.3, or a
// directory whose earlier listing gave aliases, which it keeps.
bool probe_case_forms(const std::string& directory, std::string_view name, int& objects, std::string& first) {
    if (!names::is_short_name(name) || listing::state.remembered.count(directory) != 0) return false;
    std::size_t letters = 0;
    for (char c : name) letters += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? 1 : 0;
    if (letters >= 64 || (std::size_t{1} << letters) > CASE_FORMS_MAX) return false;
    int dir_fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    struct stat dir_st {};
    // A directory that cannot be read is left to the listing, which refuses
    // it, so that a large one is refused as a small one is.
    if (fstat(dir_fd, &dir_st) != 0 || dir_st.st_size <= SMALL_DIRECTORY_BYTES ||
        access(directory.c_str(), R_OK) != 0) {
        close(dir_fd);
        return false;
    }
    objects = 0;
    dev_t first_device = 0;
    ino_t first_inode = 0;
    std::string form(name);
    for (std::size_t bits = 0; bits < (std::size_t{1} << letters) && objects < 2; ++bits) {
        std::size_t letter = 0;
        for (char& c : form) {
            bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!is_letter) continue;
            c = (bits >> letter++ & 1) != 0 ? static_cast<char>(c | 0x20) : static_cast<char>(c & ~0x20);
        }
        struct stat st {};
        if (fstatat(dir_fd, form.c_str(), &st, 0) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
        if (objects == 0) {
            first = form;
            first_device = st.st_dev;
            first_inode = st.st_ino;
            objects = 1;
        } else if (st.st_dev != first_device || st.st_ino != first_inode) {
            objects = 2;  // a case twin (on a case-blind host every form is the one object)
        }
    }
    close(dir_fd);
    return true;
}

// One name looked up in a directory: the exact host name first, then the DOS
// name (an alias or an 8.3 name in any case). Empty when neither is there,
// with `host_error` EACCES when the host refused to say.
// `want_directory` keeps only directories; otherwise anything listed matches.
std::string find_in(const std::string& directory, std::string_view name, bool want_directory, int& host_error) {
    host_error = ENOENT;
    if (name.empty() || name.find('\0') != std::string_view::npos) return {};
    struct stat st {};
    if (stat(join(directory, name).c_str(), &st) == 0) {
        if (!want_directory || S_ISDIR(st.st_mode)) return std::string(name);
    } else if (errno == EACCES) {
        host_error = EACCES;
    }
    // An 8.3 name without a tilde is no alias: it names the one host entry
    // that has it in some case, and none when two do (both have aliases).
    int objects = 0;
    std::string host;
    if (name.find('~') == std::string_view::npos && probe_case_forms(directory, name, objects, host)) {
        if (objects != 1 || (want_directory && stat(join(directory, host).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)))
            return {};
        return host;
    }
    int list_error = 0;
    auto listing = folders::list(directory, list_error);
    if (listing == nullptr) {
        if (list_error == EACCES) host_error = EACCES;
        return {};
    }
    const listing::Entry* e = listing::find_host_name(*listing, name);
    if (e == nullptr) e = listing::find_dos_name(*listing, name);
    if (e == nullptr || (want_directory && !e->directory)) return {};
    return std::string(listing::host_name(*listing, *e));
}

// A directory given as DOS or host text: drive, then the components from the
// drive's root. "." stays, ".." goes up (failing at the root), every other
// component must be a directory.
std::uint16_t resolve_directory(std::string_view text, int& drive, Components& components) {
    if (auto error = take_drive(text, drive); error != ERROR_NONE) return error;
    components.clear();
    if (text.empty() || !is_separator(text.front())) components = state.drives[drive].current;
    while (!text.empty()) {
        auto end = std::find_if(text.begin(), text.end(), is_separator);
        std::string_view part = text.substr(0, static_cast<std::size_t>(end - text.begin()));
        text.remove_prefix(std::min(text.size(), part.size() + 1));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (components.empty()) return ERROR_PATH_NOT_FOUND;
            components.pop_back();
            continue;
        }
        int host_error = 0;
        std::string host_name = find_in(host_path(drive, components), part, true, host_error);
        if (host_name.empty()) return ERROR_PATH_NOT_FOUND;
        components.push_back(std::move(host_name));
    }
    return ERROR_NONE;
}

// Splits off the last component of a path: what follows the last separator,
// or the drive's colon when there is none.
void split_last(std::string_view text, std::string_view& directory, std::string_view& last) {
    auto at = text.find_last_of("\\/");
    if (at == std::string_view::npos && text.size() >= 2 && text[1] == ':') at = 1;
    if (at == std::string_view::npos) {
        directory = {};
        last = text;
    } else {
        directory = text.substr(0, at + 1);
        last = text.substr(at + 1);
    }
}

// The host path of a file named by DOS or host text.
std::uint16_t resolve_file(std::string_view text, std::string& path) {
    std::string_view directory_text;
    std::string_view name;
    split_last(text, directory_text, name);
    int drive = 0;
    Components components;
    if (auto error = resolve_directory(directory_text, drive, components); error != ERROR_NONE) return error;
    std::string directory = host_path(drive, components);
    int host_error = 0;
    std::string host_name = find_in(directory, name, false, host_error);
    if (host_name.empty()) return host_error == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    path = join(directory, host_name);
    return ERROR_NONE;
}

int open_named(std::string_view name, int flags, std::uint16_t& error) {
    std::string path;
    error = resolve_file(name, path);
    if (error != ERROR_NONE) return -1;
    return folders::open_file(path, flags, error);
}

// The DOS name of one component of a current directory, for display.
std::string dos_name_of(const std::string& directory, const std::string& host_name) {
    int objects = 0;
    std::string first;
    if (probe_case_forms(directory, host_name, objects, first) && objects == 1) return names::upper_ascii(host_name);
    int host_error = 0;
    auto listing = folders::list(directory, host_error);
    if (listing != nullptr) {
        if (const listing::Entry* e = listing::find_host_name(*listing, host_name))
            return std::string(listing::dos_name(*e));
    }
    // Not listable: the name it would have if it were alone.
    if (names::is_short_name(host_name)) return names::upper_ascii(host_name);
    return names::alias_text(names::alias_basis(host_name), 1);
}

// Entries with the hidden, system or directory bit match only when the mask
// has that bit too.
bool attribute_matches(std::uint8_t attribute, std::uint8_t mask) {
    constexpr std::uint8_t SPECIAL = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    return (attribute & SPECIAL & ~mask) == 0;
}

// Delivers the next matching entry of the search, or ends it with 18.
void advance_search() {
    Search& s = state.search;
    while (s.active) {
        std::string_view name;
        std::uint8_t attribute = 0;
        const listing::Entry* e = nullptr;
        if (s.next < 0) {
            name = s.next == -2 ? "." : "..";
            attribute = ATTR_DIRECTORY;
            ++s.next;
            if (!s.dots) continue;
        } else {
            auto index = static_cast<std::size_t>(s.only >= 0 ? s.only : s.next);
            if ((s.only >= 0 && s.next > 0) || index >= s.listing->entries.size()) {
                s = Search{};
                state.search_status = ERROR_NO_MORE_FILES;
                return;
            }
            ++s.next;
            e = &s.listing->entries[index];
            if (e->dos_length == 0) continue;
            name = listing::dos_name(*e);
            if (e->directory) attribute |= ATTR_DIRECTORY;
            if (e->hidden) attribute |= ATTR_HIDDEN;
        }
        // A name given exactly is found even when it is a host dot-file.
        std::uint8_t mask = s.only >= 0 ? static_cast<std::uint8_t>(s.mask | ATTR_HIDDEN) : s.mask;
        if (!attribute_matches(attribute, mask)) continue;
        if (s.only < 0 && !names::matches(s.pattern, name)) continue;
        // A search whose mask has 10h is a search for directories: it
        // delivers files without examining them (read-only bit clear, size
        // 0), so walking a huge directory for its subdirectories costs no
        // system call per file. Any other search delivers files with the
        // read-only bit and the size, from the host once per listing.
        std::uint32_t size = 0;
        if (e != nullptr && !e->directory && (s.mask & ATTR_DIRECTORY) == 0) {
            if (!listing::examine(*s.listing, *e)) continue;  // gone since the listing
            size = e->size;
            if (e->read_only) attribute |= ATTR_READ_ONLY;
        }
        state.result.name.assign(name);
        state.result.attribute = attribute;
        state.result.size = size;
        state.search_status = ERROR_NONE;
        return;
    }
    state.search_status = ERROR_NO_MORE_FILES;
}

// Makes sure a byte is in the stream's buffer: refills it from the
// read-ahead, and the read-ahead from the file. False at the physical end,
// or with the refill's error pending and the buffer empty.
bool fill(TextStream& stream) {
    if (stream.position < stream.count) return true;
    if (state.pending != ERROR_NONE) return false;
    stream.position = 0;
    stream.count = 0;
    if (stream.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return false;
    }
    if (stream.taken >= stream.end) return false;
    if (stream.ahead_position >= stream.ahead_count) {
        stream.ahead_position = 0;
        stream.ahead_count = 0;
        ssize_t got = read_host(stream.handle, stream.read_ahead, STREAM_READ_AHEAD);
        if (got < 0) {
            fail(dos_error(errno));
            return false;
        }
        stream.ahead_count = static_cast<std::size_t>(got);
    }
    std::size_t n = std::min(STREAM_BUFFER_SIZE, stream.ahead_count - stream.ahead_position);
    if (stream.end - stream.taken < n) n = static_cast<std::size_t>(stream.end - stream.taken);
    if (n != 0) std::memcpy(stream.buffer, stream.read_ahead + stream.ahead_position, n);
    stream.ahead_position += n;
    stream.count = n;
    stream.taken += n;
    return n != 0;
}

void clear_stream(TextStream& stream) {
    stream.handle = -1;
    stream.position = 0;
    stream.count = 0;
    stream.ahead_position = 0;
    stream.ahead_count = 0;
    stream.taken = 0;
    stream.end = UINT64_MAX;
}

}  // namespace

// ---- Set-up ----

bool map_drive(char letter, const std::string& host_path_text) {
    letter = platform::ascii::to_upper(letter);
    if (letter < 'D' || letter > 'Z') return false;
    Drive& drive = state.drives[letter - 'A'];
    drive = Drive{};
    char* real = realpath(host_path_text.c_str(), nullptr);
    if (real == nullptr) return false;
    std::string root = real;
    free(real);
    struct stat st {};
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    drive.present = true;
    drive.root = root;
    return true;
}

void set_arguments(const std::vector<std::string>& arguments) { state.arguments = arguments; }

bool start_in_host_directory() {
    state.current_drive = DRIVE_C;
    state.drives[DRIVE_C].current.clear();
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return false;
    std::string_view rest = cwd;
    // A path the host cannot take in one call could be listed by none.
    bool usable = rest.size() < PATH_MAX;
    Components components;
    while (usable && !rest.empty()) {
        auto end = rest.find('/');
        std::string_view part = rest.substr(0, end);
        if (!part.empty()) components.emplace_back(part);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    free(cwd);
    if (usable) state.drives[DRIVE_C].current = std::move(components);
    return usable;
}

void reset() {
    state = DosState{};
    folders::reset();
}

void set_read_hook(void (*hook)()) { state.read_hook = hook; }

// ---- Pending error ----

std::uint16_t take_pending_error() {
    std::uint16_t code = state.pending;
    state.pending = ERROR_NONE;
    return code;
}

// ---- Directories ----

void get_current_directory(PathText& out) {
    int drive = state.current_drive;
    out.clear();
    out.push(static_cast<char>('A' + drive));
    out.append(":\\");
    const Components& components = state.drives[drive].current;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i != 0) out.push('\\');
        out.append(dos_name_of(host_path(drive, components, i), components[i]));
    }
}

void set_current_directory(std::string_view text) {
    if (text.empty()) return;
    if (text.size() >= 2 && text[1] == ':') {
        char letter = platform::ascii::to_upper(text[0]);
        if (letter < 'A' || letter > 'Z' || !drive_present(letter - 'A')) {
            fail(ERROR_INVALID_DRIVE);
            return;
        }
        state.current_drive = letter - 'A';
        if (text.size() == 2) return;
    }
    int drive = 0;
    Components components;
    if (auto error = resolve_directory(text, drive, components); error != ERROR_NONE) {
        fail(error);
        return;
    }
    // A directory that cannot be listed would show no way out of it.
    if (!folders::can_enter(host_path(drive, components))) {
        fail(ERROR_PATH_NOT_FOUND);
        return;
    }
    state.drives[drive].current = std::move(components);
}

void search_first(std::string_view pattern, std::uint8_t attribute_mask) {
    state.search = Search{};
    std::string_view directory_text;
    std::string_view last;
    split_last(pattern, directory_text, last);
    int drive = 0;
    Components components;
    if (auto error = resolve_directory(directory_text, drive, components); error != ERROR_NONE) {
        state.search_status = error;
        return;
    }
    int host_error = 0;
    auto found = folders::list(host_path(drive, components), host_error);
    if (found == nullptr) {
        state.search_status = dos_error(host_error, false);
        return;
    }
    Search& s = state.search;
    s.active = true;
    s.listing = found;
    s.pattern = names::make_pattern(last);
    s.mask = attribute_mask;
    s.dots = !components.empty();
    s.next = -2;
    if (last.empty()) {
        s = Search{};
        state.search_status = ERROR_NO_MORE_FILES;
        return;
    }
    if (!names::has_wildcards(last)) {
        if (const listing::Entry* e = listing::find_host_name(*found, last)) {
            s.only = e - found->entries.data();
            s.next = 0;
        }
    }
    advance_search();
}

void search_next() {
    if (!state.search.active) {
        state.search_status = ERROR_NO_MORE_FILES;
        return;
    }
    advance_search();
}

std::uint16_t search_status() { return state.search_status; }

const SearchResult& search_result() { return state.result; }

std::int32_t drive_capacity(std::uint8_t drive) {
    int index = drive == 0 ? state.current_drive : drive - 1;
    if (!drive_present(index)) return -1;
    struct statvfs fs {};
    if (statvfs(state.drives[index].root.c_str(), &fs) != 0) return -1;
    unsigned long long bytes =
        static_cast<unsigned long long>(fs.f_blocks) * static_cast<unsigned long long>(fs.f_frsize);
    // A file system that gives no size (/proc, /sys) still holds a mapped
    // drive: it counts as one cluster.
    if (bytes == 0) bytes = fs.f_frsize != 0 ? fs.f_frsize : 512;
    return bytes > static_cast<unsigned long long>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(bytes);
}

void split_path(std::string_view path, PathText& directory, Bounded<8>& name, Bounded<4>& extension) {
    auto at = path.find_last_of("\\/:");
    std::string_view rest = path;
    if (at == std::string_view::npos) {
        directory.clear();
    } else {
        directory.assign(path.substr(0, at + 1));
        rest = path.substr(at + 1);
    }
    auto dot = rest.find('.');
    name.assign(rest.substr(0, dot));
    if (dot == std::string_view::npos)
        extension.clear();
    else
        extension.assign(rest.substr(dot));
}

// ---- Command line ----

std::uint16_t argument_count() {
    return static_cast<std::uint16_t>(std::min<std::size_t>(state.arguments.size(), UINT16_MAX));
}

void argument_text(std::uint16_t n, PathText& out) {
    if (n < 1 || n > argument_count()) {
        out.clear();
        return;
    }
    const std::string& text = state.arguments[n - 1];
    out.assign(text);
    // An archive named without a final separator is a folder to browse, as
    // a directory named with one is.
    if (text.empty() || is_separator(text.back())) return;
    int drive = 0;
    Components components;
    if (resolve_directory(text, drive, components) == ERROR_NONE && folders::is_pack_top(host_path(drive, components)))
        out.push(text.find('/') != std::string::npos ? '/' : '\\');
}

// ---- Raw files ----

void open_raw(RawFile& file, std::string_view name, std::uint8_t access) {
    if (file.handle >= 0) close_raw(file);  // a handle is never dropped open
    int flags = 0;
    switch (access) {
    case ACCESS_READ: flags = O_RDONLY; break;
    case ACCESS_WRITE: flags = O_WRONLY; break;
    case ACCESS_READ_WRITE: flags = O_RDWR; break;
    default: fail(ERROR_INVALID_ACCESS); return;
    }
    std::uint16_t error = ERROR_NONE;
    int fd = open_named(name, flags, error);
    if (fd < 0) {
        fail(error);
        return;
    }
    file.handle = fd;
}

std::uint32_t raw_size(RawFile& file) {
    if (file.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return 0;
    }
    struct stat st {};
    if (fstat(file.handle, &st) != 0) {
        fail(dos_error(errno));
        return 0;
    }
    if (st.st_size > static_cast<off_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<std::uint32_t>(st.st_size);
}

void seek_raw(RawFile& file, std::uint32_t position) {
    if (file.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return;
    }
    if (lseek(file.handle, static_cast<off_t>(position), SEEK_SET) < 0) fail(dos_error(errno));
}

std::uint16_t read_raw(RawFile& file, std::uint8_t* buffer, std::uint16_t n) {
    if (file.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return 0;
    }
    std::size_t total = 0;
    while (total < n) {
        ssize_t got = read_host(file.handle, buffer + total, n - total);
        if (got < 0) {
            fail(dos_error(errno));
            return static_cast<std::uint16_t>(total);
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    if (total < n) fail(ERROR_READ_PAST_END);
    return static_cast<std::uint16_t>(total);
}

void close_raw(RawFile& file) {
    if (file.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return;
    }
    int result = close(file.handle);
    file.handle = -1;
    if (result != 0 && errno != EINTR) fail(dos_error(errno));
}

// ---- Text streams ----

void open_text(TextStream& stream, std::string_view name) {
    if (stream.handle >= 0) close(stream.handle);  // a handle is never dropped open
    clear_stream(stream);
    std::uint16_t error = ERROR_NONE;
    int fd = open_named(name, O_RDONLY, error);
    if (fd < 0) {
        fail(error);
        return;
    }
    stream.handle = fd;
}

void close_text(TextStream& stream) {
    if (stream.handle < 0) {
        fail(ERROR_FILE_NOT_OPEN);
        return;
    }
    int result = close(stream.handle);
    clear_stream(stream);
    if (result != 0 && errno != EINTR) fail(dos_error(errno));
}

bool at_end_refilling(TextStream& stream) {
    if (state.pending != ERROR_NONE) return true;
    if (!fill(stream)) return true;
    return stream.buffer[stream.position] == 0x1A;
}

bool at_line_end_refilling(TextStream& stream) {
    if (at_end_refilling(stream)) return true;
    return stream.buffer[stream.position] == 0x0D;
}

std::uint8_t read_char_refilling(TextStream& stream) {
    if (state.pending != ERROR_NONE || !fill(stream)) return 0x1A;
    return stream.buffer[stream.position++];
}

void skip_line(TextStream& stream) {
    if (state.pending != ERROR_NONE) return;
    while (fill(stream)) {
        std::uint8_t b = stream.buffer[stream.position];
        if (b == 0x1A) return;
        ++stream.position;
        if (b == 0x0D) {
            if (fill(stream) && stream.buffer[stream.position] == 0x0A) ++stream.position;
            return;
        }
    }
}

void limit_text(TextStream& stream, std::uint64_t length) {
    stream.end = length;
    // Bytes past the new end already in the buffer and not yet read go too.
    if (stream.taken > stream.end) {
        std::uint64_t unread = stream.count - stream.position;
        std::uint64_t cut = std::min(stream.taken - stream.end, unread);
        stream.count -= static_cast<std::size_t>(cut);
        stream.taken -= cut;
    }
}

std::size_t buffered_refilling(TextStream& stream, const std::uint8_t*& bytes) {
    bytes = stream.buffer + stream.position;
    if (state.pending != ERROR_NONE || !fill(stream)) return 0;
    bytes = stream.buffer + stream.position;
    return stream.count - stream.position;
}

}  // namespace platform::dos
