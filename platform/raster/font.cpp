#include "platform/raster/font.h"

namespace platform::raster::font {

#include "font_tables.inc"

}  // namespace platform::raster::font
