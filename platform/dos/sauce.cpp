#include "platform/dos/sauce.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/state.h"

namespace platform::dos::sauce {

namespace {

std::uint16_t little_endian(const std::uint8_t (&b)[2]) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }

// n bytes at a full-width file offset; the descriptor's position is left
// alone. False with the DOS code pending on a host error or a short read.
bool read_at(const dos::RawFile& file, std::uint64_t offset, std::uint8_t* bytes, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        ssize_t got = dos::read_host(file.handle, bytes + total, n - total, static_cast<std::int64_t>(offset + total));
        if (got < 0) {
            dos::fail(dos::dos_error(errno));
            return false;
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    if (total < n) {
        dos::fail(dos::ERROR_READ_PAST_END);
        return false;
    }
    return true;
}

// The file's size in bytes, full width; false with the code pending.
bool size_of(const dos::RawFile& file, std::uint64_t& size) {
    if (file.handle < 0) {
        dos::fail(dos::ERROR_FILE_NOT_OPEN);
        return false;
    }
    struct stat st {};
    if (fstat(file.handle, &st) != 0) {
        dos::fail(dos::dos_error(errno));
        return false;
    }
    size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return true;
}

}  // namespace

bool is_record(const std::uint8_t* bytes) { return std::memcmp(bytes, "SAUCE", 5) == 0; }

Record record_of(const std::uint8_t* bytes) {
    Record r;
    std::memcpy(&r, bytes, sizeof r);
    return r;
}

std::string_view font_name(const Record& r) {
    std::string_view all = text_of(r.font_name);
    return all.substr(0, all.find('\0'));
}

std::uint32_t file_size(const Record& r) {
    const std::uint8_t* b = r.file_size;
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::uint16_t tinfo(const Record& r, int n) {
    switch (n) {
    case 1: return little_endian(r.tinfo1);
    case 2: return little_endian(r.tinfo2);
    case 3: return little_endian(r.tinfo3);
    case 4: return little_endian(r.tinfo4);
    default: return 0;
    }
}

bool ice_colour(const Record& r) { return (r.flags & FLAG_ICE_COLOUR) != 0; }

LetterSpacing letter_spacing(const Record& r) {
    auto bits = static_cast<std::uint8_t>(r.flags >> 1 & 3);
    return bits == 3 ? SPACING_LEGACY : static_cast<LetterSpacing>(bits);
}

bool read_last_bytes(dos::RawFile& file, std::uint8_t (&bytes)[RECORD_BYTES]) {
    std::uint64_t size = 0;
    if (!size_of(file, size) || size <= RECORD_BYTES) return false;
    return read_at(file, size - RECORD_BYTES, bytes, RECORD_BYTES);
}

bool find(const dos::RawFile& file, Found& out) {
    bool found = false;
    std::uint8_t bytes[RECORD_BYTES] = {};
    std::uint64_t size = 0;
    if (size_of(file, size) && size > RECORD_BYTES && read_at(file, size - RECORD_BYTES, bytes, RECORD_BYTES) &&
        is_record(bytes)) {
        found = true;
        out.record = record_of(bytes);
        out.record_at = size - RECORD_BYTES;
        out.picture_end = out.record_at;
        out.comment_lines = 0;
        std::uint8_t lines = out.record.comment_lines;
        std::uint64_t block = comment_block_bytes(lines);
        std::uint8_t id[COMMENT_ID_BYTES] = {};
        if (lines > 0 && block <= out.record_at && read_at(file, out.record_at - block, id, sizeof id) &&
            std::memcmp(id, "COMNT", COMMENT_ID_BYTES) == 0) {
            out.picture_end -= block;
            out.comment_lines = lines;
        }
    }
    (void)dos::take_pending_error();  // a failed look is no record, not an error of the caller's
    return found;
}

bool find(std::string_view name, Found& out) {
    dos::RawFile file;
    dos::open_raw(file, name, dos::ACCESS_READ);
    if (dos::take_pending_error() != dos::ERROR_NONE) return false;
    bool found = find(file, out);
    dos::close_raw(file);
    (void)dos::take_pending_error();
    return found;
}

}  // namespace platform::dos::sauce
