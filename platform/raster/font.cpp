#include "platform/raster/font.h"

namespace platform::font {

#include "font_tables.inc"

}  // namespace platform::font
