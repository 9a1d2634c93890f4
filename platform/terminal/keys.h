// The terminal display's key decoder: the byte sequences terminals send for
// keys, turned into the keys of the emulated PC keyboard. No I/O: the display
// feeds it what it reads from the terminal.
//
// The decoder parses every control sequence whole (CSI with its parameters,
// intermediates and final; SS3; the Linux console's ESC [ [ X; X10 mouse
// reports; 8-bit CSI and SS3 taken as their 7-bit forms) and knows the few
// forms terminals send for the keys used here, in one table each: a CSI of
// at most two short numeric parameters (the key, then a modifier) with a
// cursor, editing or function key final, an SS3 with a key's final, and the
// ASCII bytes. Anything else is dropped whole. An Esc before a sequence is
// an Alt prefix, decided by the bytes alone, however they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/keys.h"

namespace platform::terminal::keys {

struct Action {
    enum class Kind { KEY, CTRL_BREAK };
    Kind kind = Kind::KEY;
    pc::keys::BiosKey key;
    bool operator==(const Action& other) const {
        return kind == other.kind && key.ascii == other.key.ascii && key.scan == other.key.scan;
    }
};

// The host key a complete sequence stands for, before the PC's key table
// (NONE: a form of no key). `parameters` are the CSI's digits and ';'.
pc::keys::HostPress press_for_byte(unsigned char byte);
pc::keys::HostPress press_for_csi(const char* parameters, std::size_t length, unsigned char final_byte);
pc::keys::HostPress press_for_ss3(unsigned char final_byte);

class Decoder {
public:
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
    void emit(const pc::keys::HostPress& press, std::vector<Action>& out);
    void emit_escape(std::vector<Action>& out);
    void parse(unsigned char byte, std::vector<Action>& out);
    void ground(unsigned char byte, std::vector<Action>& out);
    void begin(State state, bool alt);
    void end_csi(unsigned char final_byte, std::vector<Action>& out);

    State state_ = State::GROUND;
    bool alt_ = false;  // the sequence came after an Esc: Alt and a key, which no PC key is
    bool bad_ = false;  // a byte no key sequence has, or too many: dropped at its end
    static constexpr std::size_t PARAMETER_BYTES = 8;
    char parameters_[PARAMETER_BYTES] = {};
    std::size_t parameter_length_ = 0;
    int mouse_bytes_ = 0;         // bytes of a mouse report still due
    int utf8_continuations_ = 0;  // bytes still due of a UTF-8 character (9Bh among them is no CSI)
};

}  // namespace platform::terminal::keys
