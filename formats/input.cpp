#include "formats/input.h"

#include <cstring>

namespace formats::input {

InputState state;

void reset() { state = InputState{}; }

namespace {

// Refills the buffer at the current position; false when nothing is left.
bool refill() {
    if (state.failed || state.position >= state.source.length || state.source.read == nullptr) return false;
    std::uint32_t want = state.source.length - state.position;
    if (want > BUFFER_BYTES) want = BUFFER_BYTES;
    std::uint32_t got = state.source.read(state.position, state.buffer, want);
    if (got > want) got = want;
    state.buffer_offset = state.position;
    state.valid = got;
    if (got < want) state.failed = true;  // the file ended early or failed: it ends there
    return got != 0;
}

std::uint32_t buffered() {
    std::uint32_t end = state.buffer_offset + state.valid;
    if (state.position < state.buffer_offset || state.position >= end) return 0;
    return end - state.position;
}

}  // namespace

void open(const Source& source) {
    reset();
    state.source = source;
}

void seek(std::uint32_t position) { state.position = position < state.source.length ? position : state.source.length; }

bool byte(std::uint8_t& out) {
    if (buffered() == 0 && !refill()) return false;
    out = state.buffer[state.position - state.buffer_offset];
    ++state.position;
    return true;
}

std::uint32_t bytes(std::uint8_t* out, std::uint32_t n) {
    std::uint32_t done = 0;
    while (done < n) {
        std::uint32_t have = buffered();
        if (have == 0) {
            if (!refill()) break;
            have = buffered();
        }
        std::uint32_t take = n - done < have ? n - done : have;
        std::memcpy(out + done, state.buffer + (state.position - state.buffer_offset), take);
        state.position += take;
        done += take;
    }
    return done;
}

std::uint32_t skip(std::uint32_t n) {
    std::uint32_t left = remaining();
    std::uint32_t take = n < left ? n : left;
    state.position += take;
    return take;
}

std::uint32_t position() { return state.position; }

std::uint32_t remaining() {
    if (state.failed && buffered() == 0) return 0;
    return state.position < state.source.length ? state.source.length - state.position : 0;
}

bool word_le(std::uint16_t& out) {
    std::uint8_t b[2];
    if (bytes(b, 2) != 2) return false;
    out = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool long_be(std::uint32_t& out) {
    std::uint8_t b[4];
    if (bytes(b, 4) != 4) return false;
    out = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    return true;
}

}  // namespace formats::input
