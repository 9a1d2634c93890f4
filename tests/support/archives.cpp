#include "tests/support/archives.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <stdexcept>

namespace harness {

namespace {

void check(struct archive* a, int rc, const char* what) {
    if (rc < ARCHIVE_WARN) throw std::runtime_error(std::string(what) + ": " + archive_error_string(a));
}

void write_members(struct archive* a, const std::filesystem::path& path, const std::vector<Member>& members, bool zip) {
    check(a, archive_write_open_filename(a, path.c_str()), "open");
    for (const Member& m : members) {
        if (zip)
            check(a,
                  m.stored ? archive_write_zip_set_compression_store(a) : archive_write_zip_set_compression_deflate(a),
                  "compression");
        struct archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.directory ? AE_IFDIR : !m.link.empty() ? AE_IFLNK : AE_IFREG);
        if (!m.link.empty()) archive_entry_copy_symlink(e, m.link.c_str());
        archive_entry_set_perm(e, m.directory ? 0755 : 0644);
        archive_entry_set_size(e,
                               m.directory || !m.link.empty() ? 0 : static_cast<la_int64_t>(m.bytes.size() + m.zeros));
        archive_entry_set_mtime(e, 700000000, 0);
        check(a, archive_write_header(a, e), "header");
        if (!m.directory && !m.bytes.empty()) {
            // Large members go in slices, as the writer takes them.
            for (std::size_t at = 0; at < m.bytes.size(); at += 1 << 20) {
                std::size_t n = std::min<std::size_t>(1 << 20, m.bytes.size() - at);
                if (archive_write_data(a, m.bytes.data() + at, n) != static_cast<la_ssize_t>(n))
                    throw std::runtime_error(std::string("data: ") + archive_error_string(a));
            }
        }
        const std::string zeros(1 << 20, '\0');
        for (std::uint64_t left = m.zeros; left > 0;) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
            if (archive_write_data(a, zeros.data(), n) != static_cast<la_ssize_t>(n))
                throw std::runtime_error(std::string("data: ") + archive_error_string(a));
            left -= n;
        }
        archive_entry_free(e);
    }
    check(a, archive_write_close(a), "close");
    archive_write_free(a);
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<Member>& members) {
    struct archive* a = archive_write_new();
    check(a, archive_write_set_format_zip(a), "format");
    write_members(a, path, members, true);
}

void write_archive(const std::filesystem::path& path, const std::string& format, const std::string& filter,
                   const std::vector<Member>& members) {
    struct archive* a = archive_write_new();
    check(a, archive_write_set_format_by_name(a, format.c_str()), "format");
    check(a, filter == "none" ? archive_write_add_filter_none(a) : archive_write_add_filter_by_name(a, filter.c_str()),
          "filter");
    write_members(a, path, members, false);
}

bool zip_with_7z(const std::filesystem::path& path, const std::filesystem::path& directory,
                 const std::vector<std::string>& names, const std::string& method, const std::string& options) {
    std::string command = "cd '" + directory.string() + "' && 7z a -bd -y -tzip -mm=" + method + " " + options + " '" +
                          path.string() + "'";
    for (const auto& n : names) command += " '" + n + "'";
    command += " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace harness
