#include "platform/png/png.h"

#include <dlfcn.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/pc/palette.h"

namespace platform::png {

namespace {

// Measured on rasterised art (bench/bench_png_libraries.cpp): without row
// filters, which only scramble the runs of a palette image, zlib's fastest
// level writes a 204-row picture about three times as fast as the default
// settings, for files a third larger than level 6's.
constexpr int COMPRESSION_LEVEL = 1;

// An image whose rows, as the IDAT stream lays them out, take no more than
// this is compressed whole with libdeflate (its level 1: 1.4 times as fast
// as zlib's on the stream of a 204-row picture, 3.6 ms against 5.2, and 8%
// smaller); a larger one goes through libpng a row at a time, so that a
// tall picture is never held whole.
constexpr std::size_t WHOLE_LIMIT = 16u << 20;
constexpr int DEFLATE_LEVEL = 1;

// libdeflate, loaded when the first image is compressed whole, so that a
// run that writes none never maps it (the archive services load their own).
struct Deflate {
    decltype(&libdeflate_alloc_compressor) alloc = nullptr;
    decltype(&libdeflate_zlib_compress) compress = nullptr;
    decltype(&libdeflate_zlib_compress_bound) bound = nullptr;
    decltype(&libdeflate_free_compressor) free = nullptr;
};

const Deflate* deflate() {
    static const Deflate LOADED = [] {
        Deflate d;
        void* library = dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return d;
        d.alloc = reinterpret_cast<decltype(d.alloc)>(dlsym(library, "libdeflate_alloc_compressor"));
        d.compress = reinterpret_cast<decltype(d.compress)>(dlsym(library, "libdeflate_zlib_compress"));
        d.bound = reinterpret_cast<decltype(d.bound)>(dlsym(library, "libdeflate_zlib_compress_bound"));
        d.free = reinterpret_cast<decltype(d.free)>(dlsym(library, "libdeflate_free_compressor"));
        if (d.alloc == nullptr || d.compress == nullptr || d.bound == nullptr || d.free == nullptr) d = Deflate{};
        return d;
    }();
    return LOADED.alloc != nullptr ? &LOADED : nullptr;
}

void on_error(png_structp png, png_const_charp message);
void on_warning(png_structp, png_const_charp) {}

}  // namespace

struct Encoder {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int scale = 1;
    int rows_left = 0;
    pc::palette::Colours colours = pc::palette::DEFAULT_COLOURS;
    std::vector<std::uint8_t> packed;  // one output row, two pixels a byte
    // Compressed whole: the rows as the IDAT stream lays them out (a filter
    // byte of 0, then the packed row), kept until the end.
    bool whole = false;
    int height = 0;  // rows before scaling
    std::vector<std::uint8_t> stream;
    char message[200] = {};
    int write_errno = 0;  // of the file write that failed
};

namespace {

void on_error(png_structp png, png_const_charp message) {
    auto* encoder = static_cast<Encoder*>(png_get_error_ptr(png));
    std::snprintf(encoder->message, sizeof encoder->message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

// The file's writes, so that the errno of one that fails is kept for the
// message (libpng's own says only "Write Error").
void write_data(png_structp png, png_bytep data, png_size_t length) {
    auto* encoder = static_cast<Encoder*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, encoder->file) != length) {
        encoder->write_errno = errno != 0 ? errno : EIO;
        png_error(png, "Write Error");
    }
}

void flush_data(png_structp png) {
    auto* encoder = static_cast<Encoder*>(png_get_io_ptr(png));
    if (std::fflush(encoder->file) != 0) {
        encoder->write_errno = errno != 0 ? errno : EIO;
        png_error(png, "Write Error");
    }
}

// Expands one row of indices, `scale` times wider, into two pixels a byte.
void pack_row(const std::uint8_t* indices, int width, int scale, std::uint8_t* packed) {
    if (scale == 1) {
        for (int x = 0; x + 1 < width; x += 2)
            *packed++ = static_cast<std::uint8_t>((indices[x] & 0x0F) << 4 | (indices[x + 1] & 0x0F));
        if (width % 2 != 0) *packed = static_cast<std::uint8_t>((indices[width - 1] & 0x0F) << 4);
        return;
    }
    int out_width = width * scale;
    for (int x = 0; x < out_width; x += 2) {
        auto high = static_cast<std::uint8_t>(indices[x / scale] & 0x0F);
        auto low = static_cast<std::uint8_t>(x + 1 < out_width ? indices[(x + 1) / scale] & 0x0F : 0);
        packed[x / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
}

// The libpng calls stand apart, so that its error jump crosses no C++
// object: each returns false after a libpng error.
bool start(Encoder& e, int height) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_set_write_fn(e.png, &e, write_data, flush_data);
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(e.width * e.scale), static_cast<png_uint_32>(height * e.scale),
                 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[pc::palette::COLOURS];
    for (int i = 0; i < pc::palette::COLOURS; ++i)
        colours[i] = {e.colours[i].red, e.colours[i].green, e.colours[i].blue};
    png_set_PLTE(e.png, e.info, colours, pc::palette::COLOURS);
    png_set_compression_level(e.png, COMPRESSION_LEVEL);
    png_set_compression_strategy(e.png, Z_DEFAULT_STRATEGY);
    png_set_filter(e.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(e.png, e.info);
    return true;
}

bool rows(Encoder& e, const std::uint8_t* pixels, int count, int stride) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    for (int y = 0; y < count; ++y) {
        pack_row(pixels + static_cast<std::ptrdiff_t>(y) * stride, e.width, e.scale, e.packed.data());
        for (int copy = 0; copy < e.scale; ++copy) png_write_row(e.png, e.packed.data());
    }
    return true;
}

bool end(Encoder& e) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_write_end(e.png, nullptr);
    return true;
}

// ---- The image compressed whole, its chunks written here ----

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: its length, its type, its data, the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t length) {
    put_be32(out, static_cast<std::uint32_t>(length));
    std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (length > 0) out.insert(out.end(), data, data + length);
    uLong crc = crc32(0, out.data() + at, static_cast<uInt>(length + 4));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

bool put_file(Encoder& e, const std::uint8_t* data, std::size_t length) {
    if (std::fwrite(data, 1, length, e.file) == length) return true;
    e.write_errno = errno != 0 ? errno : EIO;
    std::snprintf(e.message, sizeof e.message, "Write Error");
    return false;
}

bool end_whole(Encoder& e) {
    const Deflate* d = deflate();
    libdeflate_compressor* compressor = d->alloc(DEFLATE_LEVEL);
    if (compressor == nullptr) {
        std::snprintf(e.message, sizeof e.message, "out of memory");
        return false;
    }
    std::vector<std::uint8_t> idat(d->bound(compressor, e.stream.size()));
    std::size_t length = d->compress(compressor, e.stream.data(), e.stream.size(), idat.data(), idat.size());
    d->free(compressor);
    if (length == 0) {
        std::snprintf(e.message, sizeof e.message, "cannot compress the image");
        return false;
    }
    static constexpr std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> head(SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    std::vector<std::uint8_t> header;
    put_be32(header, static_cast<std::uint32_t>(e.width * e.scale));
    put_be32(header, static_cast<std::uint32_t>(e.height * e.scale));
    // 4 bits a pixel, a palette, deflate, no filter, no interlace.
    static constexpr std::uint8_t FORMAT[] = {4, 3, 0, 0, 0};
    header.insert(header.end(), FORMAT, FORMAT + sizeof FORMAT);
    put_chunk(head, "IHDR", header.data(), header.size());
    std::uint8_t palette[pc::palette::COLOURS * 3];
    for (int i = 0; i < pc::palette::COLOURS; ++i) {
        palette[i * 3] = e.colours[i].red;
        palette[i * 3 + 1] = e.colours[i].green;
        palette[i * 3 + 2] = e.colours[i].blue;
    }
    put_chunk(head, "PLTE", palette, sizeof palette);
    std::vector<std::uint8_t> tail;
    put_chunk(tail, "IDAT", idat.data(), length);
    put_chunk(tail, "IEND", nullptr, 0);
    return put_file(e, head.data(), head.size()) && put_file(e, tail.data(), tail.size());
}

}  // namespace

PngWriter::~PngWriter() {
    if (encoder_ == nullptr) return;
    if (encoder_->png != nullptr) png_destroy_write_struct(&encoder_->png, &encoder_->info);
    delete encoder_;
}

bool PngWriter::begin(std::FILE* file, int width, int height, int scale, const pc::palette::Colours& colours) {
    if (encoder_ != nullptr || width <= 0 || height <= 0 || scale < 1 || scale > MAX_SCALE) {
        error_ = "nothing to write";
        return false;
    }
    encoder_ = new Encoder;
    Encoder& e = *encoder_;
    e.file = file;
    e.width = width;
    e.scale = scale;
    e.rows_left = height;
    e.colours = colours;
    e.packed.resize(static_cast<std::size_t>(width * scale + 1) / 2);
    e.height = height;
    std::size_t stream_bytes =
        (e.packed.size() + 1) * static_cast<std::size_t>(height) * static_cast<std::size_t>(scale);
    if (stream_bytes <= WHOLE_LIMIT && deflate() != nullptr) {
        e.whole = true;
        e.stream.reserve(stream_bytes);
        return true;
    }
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
    if (e.png != nullptr) e.info = png_create_info_struct(e.png);
    if (e.info == nullptr) {
        error_ = "out of memory";
        return false;
    }
    if (!start(e, height)) {
        error_ = e.message;
        write_errno_ = e.write_errno;
        return false;
    }
    return true;
}

bool PngWriter::write_rows(const std::uint8_t* pixels, int count, int stride) {
    if (encoder_ == nullptr || !error_.empty()) return false;
    if (count > encoder_->rows_left) {
        error_ = "more rows than the image has";
        return false;
    }
    encoder_->rows_left -= count;
    if (encoder_->whole) {
        Encoder& e = *encoder_;
        for (int y = 0; y < count; ++y) {
            pack_row(pixels + static_cast<std::ptrdiff_t>(y) * stride, e.width, e.scale, e.packed.data());
            for (int copy = 0; copy < e.scale; ++copy) {
                e.stream.push_back(0);  // no filter
                e.stream.insert(e.stream.end(), e.packed.begin(), e.packed.end());
            }
        }
        return true;
    }
    if (!rows(*encoder_, pixels, count, stride)) {
        error_ = encoder_->message;
        write_errno_ = encoder_->write_errno;
        return false;
    }
    return true;
}

bool PngWriter::finish() {
    if (encoder_ == nullptr || !error_.empty()) return false;
    if (encoder_->rows_left != 0) {
        error_ = "fewer rows than the image has";
        return false;
    }
    if (!(encoder_->whole ? end_whole(*encoder_) : end(*encoder_))) {
        error_ = encoder_->message;
        write_errno_ = encoder_->write_errno;
        return false;
    }
    if (std::fflush(encoder_->file) != 0 || std::ferror(encoder_->file) != 0) {
        write_errno_ = errno != 0 ? errno : EIO;
        error_ = std::strerror(write_errno_);
        return false;
    }
    return true;
}

bool write_png(std::FILE* file, const std::uint8_t* pixels, int width, int height, int stride, int scale,
               std::string& error, const pc::palette::Colours& colours) {
    PngWriter writer;
    bool ok = writer.begin(file, width, height, scale, colours) && writer.write_rows(pixels, height, stride) &&
              writer.finish();
    if (!ok) error = writer.error();
    return ok;
}

}  // namespace platform::png
