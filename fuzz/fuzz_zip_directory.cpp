// libFuzzer target: any bytes as a ZIP, read by the central-directory
// reader alone (with libdeflate linked, as a build without libarchive has
// it). The records never pass the limits; each record's name is bytes of
// the input; a member read whole has the size and the CRC its record gives,
// within the bound, and reads the same way twice; a refusing taker makes
// it REFUSED, never READ.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_display.h"
#include "platform/dos/zip_directory.h"

namespace {

using fuzz::check;
namespace zip = platform::dos::zip_directory;

constexpr std::uint64_t SIZE_MAX_READ = 1u << 20;
constexpr zip::Limits LIMITS = {1u << 20, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    zip::Bytes bytes;
    bytes.size = size;
    bytes.read_at = [&](std::uint64_t offset, std::size_t n, std::uint8_t* out) {
        if (offset > size || size - offset < n) return false;
        if (n != 0) std::memcpy(out, data + offset, n);
        return true;
    };
    bool whole = false;
    std::vector<zip::Record> records = zip::read_directory(bytes, LIMITS, whole);
    check(records.size() <= LIMITS.records_max, "no more records than the limit");
    check(!whole || zip::starts_as_zip(bytes) || size >= zip::END_OF_DIRECTORY_SIZE, "a whole directory has an end");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const zip::Deflate deflate{libdeflate_deflate_decompress, libdeflate_crc32, decompressor};
    for (const zip::Record& r : records) {
        check(input.find(r.name) != std::string_view::npos, "a record's name is bytes of the input");
        std::vector<std::uint8_t> first, second;
        auto into = [](std::vector<std::uint8_t>& out) {
            return [&out](const std::uint8_t* p, std::size_t n) {
                out.insert(out.end(), p, p + n);
                return true;
            };
        };
        zip::Whole a = zip::read_whole(bytes, r, r.name, SIZE_MAX_READ, deflate, into(first));
        zip::Whole b = zip::read_whole(bytes, r, r.name, SIZE_MAX_READ, deflate, into(second));
        check(a == b && first == second, "a member reads the same way twice");
        check(a != zip::Whole::REFUSED, "a taker that takes all is never refused");
        if (a == zip::Whole::READ) {
            check(zip::whole_readable(r, SIZE_MAX_READ), "what is read whole is readable whole");
            check(first.size() == r.size && first.size() <= SIZE_MAX_READ, "a member read has its record's size");
            check(libdeflate_crc32(0, first.data(), first.size()) == r.crc, "a member read has its record's CRC");
            zip::Whole refused = zip::read_whole(bytes, r, r.name, SIZE_MAX_READ, deflate,
                                                 [](const std::uint8_t*, std::size_t) { return false; });
            check(refused == (r.size == 0 ? zip::Whole::READ : zip::Whole::REFUSED), "a refusing taker refuses it");
        }
    }
    return 0;
}
