#include "platform/terminal/keys.h"

#include <cstring>

namespace platform::terminal::keys {

namespace {

using pc::keys::HostKey;
using pc::keys::HostPress;

// How long the bytes of one key sequence may take to arrive: past it, an
// Esc that nothing followed is the Esc key.
constexpr int SEQUENCE_WAIT_MS = 40;

HostPress named(HostKey key) {
    HostPress press;
    press.key = key;
    return press;
}

HostPress character(char c) {
    HostPress press;
    press.key = HostKey::CHARACTER;
    press.character = c;
    return press;
}

HostPress function(int n) {
    HostPress press;
    press.key = HostKey::FUNCTION;
    press.function = n;
    return press;
}

// The keys of the CSI finals (ESC [ A, ESC [ 1;5 A): the cursor keys,
// Home and End, F1-F4 as xterm sends them with a modifier, Shift-Tab.
HostPress csi_letter(unsigned char final_byte) {
    switch (final_byte) {
    case 'A': return named(HostKey::UP);
    case 'B': return named(HostKey::DOWN);
    case 'C': return named(HostKey::RIGHT);
    case 'D': return named(HostKey::LEFT);
    case 'F': return named(HostKey::END);
    case 'H': return named(HostKey::HOME);
    case 'P': return function(1);
    case 'Q': return function(2);
    case 'R': return function(3);
    case 'S': return function(4);
    case 'Z': {
        HostPress press = named(HostKey::TAB);
        press.shift = true;
        return press;
    }
    default: return {};
    }
}

// The VT220's editing and function keys, ESC [ n ~. 1 and 4 are Home and
// End on the VT220's descendants, though its keycaps say Find and Select.
HostPress csi_tilde(int number) {
    switch (number) {
    case 1:
    case 7: return named(HostKey::HOME);
    case 2: return named(HostKey::INS);
    case 3: return named(HostKey::DEL);
    case 4:
    case 8: return named(HostKey::END);
    case 5: return named(HostKey::PGUP);
    case 6: return named(HostKey::PGDN);
    case 11: return function(1);
    case 12: return function(2);
    case 13: return function(3);
    case 14: return function(4);
    case 15: return function(5);
    case 17: return function(6);
    case 18: return function(7);
    case 19: return function(8);
    case 20: return function(9);
    case 21: return function(10);
    case 23: return function(11);
    case 24: return function(12);
    default: return {};
    }
}

}  // namespace

HostPress press_for_byte(unsigned char byte) {
    switch (byte) {
    case 0x09: return named(HostKey::TAB);
    // CR, and LF (Ctrl-J), which some terminals send for Enter.
    case 0x0A:
    case 0x0D: return named(HostKey::ENTER);
    // 7Fh is what the Backspace key sends on nearly every terminal, 08h
    // (Ctrl-H) on the others.
    case 0x08:
    case 0x7F: return named(HostKey::BACKSPACE);
    default: break;
    }
    if (byte >= 0x80 || byte == 0x1B) return {};
    if (byte >= 0x20) return character(static_cast<char>(byte));
    // The other C0 controls are Ctrl with the character 40h above (00h: Ctrl-Space).
    HostPress press = character(byte == 0x00 ? ' ' : static_cast<char>(byte + 0x60));
    press.ctrl = true;
    return press;
}

// A modifier parameter m is 1 + the sum of Shift 1, Alt 2, Ctrl 4 (and
// Meta 8, which the PC has not); 0 is every bit.
HostPress press_for_csi(const char* parameters, std::size_t length, unsigned char final_byte) {
    int numbers[2] = {0, 0};
    int digits[2] = {0, 0};
    int field = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char c = parameters[i];
        if (c == ';' && field == 0) {
            field = 1;
        } else if (c >= '0' && c <= '9' && digits[field] < 2) {
            numbers[field] = numbers[field] * 10 + (c - '0');
            ++digits[field];
        } else {
            return {};
        }
    }
    bool modified = field == 1;
    if (modified && (digits[0] == 0 || digits[1] == 0)) return {};
    HostPress press;
    if (final_byte == '~') {
        press = csi_tilde(numbers[0]);
    } else if (length == 0 || (modified && numbers[0] == 1)) {
        press = csi_letter(final_byte);
    }
    if (modified && press.key != HostKey::NONE) {
        int bits = numbers[1] - 1;
        press.shift = press.shift || (bits & 1) != 0;
        press.alt = (bits & 2) != 0;
        press.ctrl = (bits & 4) != 0;
    }
    return press;
}

// SS3 (ESC O x): the cursor keys, Home and End in application mode, F1-F4,
// and the keypad in application mode, as the characters of its keys.
HostPress press_for_ss3(unsigned char final_byte) {
    switch (final_byte) {
    case 'A': return named(HostKey::UP);
    case 'B': return named(HostKey::DOWN);
    case 'C': return named(HostKey::RIGHT);
    case 'D': return named(HostKey::LEFT);
    case 'F': return named(HostKey::END);
    case 'H': return named(HostKey::HOME);
    case 'M': return named(HostKey::ENTER);
    case 'P': return function(1);
    case 'Q': return function(2);
    case 'R': return function(3);
    case 'S': return function(4);
    case 'X': return character('=');
    case 'j': return character('*');
    case 'k': return character('+');
    case 'l': return character(',');
    case 'm': return character('-');
    case 'n': return character('.');
    case 'o': return character('/');
    default: break;
    }
    if (final_byte >= 'p' && final_byte <= 'y') return character(static_cast<char>('0' + (final_byte - 'p')));
    return {};
}

int Decoder::wait_ms() const { return SEQUENCE_WAIT_MS; }

