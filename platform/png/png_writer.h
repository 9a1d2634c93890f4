// PNG files of the rasteriser's pixels: 4-bit palette images of the 16 VGA
// colours, the smallest form of a text screen. The only place that links
// the PNG library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::png_writer {

constexpr int MAX_SCALE = 8;

// Writes `height` rows of `width` palette indices (0-15, `stride` bytes a
// row) to `file`, each pixel as a `scale` x `scale` square (1 to MAX_SCALE).
// False, with a one-line `error`, when the file cannot be written; the
// caller then removes what was written.
bool write_png(std::FILE* file, const std::uint8_t* pixels, int width, int height, int stride, int scale,
               std::string& error);

}  // namespace platform::png_writer
