#include "ansi/pcboard.h"

#include "ansi/commands.h"
#include "platform/pc/console.h"

namespace ansi::pcboard {

PcboardState state;

void reset() { state = PcboardState{}; }

namespace {

int hex_value(std::uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

bool is_name_byte(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ':' || b == '_' ||
           b == '#' || b == '-';
}

void hold(std::uint8_t b, Phase next) {
    state.held[state.held_length++] = b;
    state.phase = next;
}

bool name_is(const char* name) {
    std::uint8_t i = 1;
    for (; name[i - 1] != '\0'; ++i) {
        if (i >= state.held_length) return false;
        std::uint8_t c = state.held[i];
        if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
        if (c != static_cast<std::uint8_t>(name[i - 1])) return false;
    }
    return i == state.held_length;
}

void macro(std::uint8_t b) {
    if (b == '@') {
        if (name_is("CLS")) commands::erase_display();
        state.held_length = 0;
        state.phase = TEXT;
        return;
    }
    if (is_name_byte(b) && state.held_length < MACRO_NAME_MAX + 1) {
        hold(b, MACRO);
        return;
    }
    flush();
    parse_byte(b);
}

}  // namespace

void feed_chunk(const parser::Chunk& chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) parse_byte(static_cast<std::uint8_t>(chunk[i]));
}

void parse_byte(std::uint8_t b) {
    switch (state.phase) {
    case TEXT:
        // An @ inside an escape sequence is the sequence's own.
        if (b == '@' && parser::state.parser_state == parser::GROUND)
            hold(b, AT);
        else
            parser::parse_byte(b);
        break;
    case AT:
        if (b == '@') {  // @@: one @
            state.held_length = 0;
            state.phase = TEXT;
            parser::parse_byte('@');
        } else if (b == 'X' || b == 'x') {
            hold(b, COLOUR);
        } else {
            macro(b);
        }
        break;
    case COLOUR:
        if (hex_value(b) >= 0)
            hold(b, COLOUR_DIGIT);
        else
            macro(b);
        break;
    case COLOUR_DIGIT:
        if (hex_value(b) >= 0) {
            platform::pc::console::state.text_attribute =
                static_cast<std::uint8_t>(hex_value(state.held[2]) << 4 | hex_value(b));
            state.held_length = 0;
            state.phase = TEXT;
        } else {
            macro(b);
        }
        break;
    case MACRO: macro(b); break;
    }
}

void flush() {
    std::uint8_t n = state.held_length;
    state.held_length = 0;
    state.phase = TEXT;
    for (std::uint8_t i = 0; i < n; ++i) parser::parse_byte(state.held[i]);
}

}  // namespace ansi::pcboard
