// A ZIP's central directory, and its stored and deflated members read whole,
// over bytes that the caller reads at an offset: a file, a nested pack in
// memory, or anything else. It knows the records of the format and nothing
// of the DOS services or of libarchive; inflating and the CRC are
// libdeflate's, whose calls the caller passes in (loaded when wanted, or
// linked).
#pragma once

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::dos::zip_directory {

// The signatures that begin the records, as the little-endian words read.
constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER = 0x02014b50;
constexpr std::uint32_t END_OF_DIRECTORY = 0x06054b50;
constexpr std::uint32_t ZIP64_END_LOCATOR = 0x07064b50;
constexpr std::uint32_t ZIP64_END_OF_DIRECTORY = 0x06064b50;

// The fixed part of each record, in bytes.
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_OF_DIRECTORY_SIZE = 22;
constexpr std::size_t COMMENT_MAX = 65535;
constexpr std::size_t ZIP64_END_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_OF_DIRECTORY_SIZE = 56;

// Methods and flags this reader reads whole.
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATED = 8;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;

// One member as the central directory records it.
struct Record {
    std::uint64_t offset = 0;  // of the local header
    std::string name;          // as stored
    bool directory = false;
    bool link = false;  // a symbolic link made on Unix
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
};

// What the reader reads from: `size` bytes, of which `read_at` gives `n` at
// `offset` (false when they cannot all be had).
struct Bytes {
    std::uint64_t size = 0;
    std::function<bool(std::uint64_t offset, std::size_t n, std::uint8_t* out)> read_at;
};

// Whether the bytes begin as a ZIP does: a local header, or the end record
// of an empty one.
bool starts_as_zip(const Bytes& bytes);

// Bounds of a directory that is read at all.
struct Limits {
    std::uint64_t directory_bytes_max = 0;
    std::uint64_t records_max = 0;
};

// The records of the central directory, in its order; empty when it cannot
// be read or passes the limits, `whole` when they are all the end record
// counts.
std::vector<Record> read_directory(const Bytes& bytes, const Limits& limits, bool& whole);

// The libdeflate calls the member reader makes, and its decompressor.
struct Deflate {
    decltype(&::libdeflate_deflate_decompress) decompress = nullptr;
    decltype(&::libdeflate_crc32) crc32 = nullptr;
    libdeflate_decompressor* decompressor = nullptr;
};

// How a member read whole went.
enum class Whole : std::uint8_t {
    READ,          // its bytes went to `take`, which took them
    REFUSED,       // `take` refused them
    NOT_THIS_WAY,  // encrypted, another method, larger than the bound, a local
                   // header or a CRC that does not match: read it another way
};

// Whether read_whole can read the member at all, by its record alone: not
// encrypted, stored or deflated, within `size_max`.
bool whole_readable(const Record& record, std::uint64_t size_max);

// Reads a stored or deflated member in one piece: its compressed bytes at
// once, inflated, its CRC checked against the record, its local header's
// name against `expected_name`. An empty member is READ without a call of
// `take`.
Whole read_whole(const Bytes& bytes, const Record& record, const std::string& expected_name, std::uint64_t size_max,
                 const Deflate& deflate, const std::function<bool(const std::uint8_t*, std::size_t)>& take);

}  // namespace platform::dos::zip_directory
