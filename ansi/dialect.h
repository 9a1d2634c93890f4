// Which interpreter a text picture is read with: ANSI, or the BBS screens'
// own codes on top of it (PCBoard, Avatar). The loader chooses it for each
// picture and hands every chunk here.
#pragma once

#include <cstdint>

#include "ansi/parser.h"

namespace ansi::dialect {

enum Dialect : std::uint8_t {
    ANSI,
    PCBOARD,
    AVATAR,
};

struct DialectState {
    Dialect dialect = ANSI;
};
extern DialectState state;

void reset();

// A new picture in `dialect`: its codes begin afresh.
void begin(Dialect dialect);
void feed_chunk(const parser::Chunk& chunk);
void parse_byte(std::uint8_t b);
// Before the loader's own line end, and at the end: a code left incomplete
// is finished as its dialect says.
void flush();
// Avatar's ^L clears the screen; elsewhere a form feed is dropped.
bool keeps_form_feeds();

}  // namespace ansi::dialect
