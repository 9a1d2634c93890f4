#include "platform/dos/zip_directory.h"

#include <algorithm>
#include <memory>

namespace platform::dos::zip_directory {

namespace {

// Made on Unix: the high half of the external attributes is a file mode.
constexpr std::uint8_t MADE_ON_DOS = 0;
constexpr std::uint8_t MADE_ON_UNIX = 3;
constexpr std::uint64_t DOS_DIRECTORY = 0x10;
constexpr std::uint64_t MODE_TYPE = 0170000;
constexpr std::uint64_t MODE_DIRECTORY = 0040000;
constexpr std::uint64_t MODE_LINK = 0120000;
// A 32-bit field that says "in the ZIP64 record", and the 16-bit count that does.
constexpr std::uint64_t WIDE_32 = 0xFFFFFFFF;
constexpr std::uint64_t WIDE_16 = 0xFFFF;
constexpr std::size_t ZIP64_EXTRA = 0x0001;

std::uint64_t little(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The fields of a central header; `p` is its first byte.
struct Central {
    const std::uint8_t* p;
    std::uint8_t made_on() const { return p[5]; }
    std::uint16_t flags() const { return static_cast<std::uint16_t>(little(p + 8, 2)); }
    std::uint16_t method() const { return static_cast<std::uint16_t>(little(p + 10, 2)); }
    std::uint32_t crc() const { return static_cast<std::uint32_t>(little(p + 16, 4)); }
    std::uint64_t compressed() const { return little(p + 20, 4); }
    std::uint64_t size() const { return little(p + 24, 4); }
    std::size_t name_length() const { return static_cast<std::size_t>(little(p + 28, 2)); }
    std::size_t extra_length() const { return static_cast<std::size_t>(little(p + 30, 2)); }
    std::size_t comment_length() const { return static_cast<std::size_t>(little(p + 32, 2)); }
    std::uint64_t attributes() const { return little(p + 38, 4); }
    std::uint64_t offset() const { return little(p + 42, 4); }
};

// The wide fields of a record, from its ZIP64 extra record: those set to all
// ones, 64 bits each, in the order size, compressed size, offset. False when
// one is wanted and not there.
bool widen(Record& r, const std::uint8_t* extra, std::size_t extra_length) {
    std::uint64_t* wide[3] = {&r.size, &r.compressed, &r.offset};
    bool any_wide = r.size == WIDE_32 || r.compressed == WIDE_32 || r.offset == WIDE_32;
    std::size_t e = 0;
    while (any_wide && e + 4 <= extra_length) {
        std::size_t id = static_cast<std::size_t>(little(extra + e, 2));
        std::size_t length = static_cast<std::size_t>(little(extra + e + 2, 2));
        if (e + 4 + length > extra_length) return false;
        if (id == ZIP64_EXTRA) {
            std::size_t field = e + 4;
            for (std::uint64_t* w : wide) {
                if (*w != WIDE_32) continue;
                if (field + 8 > e + 4 + length) return false;
                *w = little(extra + field, 8);
                field += 8;
            }
            return true;
        }
        e += 4 + length;
    }
    return !any_wide;
}

}  // namespace

bool starts_as_zip(const Bytes& bytes) {
    std::uint8_t start[4];
    if (!bytes.read_at(0, sizeof start, start)) return false;
    std::uint64_t signature = little(start, 4);
    return signature == LOCAL_HEADER || signature == END_OF_DIRECTORY;
}

std::vector<Record> read_directory(const Bytes& bytes, const Limits& limits, bool& whole) {
    whole = false;
    std::uint64_t size = bytes.size;
    // The end record: its fixed part and a comment of up to COMMENT_MAX.
    auto tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, END_OF_DIRECTORY_SIZE + COMMENT_MAX));
    std::vector<std::uint8_t> end(tail);
    if (tail < END_OF_DIRECTORY_SIZE || !bytes.read_at(size - tail, tail, end.data())) return {};
    std::size_t at = tail - END_OF_DIRECTORY_SIZE;
    while (little(&end[at], 4) != END_OF_DIRECTORY) {
        if (at == 0) return {};
        --at;
    }
    std::uint64_t entries = little(&end[at + 10], 2);
    std::uint64_t directory_size = little(&end[at + 12], 4);
    std::uint64_t directory_at = little(&end[at + 16], 4);
    std::uint64_t end_at = size - tail + at;
    if (entries == WIDE_16 || directory_size == WIDE_32 || directory_at == WIDE_32) {
        std::uint8_t locator[ZIP64_END_LOCATOR_SIZE];
        std::uint8_t record[ZIP64_END_OF_DIRECTORY_SIZE];
        if (end_at < sizeof locator || !bytes.read_at(end_at - sizeof locator, sizeof locator, locator) ||
            little(locator, 4) != ZIP64_END_LOCATOR)
            return {};
        if (!bytes.read_at(little(locator + 8, 8), sizeof record, record) ||
            little(record, 4) != ZIP64_END_OF_DIRECTORY)
            return {};
        entries = little(record + 32, 8);
        directory_size = little(record + 40, 8);
        directory_at = little(record + 48, 8);
    }
    if (directory_size > limits.directory_bytes_max || entries > limits.records_max || directory_at > size ||
        size - directory_at < directory_size)
        return {};
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
    if (!bytes.read_at(directory_at, directory.size(), directory.data())) return {};
    std::vector<Record> records;
    std::size_t p = 0;
    while (p + CENTRAL_HEADER_SIZE <= directory.size() && little(&directory[p], 4) == CENTRAL_HEADER) {
        Central c{&directory[p]};
        std::size_t name_at = p + CENTRAL_HEADER_SIZE;
        std::size_t extra_at = name_at + c.name_length();
        std::size_t next = extra_at + c.extra_length() + c.comment_length();
        if (next > directory.size()) return {};
        Record r;
        r.name.assign(reinterpret_cast<const char*>(&directory[name_at]), c.name_length());
        std::uint64_t mode = c.made_on() == MADE_ON_UNIX ? c.attributes() >> 16 & MODE_TYPE : 0;
        r.directory = (!r.name.empty() && (r.name.back() == '/' || r.name.back() == '\\')) ||
                      (c.made_on() == MADE_ON_DOS && (c.attributes() & DOS_DIRECTORY) != 0) || mode == MODE_DIRECTORY;
        r.link = mode == MODE_LINK;
        r.flags = c.flags();
        r.method = c.method();
        r.crc = c.crc();
        r.compressed = c.compressed();
        r.size = c.size();
        r.offset = c.offset();
        if (!widen(r, &directory[extra_at], c.extra_length())) return {};
        records.push_back(std::move(r));
        p = next;
    }
    whole = records.size() == entries;
    return records;
}

