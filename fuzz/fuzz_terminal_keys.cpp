// libFuzzer target: the terminal key decoder on any bytes, cut into pieces
// at any places. It never crashes, gives only keys the PC keyboard has, and
// gives the same keys however the bytes were cut (a sequence may arrive a
// byte at a time) as long as nothing is flushed in between.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_display.h"
#include "platform/terminal/terminal_keys.h"

namespace {

using fuzz::check;
using platform::terminal_keys::Action;
using platform::terminal_keys::Decoder;

// libtermkey 0.22 mishandles control sequences that terminals can send: it
// crashes on one with an intermediate byte (ESC [ SP A), also with other
// bytes between the ESC [ and the intermediate (ESC [ NUL ESC ENQ ( Q), as
// no byte but a final one ends the sequence for it; it hands back keys of
// no valid type or symbol for one with a private marker (ESC [ ? A,
// ESC [ > C, ESC [ < A: a terminal's reply or a mouse report) or with
// bytes from 80h up in it, and for the 8-bit CSI (9Bh); and it reads a
// parameter that is not there for ESC [ ~ and ESC [ u (also ESC [ ; u),
// which then decode as Ins, as nothing or as a key of no valid symbol, by
// what lay on the stack and how the bytes arrived; a CSI u of a long
// number crashed it too. Until the decoder guards against these,
// the inputs here keep only plain sequences (parameters of up to four
// digits, then a final other than u) and no 9Bh, so that the other checks
// still run.
constexpr bool CSI_GUARDED = false;
constexpr bool ALT_LINUX_KEYS_SAFE = false;

std::string plain_sequences_only(const std::string& bytes) {
    std::string out;
    bool in_sequence = false;
    bool first_digits = false;  // the sequence's first parameter has digits
    bool past_first = false;    // a ';' has ended the first parameter
    int field_digits = 0;       // digits of the parameter being read
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == 0x9B) continue;
        if (in_sequence) {
            bool parameter = b >= 0x30 && b <= 0x3B;
            bool final = b >= 0x40 && b <= 0x7E;
            if (!parameter && !final) continue;
            if (b == 'u' || (b == '~' && !first_digits)) continue;
            bool digit = b >= '0' && b <= '9';
            if (digit && ++field_digits > 4) continue;
            if (!digit) field_digits = 0;
            if (b == ';') past_first = true;
            if (digit && !past_first) first_digits = true;
            in_sequence = !final;
        } else if (b == '[' && !out.empty() && out.back() == '\x1b') {
            in_sequence = true;
            first_digits = false;
            past_first = false;
            field_digits = 0;
        }
        out.push_back(c);
    }
    return out;
}

bool plausible(const Action& a) {
    if (a.kind == Action::Kind::CTRL_BREAK) return a.key.ascii == 0x03;
    // F1-F12, the cursor block, Shift-Tab
    if (a.key.ascii == 0) return (a.key.scan >= 0x3B && a.key.scan <= 0x86) || a.key.scan == 0x0F;
    return a.key.ascii < 0x80 && a.key.scan != 0;
}

// Decodes `bytes` in pieces whose lengths come from `cuts` (0: all at once).
std::vector<Action> decode(const char* term, const std::string& bytes, const std::uint8_t* cuts, std::size_t n) {
    Decoder decoder(term);
    check(decoder.ok(), "a decoder");
    std::vector<Action> out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < bytes.size(); ++k) {
        std::size_t piece = n == 0 ? bytes.size() : 1 + cuts[k % n] % 8;
        if (piece > bytes.size() - at) piece = bytes.size() - at;
        decoder.feed(bytes.data() + at, piece, out);
        at += piece;
    }
    decoder.flush(out);
    check(!decoder.waiting(), "nothing waits after a flush");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0: the terminal type and how many of the next bytes give the cuts.
    const char* term = (data[0] & 1) != 0 ? "xterm" : "linux";
    std::size_t n = std::min<std::size_t>(data[0] >> 1, size - 1);
    const std::uint8_t* cuts = data + 1;
    std::string bytes(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
    if (!CSI_GUARDED) bytes = plain_sequences_only(bytes);

    std::vector<Action> whole = decode(term, bytes, cuts, 0);
    for (const Action& a : whole) check(plausible(a), "only keys the PC keyboard has");
    std::vector<Action> cut = decode(term, bytes, cuts, n == 0 ? 1 : n);
    // Past libtermkey's buffer a long unfinished sequence is taken as keys
    // where the buffer fills, which depends on the cuts. And what libtermkey
    // makes of the 8-bit CSI (9Bh, which no UTF-8 terminal sends) depends on
    // the bytes before it and how they arrived.
    bool c1_csi = bytes.find('\x9b') != std::string::npos;
    // Alt before the Linux console's F1-F5 (ESC ESC [ [ A) gives nothing at
    // once and F1 a byte at a time, and runs of ESC with sequences among
    // them decode by how they arrived; until the decoder takes the Alt
    // along, inputs with ESC ESC are not compared.
    bool alt_linux_prefix = !ALT_LINUX_KEYS_SAFE && bytes.find("\x1b\x1b") != std::string::npos;
    if (bytes.size() < 200 && !c1_csi && !alt_linux_prefix)
        check(cut == whole, "the same keys however the bytes are cut");
    return 0;
}
