// libFuzzer target: Avatar's control codes over the interpreter on any
// bytes: the same picture however the chunks are cut, and plain ANSI
// without ^L, ^V or ^Y.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/support/dialect_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool has_codes = std::memchr(data, 0x0C, size) != nullptr || std::memchr(data, 0x16, size) != nullptr ||
                     std::memchr(data, 0x19, size) != nullptr;
    fuzz::dialect_run::run(ansi::dialect::AVATAR, data, size, has_codes);
    return 0;
}
