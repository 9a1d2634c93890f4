#include "platform/dos/dos.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/dos/folders.h"
#include "platform/dos/paths.h"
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

using paths::Components;
using paths::drive_present;
using paths::host_path;
using paths::is_separator;
using paths::resolve_directory;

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

}  // namespace platform::dos
