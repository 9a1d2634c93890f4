// The terminal display's key decoder: the byte sequences terminals send for
// keys, turned into the keys of the emulated PC keyboard. No I/O: the display
// feeds it what it reads from the terminal.
//
// The decoder parses every control sequence itself, whole (CSI with its
// parameters, intermediates and final; SS3; the Linux console's ESC [ [ X;
// 8-bit CSI and SS3 taken as their 7-bit forms), and hands libtermkey only
// complete sequences of the few forms terminals send for the keys used here:
// a CSI of at most two short numeric parameters with a cursor, editing or
// function key final, or an SS3 with a key's final. Anything else is dropped
// whole. libtermkey 0.22 crashes, reads freed memory or hands back keys of
// no valid type on other forms (ESC [ SP A, ESC [ <long number> u, ...), and
// decodes an Alt prefix or a run of Esc differently as the bytes arrive:
// here an Esc before a sequence is an Alt prefix, decided by the bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/keys.h"

struct TermKey;

namespace platform::terminal::keys {

struct Action {
    enum class Kind { KEY, CTRL_BREAK };
    Kind kind = Kind::KEY;
    pc::keys::BiosKey key;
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
    bool waiting() const { return state_ != State::GROUND; }
    int wait_ms() const;
    void flush(std::vector<Action>& out);

private:
    // Where the parser stands: an Esc (ESCAPE), Esc Esc (ALT_ESCAPE), inside
    // a CSI, an SS3, the Linux console's ESC [ [, or an X10 mouse report.
    enum class State { GROUND, ESCAPE, ALT_ESCAPE, CSI, SS3, LINUX, MOUSE };
    void drain(std::vector<Action>& out);
    // Hands the library what has been let through so far, and takes its keys.
    void pass_clean(std::vector<Action>& out);
    void emit(const Action& action, std::vector<Action>& out);
    void emit_escape(std::vector<Action>& out);
    void let_through(const char* bytes, std::size_t length, std::vector<Action>& out);
    void parse(unsigned char byte, std::vector<Action>& out);
    void ground(unsigned char byte, std::vector<Action>& out);
    void begin(State state, bool alt);
    void end_csi(unsigned char final_byte, std::vector<Action>& out);
    bool key_csi(unsigned char final_byte) const;

    TermKey* tk_ = nullptr;

    State state_ = State::GROUND;
    bool alt_ = false;  // the sequence came after an Esc: Alt and a key, which no PC key is
    bool bad_ = false;  // a byte no key sequence has, or too many: dropped at its end
    static constexpr std::size_t PARAMETER_BYTES = 8;
    char parameters_[PARAMETER_BYTES] = {};
    std::size_t parameter_length_ = 0;
    int mouse_bytes_ = 0;         // bytes of a mouse report still due
    int utf8_continuations_ = 0;  // bytes still due of a UTF-8 character (9Bh among them is no CSI)

    // Bytes let through to the library, handed on in batches that fit its
    // buffer (256 bytes).
    static constexpr std::size_t CLEAN_BYTES = 128;
    char clean_[CLEAN_BYTES] = {};
    std::size_t clean_length_ = 0;
};

}  // namespace platform::terminal::keys
