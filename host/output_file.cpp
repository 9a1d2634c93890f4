#include "host/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos/runtime.h"

namespace host::output_file {

namespace {

mode_t process_umask = 022;

// The signals whose handler removes the temporary names first.
constexpr int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ};

// The temporary names that may exist now. Fixed slots, written before the
// name is made, so that a signal handler can read them without a lock.
constexpr int SLOTS = 8;
struct Slot {
    std::atomic<bool> used{false};
    char name[PATH_MAX] = {};
};
Slot slots[SLOTS];

void on_signal(int signal) {
    for (Slot& slot : slots)
        if (slot.used.load()) unlink(slot.name);
    if (signal == SIGINT) _exit(255);
    // The handler was set with SA_RESETHAND: raised again, the signal ends
    // the process as it would have without it, once this returns.
    raise(signal);
}

// The caught signals held back on this thread while a temporary name is
// made, given to the file or removed, so that none is left half recorded.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : CAUGHT) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

int descriptor_named(const std::string& path) {
    if (path == "-") return STDOUT_FILENO;
    std::string name = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::string directory = directory_of(name);
        char resolved[PATH_MAX];
        std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        if (realpath(directory.c_str(), resolved) != nullptr && all_digits(last) &&
            platform::dos::runtime::names_own_descriptor(resolved, std::atoi(last.c_str())))
            return std::atoi(last.c_str());
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        char target[PATH_MAX];
        ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
        if (n <= 0) return -1;
        std::string next(target, static_cast<std::size_t>(n));
        name = next[0] == '/' ? next : directory + "/" + next;
    }
    return -1;
}

namespace {

bool give_stream(File& file, int fd, std::string& error) {
    file.stream = fdopen(fd, "wb");
    if (file.stream != nullptr) return true;
    error = reason(errno);
    close(fd);
    return false;
}

// A descriptor of the process, written through at its own offset, as a
// shell's redirection means.
bool open_descriptor(File& file, int descriptor, std::string& error) {
    struct stat st {};
    if (fstat(descriptor, &st) != 0) {
        error = "descriptor " + std::to_string(descriptor) + " is not open";
        return false;
    }
    if (isatty(descriptor)) {
        error = "a terminal (a PNG is not written to one)";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "a directory";
        return false;
    }
    int fd = platform::dos::runtime::duplicate(descriptor, 3);
    if (fd < 0) {
        error = reason(errno);
        return false;
    }
    file.naming = Naming::THROUGH;
    return give_stream(file, fd, error);
}

// A pipe or a character device, written through; a pipe that nothing reads
// is refused rather than waited for.
bool open_special(File& file, const std::string& target, const struct stat& st, std::string& error) {
    if (S_ISBLK(st.st_mode)) {
        error = "a block device (a PNG is not written over one)";
        return false;
    }
    int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        error = code != ENXIO          ? reason(code)
                : S_ISFIFO(st.st_mode) ? "a pipe that nothing reads"
                : S_ISSOCK(st.st_mode) ? "a socket, not a file"
                                       : "a device that takes nothing";
        return false;
    }
    if (isatty(fd)) {
        close(fd);
        error = "a terminal (a PNG is not written to one)";
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.naming = Naming::THROUGH;
    return give_stream(file, fd, error);
}

// Makes something under a fresh name `directory`/.b800-XXXXXX with `make`
// (which returns 0 or an errno), the name recorded in a free slot before it
// is made. Returns the slot, or -1 with the reason in `error`. Call with the
// signals held.
template <class Make>
int make_temporary(const std::string& directory, Make make, std::string& error) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    int slot = 0;
    while (slot < SLOTS && slots[slot].used.load()) ++slot;
    if (slot == SLOTS) {
        error = "too many files at once";
        return -1;
    }
    if (directory.size() + 16 > PATH_MAX) {
        error = reason(ENAMETOOLONG);
        return -1;
    }
    Slot& s = slots[slot];
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            random[0] = static_cast<unsigned char>(attempt);
        std::string name = directory + "/.b800-";
        for (unsigned char r : random) name += LETTERS[r % (sizeof LETTERS - 1)];
        std::memcpy(s.name, name.c_str(), name.size() + 1);
        s.used.store(true);
        int code = make(s.name);
        if (code == 0) return slot;
        s.used.store(false);
        if (code != EEXIST) {
            error = reason(code);
            return -1;
        }
    }
    error = "no free temporary name";
    return -1;
}

