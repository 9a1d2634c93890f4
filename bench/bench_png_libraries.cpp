// Which PNG library writes b800's pictures fastest and smallest: libpng with
// its zlib settings tuned for 4-bit palette images, against libspng, on the
// rasterised pixels of a 204-row picture (720 x 3,264) and of one screen.
// Each run reports the PNG's size in bytes. Run on demand:
//   build-bench/bench_png_libraries
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_picture.h"
#include "platform/pc/display.h"
#include "platform/pc/palette.h"
#include "platform/raster/raster.h"

namespace {

// Runs of shaded blocks in a few colours over dark backgrounds, some text.
struct Pixels {
    int width = 720;
    int height = 0;
    std::vector<std::uint8_t> indices;  // one palette index a pixel
    std::vector<std::uint8_t> packed;   // two pixels a byte, as PNG stores 4-bit rows
    explicit Pixels(int rows) {
        static const bench::Picture picture(bench::Colours::DARK_BACKGROUNDS, false);
        const std::uint8_t* memory = picture.memory;
        height = rows * 16;
        indices.resize(static_cast<std::size_t>(width * height));
        platform::raster::draw_rows(memory, 0, rows, 16, true, {}, {indices.data(), width, height, width});
        packed.resize(static_cast<std::size_t>(width / 2 * height));
        for (std::size_t i = 0; i < packed.size(); ++i)
            packed[i] = static_cast<std::uint8_t>(indices[i * 2] << 4 | indices[i * 2 + 1]);
    }
};

const Pixels& pixels(int rows) {
    static Pixels tall(204), screen(25);
    return rows == 204 ? tall : screen;
}

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

int g_mem_level = 8;
int g_window_bits = 15;

std::size_t encode_libpng(const Pixels& p, int level, int strategy, int filters) {
    std::vector<std::uint8_t> out;
    out.reserve(1 << 20);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = {platform::pc::palette::VGA[i].red, platform::pc::palette::VGA[i].green,
                      platform::pc::palette::VGA[i].blue};
    png_set_PLTE(png, info, colours, 16);
    png_set_compression_level(png, level);
    png_set_compression_strategy(png, strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_mem_level(png, g_mem_level);
    png_set_compression_window_bits(png, g_window_bits);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, p.packed.data() + static_cast<std::ptrdiff_t>(y) * (p.width / 2));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

std::size_t encode_spng(const Pixels& p, int level, int strategy, int filters) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, strategy);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, filters);
    spng_ihdr ihdr = {};
    ihdr.width = static_cast<std::uint32_t>(p.width);
    ihdr.height = static_cast<std::uint32_t>(p.height);
    ihdr.bit_depth = 4;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_set_ihdr(ctx, &ihdr);
    spng_plte plte = {};
    plte.n_entries = 16;
    for (int i = 0; i < 16; ++i) {
        plte.entries[i].red = platform::pc::palette::VGA[i].red;
        plte.entries[i].green = platform::pc::palette::VGA[i].green;
        plte.entries[i].blue = platform::pc::palette::VGA[i].blue;
    }
    spng_set_plte(ctx, &plte);
    int error = spng_encode_image(ctx, p.packed.data(), p.packed.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    void* buffer = error == 0 ? spng_get_png_buffer(ctx, &length, &error) : nullptr;
    std::free(buffer);
    spng_ctx_free(ctx);
    return error == 0 ? length : 0;
}

template <std::size_t (*encode)(const Pixels&, int, int, int)>
void run(benchmark::State& state, int level, int strategy, int filters) {
    const Pixels& p = pixels(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bytes = encode(p, level, strategy, filters));
    if (bytes == 0) state.SkipWithError("encoding failed");
    state.counters["png_bytes"] = static_cast<double>(bytes);
}

