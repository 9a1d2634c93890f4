#include "platform/pc/rom_fonts.h"

namespace platform::pc::rom_fonts {

#include "rom_fonts.inc"

}  // namespace platform::pc::rom_fonts
