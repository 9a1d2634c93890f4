#include "platform/png/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

#include "platform/pc/palette.h"

namespace platform::png_writer {

namespace {

// Measured on rasterised art (bench/bench_png_libraries.cpp): without row
// filters, which only scramble the runs of a palette image, zlib's fastest
// level writes a 204-row picture about three times as fast as the default
// settings, for files a third larger than level 6's.
constexpr int COMPRESSION_LEVEL = 1;

struct Failure {
    char message[200] = {};
};

void on_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

void on_warning(png_structp, png_const_charp) {}

// Expands one row of indices, `scale` times wider, into two pixels a byte.
void pack_row(const std::uint8_t* indices, int width, int scale, std::uint8_t* packed) {
    int out_width = width * scale;
    for (int x = 0; x < out_width; x += 2) {
        auto high = static_cast<std::uint8_t>(indices[x / scale] & 0x0F);
        auto low = static_cast<std::uint8_t>(x + 1 < out_width ? indices[(x + 1) / scale] & 0x0F : 0);
        packed[x / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
}

// The libpng calls, apart so that its error jump crosses no C++ object.
bool encode(std::FILE* file, const std::uint8_t* pixels, int width, int height, int stride, int scale,
            std::uint8_t* packed, Failure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width * scale), static_cast<png_uint_32>(height * scale), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[palette::COLOURS];
    for (int i = 0; i < palette::COLOURS; ++i)
        colours[i] = {palette::VGA[i].red, palette::VGA[i].green, palette::VGA[i].blue};
    png_set_PLTE(png, info, colours, palette::COLOURS);
    png_set_compression_level(png, COMPRESSION_LEVEL);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        pack_row(pixels + static_cast<std::ptrdiff_t>(y) * stride, width, scale, packed);
        for (int copy = 0; copy < scale; ++copy) png_write_row(png, packed);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(std::FILE* file, const std::uint8_t* pixels, int width, int height, int stride, int scale,
               std::string& error) {
    if (width <= 0 || height <= 0 || scale < 1 || scale > MAX_SCALE) {
        error = "nothing to write";
        return false;
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(width * scale + 1) / 2);
    Failure failure;
    if (!encode(file, pixels, width, height, stride, scale, packed.data(), failure)) {
        error = failure.message[0] != '\0' ? failure.message : "out of memory";
        return false;
    }
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        error = "write error";
        return false;
    }
    return true;
}

}  // namespace platform::png_writer
