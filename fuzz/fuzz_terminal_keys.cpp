// libFuzzer target: the terminal key decoder on any bytes, cut into pieces
// at any places. It never crashes, gives only keys the PC keyboard has, and
// gives the same keys however the bytes were cut (a sequence may arrive a
// byte at a time) as long as nothing is flushed in between; after a flush
// it reads the next key as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_display.h"
#include "platform/terminal/keys.h"

namespace {

using fuzz::check;
using platform::terminal::keys::Action;
using platform::terminal::keys::Decoder;

bool plausible(const Action& a) {
    if (a.kind == Action::Kind::CTRL_BREAK) return a.key.ascii == 0x03;
    // F1-F12, the cursor block, Shift-Tab
    if (a.key.ascii == 0) return (a.key.scan >= 0x3B && a.key.scan <= 0x86) || a.key.scan == 0x0F;
    return a.key.ascii < 0x80 && a.key.scan != 0;
}

// Decodes `bytes` in pieces whose lengths come from `cuts` (0: all at once).
std::vector<Action> decode(const std::string& bytes, const std::uint8_t* cuts, std::size_t n) {
    Decoder decoder;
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
    // Whatever came before, a flushed decoder reads the next key as it is.
    std::vector<Action> next;
    decoder.feed("\x1b[A", 3, next);
    check(next.size() == 1 && next[0].key.scan == 0x48 && next[0].key.ascii == 0, "Up after a flush");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0, above its low bit (which once chose a terminal type): how many
    // of the next bytes give the cuts.
    std::size_t n = std::min<std::size_t>(data[0] >> 1, size - 1);
    const std::uint8_t* cuts = data + 1;
    std::string bytes(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);

    std::vector<Action> whole = decode(bytes, cuts, 0);
    for (const Action& a : whole) check(plausible(a), "only keys the PC keyboard has");
    std::vector<Action> cut = decode(bytes, cuts, n == 0 ? 1 : n);
    check(cut == whole, "the same keys however the bytes are cut");
    return 0;
}
