// Fixed-capacity text: a length and N bytes, never on the heap.
// Storing a longer value keeps its first N bytes. The bytes are kept
// NUL-terminated as well so that host calls can take them directly; an
// embedded zero byte is still part of the text and counts in `length`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

template <std::size_t N>
struct Bounded {
    static constexpr std::size_t CAPACITY = N;

    std::size_t length = 0;
    char bytes[N + 1] = {};

    Bounded() = default;
    Bounded(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose

    void clear() {
        length = 0;
        bytes[0] = '\0';
    }
    void assign(std::string_view text) {
        length = text.size() < N ? text.size() : N;
        if (length != 0) std::memmove(bytes, text.data(), length);
        bytes[length] = '\0';
    }
    // Appends one byte; returns false (and drops it) when the text is full.
    bool push(char c) {
        if (length >= N) return false;
        bytes[length++] = c;
        bytes[length] = '\0';
        return true;
    }
    void append(std::string_view text) {
        for (char c : text)
            if (!push(c)) break;
    }
    bool full() const { return length >= N; }
    bool empty() const { return length == 0; }
    std::size_t size() const { return length; }
    const char* c_str() const { return bytes; }
    std::string_view view() const { return {bytes, length}; }
    operator std::string_view() const { return view(); }  // NOLINT: implicit on purpose
    char operator[](std::size_t i) const { return bytes[i]; }
    bool operator==(std::string_view other) const { return view() == other; }
};
