#include "platform/terminal/terminal_keys.h"

#include <termkey.h>

#include <cstring>

namespace platform::terminal_keys {

namespace {

// How long the bytes of one key sequence may take to arrive: past it, an
// Esc that nothing followed is the Esc key.
constexpr int SEQUENCE_WAIT_MS = 40;

keys::HostKey host_key_for_sym(TermKeySym sym) {
    using keys::HostKey;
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
    keys::HostPress press;
    press.ctrl = (in.modifiers & TERMKEY_KEYMOD_CTRL) != 0;
    press.alt = (in.modifiers & TERMKEY_KEYMOD_ALT) != 0;
    press.shift = (in.modifiers & TERMKEY_KEYMOD_SHIFT) != 0;
    switch (in.type) {
    case TERMKEY_TYPE_UNICODE: {
        long cp = in.code.codepoint;
        if (cp < 0x20 || cp > 0x7E) return false;
        press.key = keys::HostKey::CHARACTER;
        press.character = static_cast<char>(cp);
        // LF, CR and BS reach libtermkey as Ctrl-J, Ctrl-M and Ctrl-H.
        if (press.ctrl && !press.alt && (cp == 'j' || cp == 'm' || cp == 'J' || cp == 'M'))
            press = {keys::HostKey::ENTER};
        if (press.ctrl && !press.alt && (cp == 'h' || cp == 'H')) press = {keys::HostKey::BACKSPACE};
        break;
    }
    case TERMKEY_TYPE_KEYSYM: press.key = host_key_for_sym(in.code.sym); break;
    case TERMKEY_TYPE_FUNCTION:
        press.key = keys::HostKey::FUNCTION;
        press.function = in.code.number;
        break;
    default: return false;
    }
    switch (keys::translate(press, out.key)) {
    case keys::KeyAction::KEY: return true;
    case keys::KeyAction::CTRL_BREAK: out.kind = Action::Kind::CTRL_BREAK; return true;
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

void Decoder::drain(std::vector<Action>& out, bool force) {
    for (;;) {
        // libtermkey leaves a key's type unset for some sequences it
        // reports as keys: start from a blank key, and skip one whose type
        // is none of the library's.
        TermKeyKey key;
        std::memset(&key, 0, sizeof key);
        TermKeyResult result = force ? termkey_getkey_force(tk_, &key) : termkey_getkey(tk_, &key);
        waiting_ = result == TERMKEY_RES_AGAIN;
        if (result != TERMKEY_RES_KEY) return;
        int type = 0;
        std::memcpy(&type, &key.type, sizeof type);
        if (type < TERMKEY_TYPE_UNKNOWN_CSI || type > TERMKEY_TYPE_OSC) continue;
        if (key.type == TERMKEY_TYPE_UNKNOWN_CSI) {
            long args[4];
            std::size_t count = 4;
            unsigned long command = 0;
            after_linux_prefix_ =
                termkey_interpret_csi(tk_, &key, args, &count, &command) == TERMKEY_RES_KEY && command == '[';
            continue;
        }
        if (after_linux_prefix_) {
            after_linux_prefix_ = false;
            if (key.type == TERMKEY_TYPE_UNICODE && key.modifiers == 0 && key.code.codepoint >= 'A' &&
                key.code.codepoint <= 'E') {
                out.push_back({Action::Kind::KEY, keys::function_key(static_cast<int>(key.code.codepoint - 'A' + 1))});
                continue;
            }
        }
        Action action;
        if (translate(key, action)) out.push_back(action);
    }
}

void Decoder::push(const char* bytes, std::size_t length, std::vector<Action>& out) {
    // libtermkey takes what fits in its buffer and reports a full one as -1.
    auto take = [&] {
        std::size_t taken = termkey_push_bytes(tk_, bytes, length);
        return taken == static_cast<std::size_t>(-1) ? 0 : taken;
    };
    while (length > 0) {
        std::size_t taken = take();
        if (taken == 0) {
            // The buffer is full of an unfinished sequence: take it as keys.
            drain(out, true);
            taken = take();
            if (taken == 0) return;
        }
        bytes += taken;
        length -= taken;
        drain(out, false);
    }
}

void Decoder::release_held(char* clean, std::size_t& clean_length) {
    if (!held_bad_) {
        for (std::size_t i = 0; i < guard_length_; ++i) clean[clean_length++] = held_[i];
    }
    guard_length_ = 0;
    held_bad_ = false;
    guard_state_ = GuardState::GROUND;
}

void Decoder::guard(unsigned char byte, char* clean, std::size_t& clean_length) {
    constexpr unsigned char ESC = 0x1B, CSI = 0x9B;
    switch (guard_state_) {
    case GuardState::ESCAPE:
        // ESC [, or an Alt prefix on an 8-bit CSI: one sequence either way.
        if (byte == '[' || byte == CSI) {
            held_[guard_length_++] = static_cast<char>(byte);
            guard_state_ = GuardState::SEQUENCE;
            parameters_at_ = guard_length_;
            return;
        }
        // Esc before anything else (Alt and a key, Esc Esc, ESC O...): the
        // Esc goes on, and the byte is looked at afresh.
        release_held(clean, clean_length);
        break;
    case GuardState::SEQUENCE:
        if (byte == ESC) {
            // An Esc cuts the sequence short, as in a terminal's own parser;
            // what came of it is dropped, and a new one begins.
            held_bad_ = true;
            release_held(clean, clean_length);
            break;
        }
        if (guard_length_ < GUARD_BYTES)
            held_[guard_length_++] = static_cast<char>(byte);
        else
            held_bad_ = true;
        if (byte >= 0x20 && byte <= 0x2F) held_bad_ = true;
        // A private marker < = > first: mouse reports and replies, which the
        // library reads into keys it leaves half set. No key is one.
        if ((byte == '<' || byte == '=' || byte == '>') && guard_length_ == parameters_at_ + 1) held_bad_ = true;
        if (byte >= 0x40 && byte <= 0x7F) release_held(clean, clean_length);
        return;
    case GuardState::GROUND: break;
    }
    bool continuation = byte >= 0x80 && byte <= 0xBF && utf8_continuations_ > 0;
    if (continuation) {
        --utf8_continuations_;
        clean[clean_length++] = static_cast<char>(byte);
        return;
    }
    // The lengths libtermkey gives lead bytes, the old 5- and 6-byte forms too.
    utf8_continuations_ = byte >= 0xFC   ? 5
                          : byte >= 0xF8 ? 4
                          : byte >= 0xF0 ? 3
                          : byte >= 0xE0 ? 2
                          : byte >= 0xC0 ? 1
                                         : 0;
    if (byte == ESC || byte == CSI) {
        held_[0] = static_cast<char>(byte);
        guard_length_ = 1;
        held_bad_ = false;
        guard_state_ = byte == ESC ? GuardState::ESCAPE : GuardState::SEQUENCE;
        parameters_at_ = guard_length_;
        return;
    }
    clean[clean_length++] = static_cast<char>(byte);
}

void Decoder::feed(const char* bytes, std::size_t length, std::vector<Action>& out) {
    if (tk_ == nullptr) return;
    char clean[256 + GUARD_BYTES];
    std::size_t clean_length = 0;
    for (std::size_t i = 0; i < length; ++i) {
        guard(static_cast<unsigned char>(bytes[i]), clean, clean_length);
        if (clean_length >= 256) {
            push(clean, clean_length, out);
            clean_length = 0;
        }
    }
    push(clean, clean_length, out);
}

void Decoder::flush(std::vector<Action>& out) {
    if (tk_ == nullptr) return;
    char clean[GUARD_BYTES];
    std::size_t clean_length = 0;
    release_held(clean, clean_length);
    push(clean, clean_length, out);
    drain(out, true);
    waiting_ = false;
}

}  // namespace platform::terminal_keys
