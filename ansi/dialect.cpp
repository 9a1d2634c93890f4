#include "ansi/dialect.h"

#include "ansi/avatar.h"
#include "ansi/pcboard.h"

namespace ansi::dialect {

DialectState state;

void reset() { state = DialectState{}; }

void begin(Dialect dialect) {
    state.dialect = dialect;
    pcboard::reset();
    avatar::reset();
}

void feed_chunk(const parser::Chunk& chunk) {
    switch (state.dialect) {
    case ANSI: parser::feed_chunk(chunk); break;
    case PCBOARD: pcboard::feed_chunk(chunk); break;
    case AVATAR: avatar::feed_chunk(chunk); break;
    }
}

void parse_byte(std::uint8_t b) {
    switch (state.dialect) {
    case ANSI: parser::parse_byte(b); break;
    case PCBOARD: pcboard::parse_byte(b); break;
    case AVATAR: avatar::parse_byte(b); break;
    }
}

void flush() {
    if (state.dialect == PCBOARD) pcboard::flush();
    if (state.dialect == AVATAR) avatar::flush();
}

bool keeps_form_feeds() { return state.dialect == AVATAR; }

}  // namespace ansi::dialect
