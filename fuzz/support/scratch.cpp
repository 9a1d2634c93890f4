#include "fuzz/support/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fuzz/support/fuzz_display.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

std::string made;

void remove_scratch() {
    std::error_code ignored;
    if (!made.empty()) fs::remove_all(made, ignored);
}

}  // namespace

const std::string& scratch_directory() {
    if (!made.empty()) return made;
    std::error_code error;
    std::string base = fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : fs::temp_directory_path().string();
    std::string pattern = base + "/b800-fuzz-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "a scratch directory");
    made = pattern;
    check(chdir(made.c_str()) == 0, "the scratch directory made current");
    std::atexit(remove_scratch);
    return made;
}

int scratch_file(const std::string& name) {
    std::string path = scratch_directory() + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "a scratch file");
    return fd;
}

void rewrite(int fd, const std::uint8_t* data, std::size_t size) {
    check(ftruncate(fd, 0) == 0, "the scratch file emptied");
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        check(n > 0, "the scratch file written");
        done += static_cast<std::size_t>(n);
    }
}

void empty_scratch() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(scratch_directory(), ignored))
        fs::remove_all(entry.path(), ignored);
}

}  // namespace fuzz