void libpng_defaults(benchmark::State& s) { run<encode_libpng>(s, 6, Z_FILTERED, PNG_ALL_FILTERS); }
void libpng_level6_nofilter(benchmark::State& s) { run<encode_libpng>(s, 6, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE); }
void libpng_level1_nofilter(benchmark::State& s) { run<encode_libpng>(s, 1, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE); }
void libpng_level9_nofilter(benchmark::State& s) { run<encode_libpng>(s, 9, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE); }
void libpng_rle_nofilter(benchmark::State& s) { run<encode_libpng>(s, 6, Z_RLE, PNG_FILTER_NONE); }
void libpng_level1_up(benchmark::State& s) { run<encode_libpng>(s, 1, Z_DEFAULT_STRATEGY, PNG_FILTER_UP); }
void libpng_level1_mem9(benchmark::State& s) {
    g_mem_level = 9;
    run<encode_libpng>(s, 1, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE);
    g_mem_level = 8;
}
void libpng_level1_window12(benchmark::State& s) {
    g_window_bits = 12;
    run<encode_libpng>(s, 1, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE);
    g_window_bits = 15;
}
void libpng_level2_nofilter(benchmark::State& s) { run<encode_libpng>(s, 2, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE); }
void libpng_level3_nofilter(benchmark::State& s) { run<encode_libpng>(s, 3, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE); }
void libpng_huffman_nofilter(benchmark::State& s) { run<encode_libpng>(s, 1, Z_HUFFMAN_ONLY, PNG_FILTER_NONE); }
void spng_defaults(benchmark::State& s) { run<encode_spng>(s, 6, Z_FILTERED, SPNG_FILTER_CHOICE_ALL); }
void spng_level6_nofilter(benchmark::State& s) { run<encode_spng>(s, 6, Z_DEFAULT_STRATEGY, SPNG_FILTER_CHOICE_NONE); }
void spng_level1_nofilter(benchmark::State& s) { run<encode_spng>(s, 1, Z_DEFAULT_STRATEGY, SPNG_FILTER_CHOICE_NONE); }
void spng_rle_nofilter(benchmark::State& s) { run<encode_spng>(s, 6, Z_RLE, SPNG_FILTER_CHOICE_NONE); }

}  // namespace

BENCHMARK(libpng_defaults)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_level6_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_level1_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_level9_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_rle_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_level1_up)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_level1_mem9)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_level1_window12)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_level2_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_level3_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng_huffman_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(spng_defaults)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(spng_level6_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(spng_level1_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(spng_rle_nofilter)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
// The IDAT stream alone, the part of the work the compressor does: the
// rows as PNG lays them out without filters (a zero byte, then the packed
// pixels), through zlib's compress2 and through libdeflate, each at the
// level named, into one zlib stream. The bytes of the stream are reported.
std::vector<std::uint8_t> filtered_rows(const Pixels& p) {
    std::vector<std::uint8_t> rows;
    std::size_t row_bytes = static_cast<std::size_t>(p.width / 2);
    rows.reserve((row_bytes + 1) * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
        rows.push_back(0);
        const std::uint8_t* row =
            p.packed.data() + static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(row_bytes);
        rows.insert(rows.end(), row, row + row_bytes);
    }
    return rows;
}

void idat_zlib(benchmark::State& state, int level) {
    std::vector<std::uint8_t> rows = filtered_rows(pixels(static_cast<int>(state.range(0))));
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(rows.size())));
    uLongf length = 0;
    for (auto _ : state) {
        length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, rows.data(), static_cast<uLong>(rows.size()), level);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(length);
}

void idat_libdeflate(benchmark::State& state, int level) {
    std::vector<std::uint8_t> rows = filtered_rows(pixels(static_cast<int>(state.range(0))));
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor, rows.size()));
    std::size_t length = 0;
    for (auto _ : state) {
        length = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_compressor(compressor);
    state.counters["bytes"] = static_cast<double>(length);
}

void idat_zlib_level1(benchmark::State& s) { idat_zlib(s, 1); }
void idat_zlib_level6(benchmark::State& s) { idat_zlib(s, 6); }
void idat_libdeflate_level1(benchmark::State& s) { idat_libdeflate(s, 1); }
void idat_libdeflate_level2(benchmark::State& s) { idat_libdeflate(s, 2); }
void idat_libdeflate_level6(benchmark::State& s) { idat_libdeflate(s, 6); }
BENCHMARK(idat_zlib_level1)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(idat_zlib_level6)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(idat_libdeflate_level1)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(idat_libdeflate_level2)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(idat_libdeflate_level6)->Arg(204)->Arg(25)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
