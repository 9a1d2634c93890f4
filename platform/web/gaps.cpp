// What the WebAssembly runtime's C library lacks and the archive reader
// calls: memory files, which the runtime cannot make (the reader then reads
// no member; the runtime seam of the DOS services will take this over).
#include <cerrno>

extern "C" int memfd_create(const char*, unsigned) {
    errno = ENOSYS;
    return -1;
}
