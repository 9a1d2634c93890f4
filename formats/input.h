// The bytes of a picture file as a reader sees them: the picture's data
// (a SAUCE record and its comment block already cut off), read through a
// fixed buffer from any offset, never past its length.
#pragma once

#include <cstdint>

namespace formats::input {

// The picture's data: `length` bytes, read from any offset by `read`, which
// gives up to n bytes and fewer only at the end or when the file fails.
struct Source {
    std::uint32_t length = 0;
    std::uint32_t (*read)(std::uint32_t offset, std::uint8_t* buffer, std::uint32_t n) = nullptr;
};

constexpr std::uint32_t BUFFER_BYTES = 16384;

struct InputState {
    Source source{};
    std::uint8_t buffer[BUFFER_BYTES] = {};
    std::uint32_t buffer_offset = 0;  // file offset of buffer[0]
    std::uint32_t valid = 0;          // bytes of the buffer read
    std::uint32_t position = 0;       // file offset of the next byte
    bool failed = false;              // a read gave less than it should: the data ends there
};
extern InputState state;

void reset();

// Starts reading `source` at offset 0.
void open(const Source& source);
void seek(std::uint32_t position);

// The next byte, or false at the end of the data (or where a read failed).
bool byte(std::uint8_t& out);
// Up to n bytes into out; returns how many there were.
std::uint32_t bytes(std::uint8_t* out, std::uint32_t n);
// Passes over n bytes (fewer at the end); returns how many.
std::uint32_t skip(std::uint32_t n);

std::uint32_t position();
std::uint32_t remaining();

// Little- and big-endian numbers; false (out untouched) when the data ends first.
bool word_le(std::uint16_t& out);
bool long_be(std::uint32_t& out);

}  // namespace formats::input
