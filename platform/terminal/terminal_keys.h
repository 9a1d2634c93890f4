// The terminal display's key decoder: the byte sequences terminals send for
// keys, decoded by libtermkey, turned into the keys of the emulated PC
// keyboard. No I/O: the display feeds it what it reads from the terminal.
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
    bool waiting() const { return waiting_; }
    int wait_ms() const;
    void flush(std::vector<Action>& out);

private:
    void drain(std::vector<Action>& out, bool force);

    TermKey* tk_ = nullptr;
    bool waiting_ = false;
    bool after_linux_prefix_ = false;  // ESC [ [ seen: the Linux console's F1-F5 follow
};

}  // namespace platform::terminal_keys
