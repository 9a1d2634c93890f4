// Real pictures of each format from the shared corpus, read from where it
// lies when it is there (skipped when not; never copied into the project):
// the reader chosen by their SAUCE records, and each read to its end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "formats/dispatch.h"
#include "formats/slots.h"
#include "platform/dos/sauce.h"
#include "tests/formats/recorder.h"

namespace {

namespace dispatch = formats::dispatch;
namespace sauce = platform::dos::sauce;
using recorder::recorded;

const std::string CORPUS = "/work/shared/corpus/other/blocktronics/";

struct Real {
    std::string bytes;  // the picture's data, SAUCE record and comments cut off
    dispatch::Described described;
};

// False when the corpus is not on this machine.
bool load(const std::string& path, Real& real) {
    std::ifstream in(CORPUS + path, std::ios::binary);
    if (!in) return false;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    real.bytes = all;
    if (all.size() > sauce::RECORD_BYTES) {
        auto* tail = reinterpret_cast<const std::uint8_t*>(all.data() + all.size() - sauce::RECORD_BYTES);
        if (sauce::is_record(tail)) {
            sauce::Record r = sauce::record_of(tail);
            real.described = {true, r.data_type, r.file_type, sauce::tinfo(r, 1)};
            std::size_t end = all.size() - sauce::RECORD_BYTES - sauce::comment_block_bytes(r.comment_lines);
            // The end-of-file mark before the record frames it; it is not picture data.
            if (end > 0 && all[end - 1] == '\x1A') --end;
            real.bytes = all.substr(0, end);
        }
    }
    return true;
}

dispatch::Format read(const Real& real, const std::string& name) {
    auto* first = reinterpret_cast<const std::uint8_t*>(real.bytes.data());
    dispatch::Format format =
        dispatch::identify(real.described, name, first, static_cast<std::uint32_t>(real.bytes.size()));
    EXPECT_TRUE(dispatch::read(format, real.described, recorder::source_of(real.bytes), recorder::SINK));
    recorder::expect_well_formed();
    return format;
}

TEST(Corpus, XbinPicturesFillTheirWholeSize) {
    struct Case {
        const char* path;
        std::uint16_t columns;
        std::uint32_t rows;
        std::uint8_t font_height;
        bool ice;
    };
    const Case cases[] = {
        {"year-of-the-block/42_Micro-Kitchen-32x32-8x8.xb", 32, 32, 8, true},
        {"acid-trip/pm-b7-acid-trip.ASC.xb", 80, 71, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Real real;
        if (!load(c.path, real)) GTEST_SKIP() << "the shared corpus is not here";
        EXPECT_EQ(read(real, c.path), dispatch::Format::XBIN);
        EXPECT_EQ(recorded.columns, c.columns);
        EXPECT_EQ(recorded.rows, c.rows);
        // The compressed cells end where the data does, each cell given once.
        EXPECT_EQ(recorded.cells.size(), std::size_t{c.columns} * c.rows);
        EXPECT_GE(formats::input::state.position + 1, real.bytes.size());
        EXPECT_EQ(recorded.font_height, c.font_height);
        EXPECT_EQ(recorded.font_count, 256);
        EXPECT_TRUE(recorded.palette.has_value());
        EXPECT_EQ(recorded.ice, c.ice);
    }
}

TEST(Corpus, BinaryTextIsAsWideAsItsSauceSays) {
    Real real;
    if (!load("1980/r5-B7+WC.bin", real)) GTEST_SKIP() << "the shared corpus is not here";
    EXPECT_EQ(read(real, "R5-B7+WC.BIN"), dispatch::Format::BINARY_TEXT);
    EXPECT_EQ(recorded.columns, 160);
    EXPECT_EQ(recorded.rows, real.bytes.size() / 320);  // whole rows
    EXPECT_EQ(recorded.cells.size(), real.bytes.size() / 2);
}

TEST(Corpus, TundraDrawInItsOwnColours) {
    Real real;
    if (!load("blocktober/_Pumpkin_by_TCF.tnd", real)) GTEST_SKIP() << "the shared corpus is not here";
    EXPECT_EQ(read(real, "_PUMPKIN.TND"), dispatch::Format::TUNDRA);
    EXPECT_EQ(recorded.columns, 80);
    EXPECT_EQ(recorded.rows, 82u);  // as its SAUCE record says
    EXPECT_TRUE(formats::slots::exact()) << formats::slots::distinct() << " colours";
    EXPECT_EQ(recorded.ice, true);
}

}  // namespace
