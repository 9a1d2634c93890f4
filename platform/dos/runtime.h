// What differs between the hosts the DOS services run on: Linux, and the
// WebAssembly runtimes (a page's memory file system, or node on the host's
// files), which build without complaint but lack /proc, memory files,
// descriptor flags and the coarse clocks, or give other errors. Each
// difference is one call here; the Linux forms are the ones the services
// were written for.
#pragma once

#include <ctime>
#include <string>

namespace platform::dos::runtime {

// A new descriptor for reading the regular file that `path_fd` (opened with
// O_PATH from `path`) names, opened with `flags`: through /proc, so that
// nothing swapped in at `path` meanwhile is opened, or by the path again
// where there is no /proc. The caller checks that it is the same file.
int open_checked(int path_fd, const std::string& path, int flags);

// Whether a host call that failed with `host_error` on `path` failed because
// the path goes through a file (a member of an archive, if anything).
bool through_a_file(const std::string& path, int host_error);

// An anonymous file in memory, for reading and writing: -1 when the host
// cannot make one.
int memory_file();

// Makes the memory file `fd` unchangeable from now on; false when it
// cannot be sealed.
bool seal_memory_file(int fd);

// A new open file of the memory file `fd`, with its own position; -1 where
// the host cannot open it again (it is then made anew).
int reopen_memory_file(int fd);

// Another descriptor of the same open file, numbered `lowest` or above,
// closed on exec.
int duplicate(int fd, int lowest);

// Whether the number `number` in the folder `folder` (a resolved path)
// names the program's own descriptor of that number, as /proc/PID/fd does.
bool names_own_descriptor(const std::string& folder, int number);

// Clocks read often, where a few milliseconds do not matter.
timespec monotonic_coarse();
timespec realtime_coarse();

}  // namespace platform::dos::runtime
