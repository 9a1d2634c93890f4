#include "platform/dos/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/archive.h"
#include "platform/dos/names.h"
#include "platform/dos/runtime.h"
#include "platform/dos/state.h"

namespace platform::dos::folders {

namespace {

// The DOS code for a host object that is not a regular file.
std::uint16_t not_regular(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
}

}  // namespace

std::shared_ptr<const listing::Listing> list(const std::string& path, int& host_error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        host_error = errno;
        if (runtime::through_a_file(path, host_error)) return archive::list(path, host_error);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) return listing::list_directory(path, st, host_error);
    if (S_ISREG(st.st_mode) && names::is_pack_name(path)) return archive::list(path, host_error);
    host_error = ENOTDIR;
    return nullptr;
}

bool can_enter(const std::string& path) {
    if (access(path.c_str(), R_OK | X_OK) == 0) return true;
    int host_error = 0;
    return archive::list(path, host_error) != nullptr;
}

bool is_pack_top(const std::string& path) { return archive::is_top(path); }

// The path is opened with O_PATH (which opens nothing), the object it names
// is checked, and only that object is opened for reading, through its
// descriptor, so a FIFO or device swapped in meanwhile is never opened. The
// descriptor stays non-blocking: a read that would wait ends the file.
int open_file(const std::string& path, int flags, std::uint16_t& error) {
    int path_fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (path_fd < 0) {
        if (runtime::through_a_file(path, errno)) return archive::open_member(path, error);
        error = dos_error(errno);
        return -1;
    }
    struct stat checked {};
    if (fstat(path_fd, &checked) != 0 || !S_ISREG(checked.st_mode) || names::is_pack_name(path)) {
        // A pack is a folder: refused as a directory is.
        error = S_ISREG(checked.st_mode) ? ERROR_ACCESS_DENIED : not_regular(checked);
        close(path_fd);
        return -1;
    }
    constexpr int READING = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = runtime::open_checked(path_fd, path, flags | READING);
    int open_error = errno;
    close(path_fd);
    if (fd < 0) {
        error = dos_error(open_error);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != checked.st_dev || st.st_ino != checked.st_ino) {
        error = not_regular(st);
        close(fd);
        return -1;
    }
    return fd;
}

void reset() {
    listing::reset();
    archive::reset();
}

}  // namespace platform::dos::folders