bool whole_readable(const Record& z, std::uint64_t size_max) {
    return (z.flags & FLAG_ENCRYPTED) == 0 && (z.method == METHOD_STORED || z.method == METHOD_DEFLATED) &&
           z.size <= size_max && z.compressed <= size_max && (z.method != METHOD_STORED || z.compressed == z.size);
}

Whole read_whole(const Bytes& bytes, const Record& record, const std::string& expected_name, std::uint64_t size_max,
                 const Deflate& deflate, const std::function<bool(const std::uint8_t*, std::size_t)>& take) {
    const Record& z = record;
    if (!whole_readable(z, size_max)) return Whole::NOT_THIS_WAY;
    std::uint8_t header[LOCAL_HEADER_SIZE];
    if (!bytes.read_at(z.offset, sizeof header, header) || little(header, 4) != LOCAL_HEADER)
        return Whole::NOT_THIS_WAY;
    std::size_t name_length = static_cast<std::size_t>(little(header + 26, 2));
    std::size_t extra_length = static_cast<std::size_t>(little(header + 28, 2));
    std::string name(name_length, '\0');
    if (!bytes.read_at(z.offset + LOCAL_HEADER_SIZE, name_length, reinterpret_cast<std::uint8_t*>(name.data())) ||
        name != expected_name)
        return Whole::NOT_THIS_WAY;
    // Buffers filled whole before they are read, so not cleared first.
    auto packed_size = static_cast<std::size_t>(z.compressed);
    auto size = static_cast<std::size_t>(z.size);
    std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[packed_size + 1]);
    if (!bytes.read_at(z.offset + LOCAL_HEADER_SIZE + name_length + extra_length, packed_size, packed.get()))
        return Whole::NOT_THIS_WAY;
    std::unique_ptr<std::uint8_t[]> inflated;
    const std::uint8_t* out = packed.get();
    if (z.method == METHOD_DEFLATED) {
        if (deflate.decompressor == nullptr) return Whole::NOT_THIS_WAY;
        inflated.reset(new std::uint8_t[size + 1]);
        std::size_t made = 0;
        if (deflate.decompress(deflate.decompressor, packed.get(), packed_size, inflated.get(), size, &made) !=
                LIBDEFLATE_SUCCESS ||
            made != size)
            return Whole::NOT_THIS_WAY;  // a size that lies among them: the stream reads it, within the bound
        out = inflated.get();
    }
    if (deflate.crc32(0, out, size) != z.crc) return Whole::NOT_THIS_WAY;
    return size == 0 || take(out, size) ? Whole::READ : Whole::REFUSED;
}

}  // namespace platform::dos::zip_directory
