// PNG files of the rasteriser's pixels: 4-bit palette images of the 16
// colours a screen shows, the smallest form of a text screen. The only place that links
// the PNG library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/pc/palette.h"

namespace platform::png {

constexpr int MAX_SCALE = 8;

struct Encoder;

// One PNG: begin, rows top to bottom (height in all), finish. An image of
// up to 16 MiB of rows is compressed whole with libdeflate at the end; a
// larger one is written as its rows come, so that a tall picture is never
// held whole. Any failure is
// final; `error()` says it in one line and the caller removes the file.
class PngWriter {
public:
    PngWriter() = default;
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // `width` x `height` palette indices (0-15), each pixel drawn as a
    // `scale` x `scale` square (1 to MAX_SCALE); index n is `colours[n]`.
    bool begin(std::FILE* file, int width, int height, int scale,
               const pc::palette::Colours& colours = pc::palette::DEFAULT_COLOURS);
    // `count` rows of `width` indices, `stride` bytes apart.
    bool write_rows(const std::uint8_t* pixels, int count, int stride);
    // Ends the image and flushes the file.
    bool finish();

    const std::string& error() const { return error_; }
    // The errno of the file write that failed (ENOSPC for a full disk); 0
    // when the failure was not the file's.
    int write_errno() const { return write_errno_; }

private:
    Encoder* encoder_ = nullptr;
    std::string error_;
    int write_errno_ = 0;
};

// The whole image at once: `height` rows of `width` palette indices
// (`stride` bytes a row) written to `file`, each pixel `scale` x `scale`.
// False, with a one-line `error`, when the file cannot be written; the
// caller then removes what was written.
bool write_png(std::FILE* file, const std::uint8_t* pixels, int width, int height, int stride, int scale,
               std::string& error, const pc::palette::Colours& colours = pc::palette::DEFAULT_COLOURS);

}  // namespace platform::png
