#include "browser/sauce_probe.h"

#include <cstddef>
#include <cstring>

#include "platform/dos/dos.h"

namespace browser::sauce_probe {

namespace dos = platform::dos;
namespace sauce = platform::dos::sauce;
using file_list::FileEntry;

namespace {

std::string_view field(const FileEntry& entry, std::size_t offset, std::size_t length) {
    return {reinterpret_cast<const char*>(entry.sauce) + offset, length};
}

}  // namespace

std::string_view sauce_title(const FileEntry& entry) {
    return field(entry, offsetof(sauce::Record, title), SAUCE_TITLE_BYTES);
}

std::string_view sauce_author(const FileEntry& entry) {
    return field(entry, offsetof(sauce::Record, author), SAUCE_AUTHOR_BYTES);
}

void probe_sauce(FileEntry& entry) {
    if (entry.kind != file_list::KIND_PLAIN_FILE || entry.probed != 0) return;
    // Before any file access: whatever happens, the file is looked at once per build.
    entry.probed = 1;

    dos::RawFile file;
    // Read access alone, so that a read-only picture is recognised too.
    dos::open_raw(file, entry.name, dos::ACCESS_READ);
    if (dos::take_pending_error() != dos::ERROR_NONE) return;

    std::uint8_t buffer[file_list::SAUCE_BYTES] = {};
    // Read at the file's real end, so that a file of 4 GiB or more is seen
    // at its last 128 bytes too; a file of 128 bytes or fewer is not read.
    if (sauce::read_last_bytes(file, buffer)) {
        std::memcpy(entry.sauce, buffer, sizeof buffer);
        if (sauce::is_record(buffer)) entry.kind = file_list::KIND_SAUCE_FILE;
    }
    dos::close_raw(file);
    (void)dos::take_pending_error();
}

}  // namespace browser::sauce_probe
