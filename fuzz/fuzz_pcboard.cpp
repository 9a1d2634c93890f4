// libFuzzer target: PCBoard's @-codes over the interpreter on any bytes:
// the same picture however the chunks are cut, and plain ANSI without an @.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/support/dialect_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool has_codes = std::memchr(data, '@', size) != nullptr;
    fuzz::dialect_run::run(ansi::dialect::PCBOARD, data, size, has_codes);
    return 0;
}
