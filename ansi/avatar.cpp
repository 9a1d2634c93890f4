#include "ansi/avatar.h"

#include "ansi/canvas.h"
#include "ansi/commands.h"
#include "platform/pc/console.h"

namespace ansi::avatar {

AvatarState state;

void reset() { state = AvatarState{}; }

namespace {

constexpr std::uint8_t CLEAR_SCREEN = 0x0C;  // ^L
constexpr std::uint8_t COMMAND_LEAD = 0x16;  // ^V
constexpr std::uint8_t REPEAT_LEAD = 0x19;   // ^Y

// The commands after ^V.
enum Command : std::uint8_t {
    SET_ATTRIBUTE = 0x01,     // ^A a
    BLINK_ON = 0x02,          // ^B
    UP = 0x03,                // ^C
    DOWN = 0x04,              // ^D
    LEFT = 0x05,              // ^E
    RIGHT = 0x06,             // ^F
    CLEAR_TO_END = 0x07,      // ^G
    LOCATE = 0x08,            // ^H row column
    INSERT_MODE = 0x09,       // ^I
    SCROLL_UP = 0x0A,         // ^J lines, upper, left, lower, right
    SCROLL_DOWN = 0x0B,       // ^K the same
    CLEAR_AREA = 0x0C,        // ^L attribute, rows, columns
    FILL_AREA = 0x0D,         // ^M attribute, character, rows, columns
    DELETE_CHARACTER = 0x0E,  // ^N
    REPEAT_PATTERN = 0x19,    // ^Y length, pattern, count
};

std::uint16_t arguments_of(std::uint8_t command) {
    switch (command) {
    case SET_ATTRIBUTE: return 1;
    case LOCATE: return 2;
    case SCROLL_UP:
    case SCROLL_DOWN: return 5;
    case CLEAR_AREA: return 3;
    case FILL_AREA: return 4;
    case REPEAT_PATTERN: return 1;  // the length; then as many more and the count
    default: return 0;
    }
}

std::uint8_t& attribute() { return platform::pc::console::state.text_attribute; }

int width() { return canvas::columns(); }

void fill(std::uint8_t character, int rows, int columns) {
    const auto& c = canvas::state;
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < columns && c.cursor_x + col <= width(); ++col)
            canvas::store_cell(static_cast<std::uint16_t>(c.cursor_x + col), static_cast<std::uint16_t>(c.cursor_y + r),
                               character);
}

void perform() {
    auto& c = canvas::state;
    const std::uint8_t* a = state.arguments;
    switch (state.command) {
    case SET_ATTRIBUTE: attribute() = a[0] & 0x7F; break;
    case BLINK_ON: attribute() |= 0x80; break;
    case UP:
        if (c.cursor_y > 1) canvas::move_cursor(c.cursor_x, static_cast<std::uint16_t>(c.cursor_y - 1));
        break;
    case DOWN: canvas::move_cursor(c.cursor_x, static_cast<std::uint16_t>(c.cursor_y + 1)); break;
    case LEFT:
        if (c.cursor_x > 1) canvas::move_cursor(static_cast<std::uint16_t>(c.cursor_x - 1), c.cursor_y);
        break;
    case RIGHT:
        if (c.cursor_x < width()) canvas::move_cursor(static_cast<std::uint16_t>(c.cursor_x + 1), c.cursor_y);
        break;
    case CLEAR_TO_END: commands::erase_line(); break;
    case LOCATE: {
        int row = a[0] == 0 ? 1 : a[0];
        int column = a[1] == 0 ? 1 : (a[1] > width() ? width() : a[1]);
        canvas::move_cursor(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row));
        break;
    }
    case CLEAR_AREA:
        attribute() = a[0] & 0x7F;
        fill(' ', a[1], a[2]);
        break;
    case FILL_AREA:
        attribute() = a[0] & 0x7F;
        fill(a[1], a[2], a[3]);
        break;
    case REPEAT_PATTERN:
        for (int k = 0; k < a[state.taken - 1]; ++k)
            for (int i = 1; i < state.taken - 1; ++i) canvas::write_byte(a[i]);
        break;
    default: break;  // insert mode, scrolling areas, deleting: left out
    }
    state.phase = TEXT;
}

void argument(std::uint8_t b) {
    state.arguments[state.taken++] = b;
    // The pattern repeat's first argument says how many follow: the pattern, then the count.
    if (state.command == REPEAT_PATTERN && state.taken == 1) state.wanted = static_cast<std::uint16_t>(b + 2);
    if (state.taken >= state.wanted) perform();
}

}  // namespace

void feed_chunk(const parser::Chunk& chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) parse_byte(static_cast<std::uint8_t>(chunk[i]));
}

void parse_byte(std::uint8_t b) {
    switch (state.phase) {
    case TEXT:
        if (parser::state.parser_state != parser::GROUND) {
            parser::parse_byte(b);
        } else if (b == CLEAR_SCREEN) {
            attribute() = CLEAR_ATTRIBUTE;
            commands::erase_display();
        } else if (b == REPEAT_LEAD) {
            state.phase = REPEAT;
            state.taken = 0;
        } else if (b == COMMAND_LEAD) {
            state.phase = COMMAND;
        } else {
            parser::parse_byte(b);
        }
        break;
    case REPEAT:
        state.arguments[state.taken++] = b;
        if (state.taken == 2) {
            for (int k = 0; k < state.arguments[1]; ++k) canvas::write_byte(state.arguments[0]);
            state.phase = TEXT;
        }
        break;
    case COMMAND:
        state.command = b;
        state.wanted = arguments_of(b);
        state.taken = 0;
        state.phase = ARGUMENTS;
        if (state.wanted == 0) perform();
        break;
    case ARGUMENTS: argument(b); break;
    }
}

void flush() { state.phase = TEXT; }

}  // namespace ansi::avatar
