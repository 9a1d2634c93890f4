// Which reader a picture file is for: its SAUCE record's data and file
// type when they name a format of their own, else its name's extension
// (checked against the format's header where it has one), else ANSI as
// before. And the running of the binary readers with what SAUCE says of
// them.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/input.h"
#include "formats/sink.h"

namespace formats::dispatch {

enum class Format : std::uint8_t {
    ANSI,  // the interpreter, as any text picture (ASCII, RIP, HTML, source too)
    PCBOARD,
    AVATAR,
    BINARY_TEXT,
    XBIN,
    ARTWORX,
    ICE_DRAW,
    TUNDRA,
};

// SAUCE data types and the character file types that name a format.
constexpr std::uint8_t DATA_TYPE_CHARACTER = 1;
constexpr std::uint8_t DATA_TYPE_BINARY_TEXT = 5;
constexpr std::uint8_t DATA_TYPE_XBIN = 6;
constexpr std::uint8_t FILE_TYPE_PCBOARD = 4;
constexpr std::uint8_t FILE_TYPE_AVATAR = 5;
constexpr std::uint8_t FILE_TYPE_TUNDRA = 8;

// What a picture's SAUCE record says, as far as the readers need it.
struct Described {
    bool present = false;  // false: no record
    std::uint8_t data_type = 0;
    std::uint8_t file_type = 0;
    std::uint16_t tinfo1 = 0;  // character width of character pictures
};

// The reader for a file of this name, record and first bytes (at least
// the 12 of the longest header, fewer for a short file).
Format identify(const Described& sauce, std::string_view name, const std::uint8_t* first, std::uint32_t n);

// True for the formats read here rather than by the interpreter.
bool is_binary(Format format);

// The width a character picture's SAUCE record gives (0 when none).
std::uint32_t sauce_columns(const Described& sauce, Format format);

// Reads a binary format into the sink; false when it turns out not to be
// one after all (the sink untouched: read it as ANSI).
bool read(Format format, const Described& sauce, const input::Source& source, const sink::Sink& sink);

}  // namespace formats::dispatch
