// Test support: archives made in the test, with libarchive's own writer
// (ZIP members stored or deflated, encrypted ones, any name at all; TAR and
// 7z) and with 7z for the ZIP methods that writer lacks (bzip2, LZMA).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harness {

struct Member {
    std::string name;  // stored exactly as given
    std::string bytes;
    bool directory = false;
    bool stored = false;      // ZIP: no compression
    std::uint64_t zeros = 0;  // then this many zero bytes (for bombs, never held in memory)
    std::string link = {};    // when set, a symbolic link to this path instead
};

// A ZIP of `members`, in order.
void write_zip(const std::filesystem::path& path, const std::vector<Member>& members);
// Another format of libarchive's writer ("7zip", "ustar", "cpio"...) through
// a filter ("gzip", "bzip2", "xz" or "none").
void write_archive(const std::filesystem::path& path, const std::string& format, const std::string& filter,
                   const std::vector<Member>& members);
// The files `names` in `directory` added by 7z to the ZIP at `path` (made
// when not there), with the ZIP method `method` ("BZip2", "LZMA", "Deflate",
// "Copy") and further 7z options ("-psecret" encrypts). False when 7z failed.
bool zip_with_7z(const std::filesystem::path& path, const std::filesystem::path& directory,
                 const std::vector<std::string>& names, const std::string& method, const std::string& options = "");

}  // namespace harness
