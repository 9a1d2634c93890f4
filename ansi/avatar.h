// Avatar screens (AVT/0 and the cheap part of AVT/0+): the ANSI
// interpreter with the BBS's own control codes. ^L clears the screen (the
// attribute becomes 03h, cyan, the cursor goes home), ^Y c n repeats a
// character, and ^V opens a command: ^A a sets the attribute (bit 7 left
// to ^B), ^B turns blink on, ^C-^F move up, down, left and right, ^G clears
// to the end of the line, ^H r c places the cursor; of AVT/0+, ^L a r c
// clears an area, ^M a c r c fills one, ^Y n p... k repeats a pattern, and
// the rest (insert mode, scrolling areas, deleting) is read and left out.
#pragma once

#include <cstdint>

#include "ansi/parser.h"

namespace ansi::avatar {

constexpr std::uint8_t CLEAR_ATTRIBUTE = 0x03;
constexpr std::uint16_t ARGUMENTS_MAX = 255 + 2;  // the pattern repeat: length, pattern, count

enum Phase : std::uint8_t {
    TEXT,       // bytes go to the ANSI parser
    REPEAT,     // ^Y: its character and count
    COMMAND,    // ^V: the command byte
    ARGUMENTS,  // a command's argument bytes
};

struct AvatarState {
    Phase phase = TEXT;
    std::uint8_t command = 0;  // the byte after ^V
    std::uint16_t wanted = 0;  // argument bytes the command takes (the pattern repeat learns it)
    std::uint16_t taken = 0;
    std::uint8_t arguments[ARGUMENTS_MAX] = {};
};
extern AvatarState state;

void reset();

void feed_chunk(const parser::Chunk& chunk);
void parse_byte(std::uint8_t b);
// A command cut short (at a line end, at the end) is dropped.
void flush();

}  // namespace ansi::avatar
