// Code page 437 as Unicode: the glyph each character byte shows on a VGA,
// the graphic glyphs of 01h-1Fh and 7Fh included, 00h as a blank.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::cp437 {

extern const char32_t TO_UNICODE[256];

// The glyph of byte `code` in UTF-8: writes 1 to 3 bytes to `out` and
// returns how many.
std::size_t to_utf8(std::uint8_t code, char out[4]);

}  // namespace platform::cp437
