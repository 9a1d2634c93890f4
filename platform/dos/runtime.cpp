#include "platform/dos/runtime.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform::dos::runtime {

#ifndef __EMSCRIPTEN__

int open_checked(int path_fd, const std::string& path, int flags) {
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", path_fd);
    int fd = open(through, flags);
    // Without /proc the path is opened again; the caller's check still
    // refuses anything but the file that was checked.
    if (fd < 0 && errno == ENOENT) fd = open(path.c_str(), flags);
    return fd;
}

bool through_a_file(const std::string&, int host_error) { return host_error == ENOTDIR || host_error == ENAMETOOLONG; }

int memory_file() { return memfd_create("b800-member", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

bool seal_memory_file(int fd) {
    return fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

int reopen_memory_file(int fd) { return open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC); }

int duplicate(int fd, int lowest) { return fcntl(fd, F_DUPFD_CLOEXEC, lowest); }

bool names_own_descriptor(const std::string& folder, int) {
    return folder == "/proc/" + std::to_string(getpid()) + "/fd";
}

timespec monotonic_coarse() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now;
}

timespec realtime_coarse() {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

#else

// The runtime's /proc/self/fd names the runtime's own descriptors (node's,
// under node), not the program's: the path is opened again.
int open_checked(int, const std::string& path, int flags) { return open(path.c_str(), flags); }

// A page's memory file system says "not found" for a path through a file:
// the path goes through one when some folder along it is a regular file.
bool through_a_file(const std::string& path, int host_error) {
    if (host_error == ENOTDIR || host_error == ENAMETOOLONG) return true;
    if (host_error != ENOENT) return false;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        struct stat st {};
        if (stat(path.substr(0, slash).c_str(), &st) != 0) return false;
        if (S_ISREG(st.st_mode)) return true;
    }
    return false;
}

// No memory files: a file of the runtime's own (in the page it lives in the
// page's memory; under node, in the host's /tmp). The runtime answers fstat
// by the file's path, so the name stays while the file is open: a name whose
// file was closed (its descriptor gone, or now another file's) is removed
// at the next one made, and every name at exit.
struct MemoryFile {
    int fd = -1;
    std::string name;
};
std::vector<MemoryFile> memory_files;

bool still_open(const MemoryFile& file) {
    struct stat by_fd {};
    struct stat by_name {};
    return fstat(file.fd, &by_fd) == 0 && stat(file.name.c_str(), &by_name) == 0 && by_fd.st_ino == by_name.st_ino &&
           by_fd.st_dev == by_name.st_dev;
}

void remove_closed(bool all) {
    std::erase_if(memory_files, [all](const MemoryFile& file) {
        if (!all && still_open(file)) return false;
        unlink(file.name.c_str());
        return true;
    });
}

int memory_file() {
    static unsigned made = 0;
    static bool removed_at_exit = std::atexit([] { remove_closed(true); }) == 0;
    (void)removed_at_exit;
    remove_closed(false);
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = "/tmp/b800-member-" + std::to_string(getpid()) + "-" + std::to_string(made++);
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0) memory_files.push_back({fd, name});
        return fd;
    }
    return -1;
}

// Nothing else in the runtime holds the file, so there is nothing to seal.
bool seal_memory_file(int) { return true; }

int reopen_memory_file(int) { return -1; }

// The runtime's F_DUPFD_CLOEXEC returns 0 and duplicates nothing; dup()
// works (the lowest free number: those below `lowest` are taken and given
// back), and nothing is ever executed.
int duplicate(int fd, int lowest) {
    int below[16];
    int held = 0;
    int copy = dup(fd);
    while (copy >= 0 && copy < lowest && held < 16) {
        below[held++] = copy;
        copy = dup(fd);
    }
    while (held > 0) close(below[--held]);
    if (copy >= 0 && copy < lowest) {
        close(copy);
        errno = EMFILE;
        return -1;
    }
    return copy;
}

// The host's /proc names node's descriptors: its standard input, output
// and error are the program's (any other number is node's own). Opened by
// name instead, a pipe would be written at an offset, which it refuses.
bool names_own_descriptor(const std::string& folder, int number) {
    if (number > 2) return false;
    char node[PATH_MAX];
    return realpath("/proc/self/fd", node) != nullptr && folder == node;
}

// The runtime has no coarse clocks (EINVAL); the fine ones cost no more.
timespec monotonic_coarse() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec realtime_coarse() {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

#endif

}  // namespace platform::dos::runtime
