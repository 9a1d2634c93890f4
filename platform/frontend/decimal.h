// Numbers in the bytes a front end writes (control sequence parameters,
// image keys, sizes in a message): decimal digits, no sign, no padding.
#pragma once

#include <cstdint>
#include <string>

namespace platform::frontend::decimal {

inline void append(std::string& out, std::uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out += digits[--n];
}

}  // namespace platform::frontend::decimal
