// The files the PNG export writes. A PNG gets its name only once it is
// whole: it is written unnamed (O_TMPFILE) and linked at the end where the
// file system has that, else under a short temporary name that a signal
// which can be caught removes. An output that is a descriptor ("-",
// /dev/stdout, /dev/fd/N), a pipe or a character device is written through;
// a name that is a link is followed to the file it names, and nothing is
// ever renamed over anything but a plain file.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace host::output_file {

// How a file being written becomes the named file.
enum class Naming {
    THROUGH,    // written where it goes: nothing to name
    UNNAMED,    // O_TMPFILE: linked at the end
    TEMPORARY,  // a temporary name beside it, renamed at the end
};

struct File {
    std::FILE* stream = nullptr;  // where the bytes go
    Naming naming = Naming::THROUGH;
    std::string target;  // the name it gets, links followed
    int slot = -1;       // TEMPORARY: its place in the table of names a signal removes
};

// Once, on the main thread, before the first open: notes the umask, and
// sets the handlers of the signals that can be caught (INT, TERM, HUP,
// QUIT, PIPE, USR1, USR2, ALRM, XFSZ), where they are not ignored, so that
// they remove every temporary name first. SIGINT (Ctrl-C) then ends the
// program with 255, as a Ctrl-Break does; the others end it as they would.
void prepare();

// Holds those signals back on this thread for the rest of its life, so that
// they reach the main thread (a writer thread calls it first).
void hold_signals();

// The descriptor of this process that `path` names, or -1: "-" for
// standard output, and a name in this process's /proc/PID/fd (/dev/stdout,
// /dev/fd/N and /proc/self/fd/N lead there), reached through links or not.
int descriptor_named(const std::string& path);

// Opens what `path` names for writing, for a file made anew with the
// process's umask. `unnamed`: false keeps to temporary names (tests). False
// with the reason in `error`, one line.
bool open(File& file, const std::string& path, std::string& error, bool unnamed = true);

// Ends the file: flushes and closes it, and gives it its name. False with
// the reason in `error`; nothing of it is then left under a name (a file
// written through keeps what it got).
bool finish(File& file, std::string& error);

// Closes the file and drops what was written.
void discard(File& file);

// Why a file operation failed, from its errno, in the messages' words.
std::string reason(int code);

}  // namespace host::output_file