void release(int& slot) {
    if (slot >= 0) slots[slot].used.store(false);
    slot = -1;
}

// The unnamed file linked as `file.target`; over a plain file of that name,
// linked under a temporary name first and renamed. Call with the signals
// held.
bool link_unnamed(File& file, std::string& error) {
    std::string self = "/proc/self/fd/" + std::to_string(fileno(file.stream));
    auto link_as = [&](const char* name) {
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    int code = link_as(file.target.c_str());
    if (code == 0) return true;
    if (code != EEXIST) {
        error = reason(code);
        return false;
    }
    int slot = make_temporary(directory_of(file.target), link_as, error);
    if (slot < 0) return false;
    bool ok = rename(slots[slot].name, file.target.c_str()) == 0;
    if (!ok) {
        error = reason(errno);
        unlink(slots[slot].name);
    }
    release(slot);
    return ok;
}

}  // namespace

void prepare() {
    process_umask = umask(0);
    umask(process_umask);
    for (int s : CAUGHT) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // as nohup left it
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        for (int other : CAUGHT) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        sigaction(s, &action, nullptr);
    }
}

void hold_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : CAUGHT) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool open(File& file, const std::string& path, std::string& error, bool unnamed) {
    file = File{};
    int descriptor = descriptor_named(path);
    if (descriptor >= 0) return open_descriptor(file, descriptor, error);

    // A link is followed to what it names: that is replaced, not the link.
    std::string target = path;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            error = errno == ENOENT ? "a link to nothing" : reason(errno);
            return false;
        }
        target = resolved;
        std::free(resolved);
    }
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "a directory";
            return false;
        }
        if (!S_ISREG(st.st_mode)) return open_special(file, target, st, error);
    } else if (errno != ENOENT) {
        error = reason(errno);
        return false;
    }

    file.target = target;
    std::string directory = directory_of(target);
    int fd = -1;
    if (unnamed) {
        // Linked at the end through /proc/self/fd: without it, named.
        fd =
            access("/proc/self/fd", X_OK) == 0 ? ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
        if (fd >= 0) {
            file.naming = Naming::UNNAMED;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            error = reason(errno);
            return false;
        }
    }
    if (fd < 0) {
        SignalsHeld held;
        file.slot = make_temporary(
            directory,
            [&fd](const char* name) {
                fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                return fd >= 0 ? 0 : errno;
            },
            error);
        if (file.slot < 0) return false;
        file.naming = Naming::TEMPORARY;
        fchmod(fd, 0666 & ~process_umask);
    }
    if (give_stream(file, fd, error)) return true;
    discard(file);
    return false;
}

bool finish(File& file, std::string& error) {
    bool ok = std::fflush(file.stream) == 0;
    if (!ok) error = reason(errno);
    if (ok && file.naming == Naming::UNNAMED) {
        SignalsHeld held;
        ok = link_unnamed(file, error);
    }
    if (std::fclose(file.stream) != 0 && ok) {
        ok = false;
        error = reason(errno);
        if (file.naming == Naming::UNNAMED) unlink(file.target.c_str());
    }
    file.stream = nullptr;
    if (file.naming == Naming::TEMPORARY) {
        SignalsHeld held;
        if (ok && rename(slots[file.slot].name, file.target.c_str()) != 0) {
            ok = false;
            error = reason(errno);
        }
        if (!ok) unlink(slots[file.slot].name);
        release(file.slot);
    }
    return ok;
}

void discard(File& file) {
    if (file.stream != nullptr) std::fclose(file.stream);
    file.stream = nullptr;
    if (file.slot >= 0) {
        SignalsHeld held;
        unlink(slots[file.slot].name);
        release(file.slot);
    }
}

std::string reason(int code) {
    switch (code) {
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "the disk quota is used up";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "a read-only file system";
    case ENOENT: return "no such directory";
    case ENOTDIR: return "a part of the path is not a directory";
    case ENAMETOOLONG: return "the name is too long";
    case EISDIR: return "a directory";
    case EPIPE: return "the pipe was closed";
    case EFBIG: return "the file is too large";
    case EIO: return "an input/output error";
    case ELOOP: return "too many links";
    default: {
        std::string text = std::strerror(code);
        if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
    }
    }
}

}  // namespace host::output_file
