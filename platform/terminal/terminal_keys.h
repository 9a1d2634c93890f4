// The terminal display's key decoder: the byte sequences terminals send for
// keys, decoded by libtermkey, turned into the keys of the emulated PC
// keyboard. No I/O: the display feeds it what it reads from the terminal.
//
// libtermkey 0.22 (and the copy inside libtickit 0.4) reads past its tables
// on a control sequence with an intermediate byte (ESC [ SP A, CSI # R), which
// a paste or a terminal's reply can hold, and leaves keys half set on some
// with a private marker (CSI < B): such sequences are dropped here, whole,
// before the library sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/keys.h"

struct TermKey;

namespace platform::terminal_keys {

struct Action {
    enum class Kind { KEY, CTRL_BREAK };
    Kind kind = Kind::KEY;
    keys::BiosKey key;
    bool operator==(const Action& other) const {
        return kind == other.kind && key.ascii == other.key.ascii && key.scan == other.key.scan;
    }
};

class Decoder {
public:
    // `term` names the terminal type for its terminfo key strings (null or
    // unknown: the common ECMA-48 and VT forms only).
    explicit Decoder(const char* term);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool ok() const { return tk_ != nullptr; }

    // Decodes `bytes`, appending the keys completed so far to `out`.
    void feed(const char* bytes, std::size_t length, std::vector<Action>& out);

    // A sequence has begun but not ended (a lone Esc looks like this): if no
    // more bytes come within wait_ms(), call flush() to take it as it is.
    bool waiting() const { return waiting_ || guard_length_ > 0; }
    int wait_ms() const;
    void flush(std::vector<Action>& out);

private:
    void drain(std::vector<Action>& out, bool force);
    void push(const char* bytes, std::size_t length, std::vector<Action>& out);
    // Appends to `clean` what may go on to the library; holds back the
    // start of a control sequence until its final byte shows what it is.
    void guard(unsigned char byte, char* clean, std::size_t& clean_length);
    void release_held(char* clean, std::size_t& clean_length);

    TermKey* tk_ = nullptr;
    bool waiting_ = false;
    bool after_linux_prefix_ = false;  // ESC [ [ seen: the Linux console's F1-F5 follow

    // The sequence held back: an Esc, or a control sequence (ESC [ or CSI)
    // up to its final byte, which the library takes to be 40h-7Fh.
    static constexpr std::size_t GUARD_BYTES = 64;
    enum class GuardState { GROUND, ESCAPE, SEQUENCE };
    GuardState guard_state_ = GuardState::GROUND;
    char held_[GUARD_BYTES] = {};
    std::size_t guard_length_ = 0;
    std::size_t parameters_at_ = 0;  // where the sequence's parameter bytes begin
    bool held_bad_ = false;          // an intermediate byte, or too long: dropped at its end
    int utf8_continuations_ = 0;     // bytes still due of a UTF-8 character (9Bh among them is no CSI)
};

}  // namespace platform::terminal_keys
