// The escape-sequence parser: splits the picture's byte stream into plain
// bytes for the canvas writer, TAB, and control sequences (ESC [ parameters
// final byte) for the commands. Its state runs on across chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bounded.h"

namespace ansi::parser {

constexpr std::size_t CHUNK_MAX = 255;
constexpr std::size_t PARAMETER_TEXT_MAX = 255;
using Chunk = Bounded<CHUNK_MAX>;

// Largest value of a parameter field; longer numbers count as this.
constexpr std::int16_t PARAMETER_MAX = 32767;

enum ParserState : std::uint8_t {
    GROUND = 0,            // bytes are plain
    ESCAPE_SEEN = 1,       // an ESC has arrived
    CONTROL_SEQUENCE = 2,  // inside ESC [
    MUSIC_STRING = 3,      // after ESC [ M or ESC [ N: a music string may follow (ansi/music)
    SPEED_FINAL = 4,       // after ESC [ parameters *: the final byte r makes it the speed sequence
};

struct AnsiParser {
    ParserState parser_state = GROUND;
    // Digits and semicolons of the current sequence (and of its speed
    // sequence's intermediate byte); empty outside them.
    Bounded<PARAMETER_TEXT_MAX> parameter_text;
};
extern AnsiParser state;

void reset();

// Every byte of the chunk through parse_byte, first to last.
void feed_chunk(const Chunk& chunk);
void parse_byte(std::uint8_t b);
// A music string does not run on past a line end of the loader's or the end
// of the picture: one still open there was no music, and its bytes are
// drawn as plain ones.
void end_music_string();
// Back to GROUND with an empty parameter text: the last step of every
// command, and what an unknown byte in a sequence does.
void reset_parser();
// Removes the first field of the parameter text and returns its value
// (0 for an empty field or text, at most PARAMETER_MAX).
std::int16_t next_parameter();

}  // namespace ansi::parser