void Decoder::emit(const HostPress& press, std::vector<Action>& out) {
    if (press.key == HostKey::NONE) return;
    Action action;
    switch (pc::keys::translate(press, action.key)) {
    case pc::keys::KeyAction::KEY: out.push_back(action); return;
    case pc::keys::KeyAction::CTRL_BREAK:
        action.kind = Action::Kind::CTRL_BREAK;
        out.push_back(action);
        return;
    default: return;
    }
}

void Decoder::emit_escape(std::vector<Action>& out) { emit(named(HostKey::ESC), out); }

void Decoder::begin(State state, bool alt) {
    state_ = state;
    alt_ = alt;
    bad_ = false;
    parameter_length_ = 0;
}

void Decoder::end_csi(unsigned char final_byte, std::vector<Action>& out) {
    state_ = State::GROUND;
    if (bad_ || alt_) return;
    emit(press_for_csi(parameters_, parameter_length_, final_byte), out);
}
void Decoder::ground(unsigned char byte, std::vector<Action>& out) {
    constexpr unsigned char ESC = 0x1B, CSI = 0x9B, SS3 = 0x8F;
    if (byte >= 0x80 && byte <= 0xBF && utf8_continuations_ > 0) {
        // The rest of a character beyond ASCII, for which the PC has no key.
        --utf8_continuations_;
        return;
    }
    // A lead byte tells how many continuation bytes follow, in the old 5- and
    // 6-byte forms too.
    utf8_continuations_ = byte >= 0xFC   ? 5
                          : byte >= 0xF8 ? 4
                          : byte >= 0xF0 ? 3
                          : byte >= 0xE0 ? 2
                          : byte >= 0xC0 ? 1
                                         : 0;
    if (byte == ESC) {
        begin(State::ESCAPE, false);
    } else if (byte == CSI) {
        begin(State::CSI, false);
    } else if (byte == SS3) {
        begin(State::SS3, false);
    } else if (byte < 0x80) {
        emit(press_for_byte(byte), out);
    }
    // Any other byte from 80h up is part of no key.
}

void Decoder::parse(unsigned char byte, std::vector<Action>& out) {
    constexpr unsigned char ESC = 0x1B, CSI = 0x9B, SS3 = 0x8F;
    switch (state_) {
    case State::GROUND: ground(byte, out); return;
    case State::ESCAPE:
    case State::ALT_ESCAPE: {
        // ESC [ and ESC O begin a sequence; an Esc before one (ESC ESC [,
        // ESC CSI) is an Alt prefix.
        bool alt = state_ == State::ALT_ESCAPE;
        if (byte == '[' || byte == CSI) {
            begin(State::CSI, alt || byte == CSI);
        } else if (byte == 'O' || byte == SS3) {
            begin(State::SS3, alt || byte == SS3);
        } else if (byte == ESC) {
            // Esc Esc may begin Alt and a sequence; a third Esc makes the
            // first the Esc key.
            if (alt) emit_escape(out);
            state_ = State::ALT_ESCAPE;
        } else if (alt) {
            // Esc, then Alt and a key: the Esc key, then nothing.
            emit_escape(out);
            state_ = State::ESCAPE;
            parse(byte, out);
        } else if (byte >= 0x80) {
            // Alt and a character beyond ASCII: nothing, the character
            // read as ever.
            state_ = State::GROUND;
            ground(byte, out);
        } else {
            // Alt and a key, which the PC keyboard has no code for.
            state_ = State::GROUND;
        }
        return;
    }
    case State::CSI:
        if (byte == ESC) {
            // An Esc cuts the sequence short, as in a terminal's own parser:
            // what came of it is dropped, and a new one begins.
            begin(State::ESCAPE, false);
        } else if (byte == CSI) {
            begin(State::CSI, false);
        } else if (byte == '[' && parameter_length_ == 0 && !bad_) {
            state_ = State::LINUX;
        } else if (byte == 'M' && parameter_length_ == 0 && !bad_) {
            // An X10 mouse report: three bytes follow.
            state_ = State::MOUSE;
            mouse_bytes_ = 3;
        } else if (byte >= 0x30 && byte <= 0x3F) {
            if (parameter_length_ < PARAMETER_BYTES)
                parameters_[parameter_length_++] = static_cast<char>(byte);
            else
                bad_ = true;
        } else if (byte >= 0x40 && byte <= 0x7E) {
            end_csi(byte, out);
        } else {
            // An intermediate byte, or one no sequence may hold: the whole
            // sequence goes, up to its final byte.
            bad_ = true;
        }
        return;
    case State::SS3:
        if (byte == ESC) {
            begin(State::ESCAPE, false);
            return;
        }
        state_ = State::GROUND;
        if (!alt_) emit(press_for_ss3(byte), out);
        return;
    case State::LINUX:
        // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
        if (byte == ESC) {
            begin(State::ESCAPE, false);
            return;
        }
        state_ = State::GROUND;
        if (!alt_ && byte >= 'A' && byte <= 'E') emit(function(byte - 'A' + 1), out);
        return;
    case State::MOUSE:
        if (byte == ESC) {
            begin(State::ESCAPE, false);
            return;
        }
        if (--mouse_bytes_ == 0) state_ = State::GROUND;
        return;
    }
}

void Decoder::feed(const char* bytes, std::size_t length, std::vector<Action>& out) {
    for (std::size_t i = 0; i < length; ++i) parse(static_cast<unsigned char>(bytes[i]), out);
}

void Decoder::flush(std::vector<Action>& out) {
    // What waits is an Esc, Esc Esc, or a sequence cut short, which is dropped.
    if (state_ == State::ESCAPE) emit_escape(out);
    if (state_ == State::ALT_ESCAPE) {
        emit_escape(out);
        emit_escape(out);
    }
    state_ = State::GROUND;
}

}  // namespace platform::terminal::keys
