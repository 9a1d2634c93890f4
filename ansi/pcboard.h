// PCBoard screens: the ANSI interpreter with the BBS's @-codes taken out of
// the text. @Xbf sets the colour attribute from two hex digits (background
// first: 8-F there blinks, or is a bright background with blink off; 8-F
// in the foreground is bright), @CLS@ clears the screen, @@ is one @, and
// any other @NAME@ macro (the caller's name, the date...) is left out. An @
// that begins none of these is drawn as it is. ANSI sequences mixed in work.
#pragma once

#include <cstdint>

#include "ansi/parser.h"

namespace ansi::pcboard {

constexpr std::uint8_t MACRO_NAME_MAX = 16;  // letters of the longest macro taken out

enum Phase : std::uint8_t {
    TEXT,          // bytes go to the ANSI parser
    AT,            // an @ has arrived
    COLOUR,        // @X
    COLOUR_DIGIT,  // @X and the background digit
    MACRO,         // @ and a macro's name so far
};

struct PcboardState {
    Phase phase = TEXT;
    // The bytes of a code not yet complete: drawn as they are if it is none.
    std::uint8_t held[MACRO_NAME_MAX + 2] = {};
    std::uint8_t held_length = 0;
};
extern PcboardState state;

void reset();

void feed_chunk(const parser::Chunk& chunk);
void parse_byte(std::uint8_t b);
// Draws the bytes of a code left incomplete (at a line end, at the end).
void flush();

}  // namespace ansi::pcboard
