// The archive calls in the WebAssembly build, where no library can be
// loaded (the runtime's dlopen ends the program) and neither libarchive nor
// libdeflate is built: ZIP members stored or deflated are read through the
// central directory, inflated by the runtime's own zlib (the browser's
// DecompressionStream, node's zlib), with the CRC computed here. There is
// no libarchive: its calls stay null, and what only it reads (other
// methods, other kinds of pack, a ZIP whose directory is damaged) is
// refused. Built in place of archive_library.cpp.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <cstdint>

#include "platform/dos/archive_library.h"

// Inflates `packed_size` bytes of raw deflate at `packed_at` into
// `out_at`, which holds `out_size`: the bytes made, -1 when the data is bad, -2 when it makes
// more than `out_size`. The page's stream is asynchronous: the program
// pauses meanwhile.
EM_ASYNC_JS(int, b800_inflate_raw, (const void* packed_at, int packed_size, void* out_at, int out_size), {
    const packed = HEAPU8.slice(packed_at, packed_at + packed_size);
    let made;
    try {
        if (typeof process == 'object' && typeof require == 'function') {
            made = require('zlib').inflateRawSync(packed, {maxOutputLength : out_size + 1});
        } else {
            const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
            made = new Uint8Array(await new Response(stream).arrayBuffer());
        }
    } catch (error) {
        return error && error.code == 'ERR_BUFFER_TOO_LARGE' ? -2 : -1;
    }
    if (made.length > out_size) return -2;
    HEAPU8.set(made, out_at);
    return made.length;
});

namespace platform::dos::archive_library {

namespace {

// The decompressor keeps nothing between calls: one stands for all.
char decompressor_token = 0;

libdeflate_decompressor* alloc_decompressor() {
    return reinterpret_cast<libdeflate_decompressor*>(&decompressor_token);
}

void free_decompressor(libdeflate_decompressor*) {}

libdeflate_result deflate_decompress(libdeflate_decompressor*, const void* in, size_t in_nbytes, void* out,
                                     size_t out_nbytes_avail, size_t* actual_out_nbytes_ret) {
    constexpr size_t LARGEST = INT32_MAX;
    if (in_nbytes > LARGEST || out_nbytes_avail > LARGEST) return LIBDEFLATE_INSUFFICIENT_SPACE;
    int made = b800_inflate_raw(in, static_cast<int>(in_nbytes), out, static_cast<int>(out_nbytes_avail));
    if (made == -2) return LIBDEFLATE_INSUFFICIENT_SPACE;
    if (made < 0) return LIBDEFLATE_BAD_DATA;
    if (actual_out_nbytes_ret != nullptr) {
        *actual_out_nbytes_ret = static_cast<size_t>(made);
    } else if (static_cast<size_t>(made) != out_nbytes_avail) {
        return LIBDEFLATE_SHORT_OUTPUT;
    }
    return LIBDEFLATE_SUCCESS;
}

// The CRC-32 of ZIP (reflected, polynomial EDB88320h), a byte at a time.
struct CrcTable {
    std::uint32_t entries[256] = {};
    constexpr CrcTable() {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
    }
};
constexpr CrcTable CRC_TABLE;

std::uint32_t crc32(std::uint32_t crc, const void* buffer, size_t len) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t c = ~crc;
    for (size_t i = 0; i < len; ++i) c = CRC_TABLE.entries[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

Calls make_calls() {
    Calls calls;
    calls.libdeflate_alloc_decompressor = alloc_decompressor;
    calls.libdeflate_free_decompressor = free_decompressor;
    calls.libdeflate_deflate_decompress = deflate_decompress;
    calls.libdeflate_crc32 = crc32;
    return calls;
}

}  // namespace

const Calls* calls() {
    static const Calls made = make_calls();
    return &made;
}

}  // namespace platform::dos::archive_library

#endif
