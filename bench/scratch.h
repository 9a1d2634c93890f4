// A scratch folder of the benchmarks: made under the temporary directory,
// current while it lives, removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

struct ScratchFolder {
    std::filesystem::path dir;
    std::filesystem::path home;
    // `name` tells the benchmark's folders apart: b800-bench-NAME-PID.
    explicit ScratchFolder(const std::string& name) {
        home = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() / ("b800-bench-" + name + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::current_path(home, ec);
        std::filesystem::remove_all(dir, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

}  // namespace bench
