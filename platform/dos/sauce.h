// The SAUCE record: the 128-byte block of metadata that ends a picture file
// (title, author, group, date, sizes, types, flags, font name), the comment
// block of 64-byte lines that may lie right before it, and the reading of
// both from a file's real end, whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos/dos.h"

namespace platform::dos::sauce {

constexpr std::size_t RECORD_BYTES = 128;

// The record as it lies in the file. CP437 text fields carry no length and
// no terminator; numbers are little-endian.
struct Record {
    std::uint8_t identifier[5];  // "SAUCE"
    std::uint8_t version[2];     // "00"
    std::uint8_t title[35];
    std::uint8_t author[20];
    std::uint8_t group[20];
    std::uint8_t date[8];  // CCYYMMDD
    std::uint8_t file_size[4];
    std::uint8_t data_type;
    std::uint8_t file_type;
    std::uint8_t tinfo1[2];
    std::uint8_t tinfo2[2];
    std::uint8_t tinfo3[2];
    std::uint8_t tinfo4[2];
    std::uint8_t comment_lines;  // lines of the comment block before the record
    std::uint8_t flags;          // TFlags
    std::uint8_t font_name[22];  // TInfoS: zero-padded
};
static_assert(sizeof(Record) == RECORD_BYTES);
static_assert(offsetof(Record, identifier) == 0);
static_assert(offsetof(Record, version) == 5);
static_assert(offsetof(Record, title) == 7);
static_assert(offsetof(Record, author) == 42);
static_assert(offsetof(Record, group) == 62);
static_assert(offsetof(Record, date) == 82);
static_assert(offsetof(Record, file_size) == 90);
static_assert(offsetof(Record, data_type) == 94);
static_assert(offsetof(Record, file_type) == 95);
static_assert(offsetof(Record, tinfo1) == 96);
static_assert(offsetof(Record, tinfo2) == 98);
static_assert(offsetof(Record, tinfo3) == 100);
static_assert(offsetof(Record, tinfo4) == 102);
static_assert(offsetof(Record, comment_lines) == 104);
static_assert(offsetof(Record, flags) == 105);
static_assert(offsetof(Record, font_name) == 106);

// The comment block: "COMNT", then the record's count of 64-byte lines.
constexpr std::size_t COMMENT_ID_BYTES = 5;
constexpr std::size_t COMMENT_LINE_BYTES = 64;
constexpr std::uint64_t comment_block_bytes(std::uint8_t lines) {
    return lines == 0 ? 0 : COMMENT_ID_BYTES + COMMENT_LINE_BYTES * lines;
}

// Data type 1, character pictures, whose flags and type fields follow.
constexpr std::uint8_t DATA_TYPE_CHARACTER = 1;
constexpr std::uint8_t FILE_TYPE_ASCII = 0;
constexpr std::uint8_t FILE_TYPE_ANSI = 1;
// Data type 5, BinaryText: its file type is half the width; its flags and
// font name are a character picture's.
constexpr std::uint8_t DATA_TYPE_BINARY_TEXT = 5;

// TFlags of a character picture.
constexpr std::uint8_t FLAG_ICE_COLOUR = 0x01;  // blink bit as bright background
enum LetterSpacing : std::uint8_t {
    SPACING_LEGACY = 0,  // not said
    SPACING_8_PIXEL = 1,
    SPACING_9_PIXEL = 2,
};

// True when the 128 bytes begin "SAUCE", exactly: the only test of a record.
bool is_record(const std::uint8_t* bytes);
// The record laid over 128 bytes (a copy: the bytes need no alignment).
Record record_of(const std::uint8_t* bytes);

template <std::size_t N>
std::string_view text_of(const std::uint8_t (&field)[N]) {
    return {reinterpret_cast<const char*>(field), N};
}
// Every byte of the field, zero bytes and trailing blanks included.
inline std::string_view title(const Record& r) { return text_of(r.title); }
inline std::string_view author(const Record& r) { return text_of(r.author); }
inline std::string_view group(const Record& r) { return text_of(r.group); }
// The font name up to its first zero byte ("IBM VGA", ...); empty when none.
std::string_view font_name(const Record& r);

std::uint32_t file_size(const Record& r);
std::uint16_t tinfo(const Record& r, int n);  // n from 1 to 4; else 0
bool ice_colour(const Record& r);
LetterSpacing letter_spacing(const Record& r);  // 3, which is reserved, reads as legacy

// ---- Reading from a file ----

// The last 128 bytes of an open file, read at its real end however large
// it is (the 32-bit size of raw_size stops at 4 GiB). False without reading
// when the file holds 128 bytes or fewer; false with the DOS code pending
// when the host fails or delivers fewer.
bool read_last_bytes(dos::RawFile& file, std::uint8_t (&bytes)[RECORD_BYTES]);

// A SAUCE record found at the end of a file, and where the picture before
// it ends: at the comment block when the record counts lines and "COMNT"
// stands where they begin, else at the record.
struct Found {
    Record record{};
    std::uint64_t record_at = 0;
    std::uint64_t picture_end = 0;
    std::uint8_t comment_lines = 0;  // of a comment block found; 0 when none
};

// Looks at the end of the named file. False when it holds no record or
// cannot be read. Call it with no error pending; it leaves none.
bool find(std::string_view name, Found& out);
// The same in a file already open, which stays open; its position is not
// moved.
bool find(const dos::RawFile& file, Found& out);

}  // namespace platform::dos::sauce
