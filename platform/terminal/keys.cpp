#include "platform/terminal/keys.h"

#include <termkey.h>

#include <cstring>

namespace platform::terminal::keys {

namespace {

// How long the bytes of one key sequence may take to arrive: past it, an
// Esc that nothing followed is the Esc key.
constexpr int SEQUENCE_WAIT_MS = 40;

pc::keys::HostKey host_key_for_sym(TermKeySym sym) {
    using pc::keys::HostKey;
    switch (sym) {
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER: return HostKey::ENTER;
    case TERMKEY_SYM_ESCAPE: return HostKey::ESC;
    case TERMKEY_SYM_TAB: return HostKey::TAB;
    // 7Fh is what the Backspace key sends on nearly every terminal.
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL: return HostKey::BACKSPACE;
    case TERMKEY_SYM_SPACE: return HostKey::SPACE;
    case TERMKEY_SYM_UP: return HostKey::UP;
    case TERMKEY_SYM_DOWN: return HostKey::DOWN;
    case TERMKEY_SYM_LEFT: return HostKey::LEFT;
    case TERMKEY_SYM_RIGHT: return HostKey::RIGHT;
    case TERMKEY_SYM_PAGEUP: return HostKey::PGUP;
    case TERMKEY_SYM_PAGEDOWN: return HostKey::PGDN;
    // ESC [ 1 ~ and ESC [ 4 ~ are Home and End on the VT220 and most of
    // its descendants, though the VT220's keycaps say Find and Select.
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND: return HostKey::HOME;
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT: return HostKey::END;
    case TERMKEY_SYM_INSERT: return HostKey::INS;
    case TERMKEY_SYM_DELETE: return HostKey::DEL;
    default: return HostKey::NONE;
    }
}

// The PC key for one decoded terminal key, through the key table the
// window shares; false for keys it has no use for (mouse reports...).
bool translate(const TermKeyKey& in, Action& out) {
    out = Action{};
    pc::keys::HostPress press;
    press.ctrl = (in.modifiers & TERMKEY_KEYMOD_CTRL) != 0;
    press.alt = (in.modifiers & TERMKEY_KEYMOD_ALT) != 0;
    press.shift = (in.modifiers & TERMKEY_KEYMOD_SHIFT) != 0;
    switch (in.type) {
    case TERMKEY_TYPE_UNICODE: {
        long cp = in.code.codepoint;
        if (cp < 0x20 || cp > 0x7E) return false;
        press.key = pc::keys::HostKey::CHARACTER;
        press.character = static_cast<char>(cp);
        // LF, CR and BS reach libtermkey as Ctrl-J, Ctrl-M and Ctrl-H.
        if (press.ctrl && !press.alt && (cp == 'j' || cp == 'm' || cp == 'J' || cp == 'M'))
            press = {pc::keys::HostKey::ENTER};
        if (press.ctrl && !press.alt && (cp == 'h' || cp == 'H')) press = {pc::keys::HostKey::BACKSPACE};
        break;
    }
    case TERMKEY_TYPE_KEYSYM: press.key = host_key_for_sym(in.code.sym); break;
    case TERMKEY_TYPE_FUNCTION:
        press.key = pc::keys::HostKey::FUNCTION;
        press.function = in.code.number;
        break;
    default: return false;
    }
    switch (pc::keys::translate(press, out.key)) {
    case pc::keys::KeyAction::KEY: return true;
    case pc::keys::KeyAction::CTRL_BREAK: out.kind = Action::Kind::CTRL_BREAK; return true;
    default: return false;
    }
}

}  // namespace

Decoder::Decoder(const char* term) {
    tk_ = termkey_new_abstract(term != nullptr && *term != '\0' ? term : "xterm",
                               TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CONVERTKP);
    if (tk_ != nullptr) termkey_set_waittime(tk_, SEQUENCE_WAIT_MS);
}

Decoder::~Decoder() {
    if (tk_ != nullptr) termkey_destroy(tk_);
}

int Decoder::wait_ms() const { return SEQUENCE_WAIT_MS; }

void Decoder::drain(std::vector<Action>& out) {
    for (;;) {
        // libtermkey leaves a key's type unset for some sequences it
        // reports as keys: start from a blank key, and skip one whose type
        // is none of the library's. What it gets is always whole, so that
        // nothing it holds waits for more.
        TermKeyKey key;
        std::memset(&key, 0, sizeof key);
        if (termkey_getkey_force(tk_, &key) != TERMKEY_RES_KEY) return;
        int type = 0;
        std::memcpy(&type, &key.type, sizeof type);
        if (type < TERMKEY_TYPE_UNICODE || type > TERMKEY_TYPE_OSC) continue;
        Action action;
        if (translate(key, action)) out.push_back(action);
    }
}

void Decoder::pass_clean(std::vector<Action>& out) {
    const char* bytes = clean_;
    std::size_t length = clean_length_;
    clean_length_ = 0;
    while (length > 0) {
        // libtermkey takes what fits in its buffer and reports a full one as -1.
        std::size_t taken = termkey_push_bytes(tk_, bytes, length);
        if (taken == static_cast<std::size_t>(-1) || taken == 0) {
            drain(out);
            taken = termkey_push_bytes(tk_, bytes, length);
            if (taken == static_cast<std::size_t>(-1) || taken == 0) return;
        }
        bytes += taken;
        length -= taken;
        drain(out);
    }
}

void Decoder::let_through(const char* bytes, std::size_t length, std::vector<Action>& out) {
    // The library is handed whole keys only, never more than its buffer
    // holds, so that none is split where the buffer fills.
    if (clean_length_ + length > CLEAN_BYTES) pass_clean(out);
    for (std::size_t i = 0; i < length && clean_length_ < CLEAN_BYTES; ++i) clean_[clean_length_++] = bytes[i];
}

void Decoder::emit(const Action& action, std::vector<Action>& out) {
    pass_clean(out);
    out.push_back(action);
}

void Decoder::emit_escape(std::vector<Action>& out) {
    Action action;
    pc::keys::HostPress press;
    press.key = pc::keys::HostKey::ESC;
    if (pc::keys::translate(press, action.key) == pc::keys::KeyAction::KEY) emit(action, out);
}

void Decoder::begin(State state, bool alt) {
    state_ = state;
    alt_ = alt;
    bad_ = false;
    parameter_length_ = 0;
}

// The CSI forms of the keys used here, with a modifier as second parameter
// or none: the cursor keys, Home, End, Shift-Tab and F1-F4 (ESC [ A,
// ESC [ 1;5 A, ESC [ 1;2 P) and the VT220 editing and function keys
// (ESC [ 5 ~, ESC [ 15;2 ~) of the numbers F1-F12 and the editing keys
// have. The library reads parameters that are not there, or crashes, on
// other numbers and forms.
bool Decoder::key_csi(unsigned char final_byte) const {
    int numbers[2] = {0, 0};
    int digits[2] = {0, 0};
    int field = 0;
    for (std::size_t i = 0; i < parameter_length_; ++i) {
        char c = parameters_[i];
        if (c == ';' && field == 0) {
            field = 1;
        } else if (c >= '0' && c <= '9' && digits[field] < 2) {
            numbers[field] = numbers[field] * 10 + (c - '0');
            ++digits[field];
        } else {
            return false;
        }
    }
    bool modified = field == 1;
    if (modified && (digits[0] == 0 || digits[1] == 0)) return false;
    switch (final_byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'H':
    case 'Z':
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return parameter_length_ == 0 || (modified && numbers[0] == 1);
    case '~':
        switch (numbers[0]) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 23:
        case 24: return true;
        default: return false;
        }
    default: return false;
    }
}

