// The fonts a picture's SAUCE record can name (TInfoS), as the glyph tables
// the program carries: the VGA BIOS's own three sizes and the Amiga's font.
// The loader hands the one a picture names to the video BIOS, as DOS viewers
// loaded a font file.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/sauce.h"

namespace services::fonts {

struct Font {
    const std::uint8_t* glyphs = nullptr;  // 256 glyphs, `height` bytes each
    int height = 16;
    std::string_view used;  // what is shown, for the README's table and the tests
};

// The font to load for the SAUCE font name `name`, or nullptr when the
// text mode's own 8x16 font is the one: "IBM VGA", a name of no font we
// carry, or none. A code page after an IBM name ("IBM EGA 850") is shown
// in code page 437 at that size.
const Font* for_sauce_name(std::string_view name);

// A character or BinaryText picture's SAUCE record names its font: loaded
// through the video BIOS (256 glyphs), when it is one we carry other than
// the mode's own. True when one was loaded.
bool load_for_sauce(const platform::dos::sauce::Record& record);

}  // namespace services::fonts