void Decoder::end_csi(unsigned char final_byte, std::vector<Action>& out) {
    state_ = State::GROUND;
    if (bad_ || alt_ || !key_csi(final_byte)) return;
    char sequence[2 + PARAMETER_BYTES + 1] = {'\x1b', '['};
    std::size_t length = 2;
    for (std::size_t i = 0; i < parameter_length_; ++i) sequence[length++] = parameters_[i];
    sequence[length++] = static_cast<char>(final_byte);
    let_through(sequence, length, out);
}

void Decoder::ground(unsigned char byte, std::vector<Action>& out) {
    constexpr unsigned char ESC = 0x1B, CSI = 0x9B, SS3 = 0x8F;
    if (byte >= 0x80 && byte <= 0xBF && utf8_continuations_ > 0) {
        // The rest of a character beyond ASCII, for which the PC has no key.
        --utf8_continuations_;
        return;
    }
    // The lengths libtermkey gave lead bytes, the old 5- and 6-byte forms too.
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
        char c = static_cast<char>(byte);
        let_through(&c, 1, out);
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
        if (!alt_ && byte != 0 && std::strchr("ABCDFHMPQRSjklmnopqrstuvwxyX", byte) != nullptr) {
            const char sequence[3] = {'\x1b', 'O', static_cast<char>(byte)};
            let_through(sequence, 3, out);
        }
        return;
    case State::LINUX:
        // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
        if (byte == ESC) {
            begin(State::ESCAPE, false);
            return;
        }
        state_ = State::GROUND;
        if (!alt_ && byte >= 'A' && byte <= 'E')
            emit({Action::Kind::KEY, pc::keys::function_key(static_cast<int>(byte - 'A' + 1))}, out);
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
    if (tk_ == nullptr) return;
    for (std::size_t i = 0; i < length; ++i) parse(static_cast<unsigned char>(bytes[i]), out);
    pass_clean(out);
}

void Decoder::flush(std::vector<Action>& out) {
    if (tk_ == nullptr) return;
    // What waits is an Esc, Esc Esc, or a sequence cut short, which is dropped.
    if (state_ == State::ESCAPE) emit_escape(out);
    if (state_ == State::ALT_ESCAPE) {
        emit_escape(out);
        emit_escape(out);
    }
    state_ = State::GROUND;
    pass_clean(out);
}

}  // namespace platform::terminal::keys
