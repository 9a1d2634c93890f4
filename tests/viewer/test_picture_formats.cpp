// Pictures of every format as a person meets them: b800 headless with the
// file on its command line; the cells of its snapshot, and the trace's
// palette and font lines.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/slots.h"
#include "platform/dos/dos.h"
#include "platform/pc/palette.h"
#include "services/picture.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"
#include "viewer/loader.h"

namespace {

harness::Run view(const std::string& name, const std::string& bytes, const std::string& keys = "+3 snap Esc") {
    harness::TempTree tree;
    tree.write(name, bytes);
    return harness::run_b800({"--keys=" + keys, name}, tree.root());
}

std::vector<std::string> lines_starting(const std::string& trace, const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& e : harness::events(trace))
        if (e.rfind(word + " ", 0) == 0) out.push_back(e);
    return out;
}

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The trace's colour of 6-bit levels.
std::string hex(int r, int g, int b) {
    char s[8];
    std::snprintf(s, sizeof s, "%02X%02X%02X", platform::pc::palette::from_dac_level(static_cast<std::uint8_t>(r)),
                  platform::pc::palette::from_dac_level(static_cast<std::uint8_t>(g)),
                  platform::pc::palette::from_dac_level(static_cast<std::uint8_t>(b)));
    return s;
}

TEST(PictureFormats, XbinWithItsPaletteAndFont) {
    std::string palette;
    for (int i = 0; i < 16; ++i) palette += std::string{static_cast<char>(i * 4), static_cast<char>(63 - i * 4), 5};
    std::string font(256 * 8, '\x18');
    // Compressed: a run of both for the first row, then plain pairs.
    std::string cells = std::string(
                            "\xC3"
                            "A\x1E",
                            3) +
                        std::string(
                            "\x03"
                            "a\x07"
                            "b\x17"
                            "c\x27"
                            "d\x37",
                            9);
    auto run = view("PIC.XB", std::string("XBIN\x1A", 5) + le16(4) + le16(2) + "\x08\x0F" + palette + font + cells);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(lines_starting(run.trace, "font"), std::vector<std::string>{"font 8 256"});
    auto palettes = lines_starting(run.trace, "palette");
    ASSERT_FALSE(palettes.empty());
    std::string want = "palette";
    for (int i = 0; i < 16; ++i) want += " " + hex(i * 4, 63 - i * 4, 5);
    EXPECT_EQ(palettes.front(), want);
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(snaps[0].cell(c, 1), 'A' << 8 | 0x1E);
    EXPECT_EQ(snaps[0].cell(1, 2), 'a' << 8 | 0x07);
    EXPECT_EQ(snaps[0].cell(4, 2), 'd' << 8 | 0x37);
    EXPECT_EQ(snaps[0].cell(5, 1) & 0xFF, 0x00);  // past the picture's width: black
    // 8 dots a character, the only width of an XBin's glyphs; 9 again for the browser.
    auto widths = lines_starting(run.trace, "char-width");
    EXPECT_EQ(widths, (std::vector<std::string>{"char-width 8", "char-width 9"}));
}

TEST(PictureFormats, BinaryTextAsWideAsItsSauceSays) {
    std::string cells;
    for (int i = 0; i < 120 * 2; ++i) cells += std::string{static_cast<char>('A' + i % 26), '\x1F'};
    harness::SauceFields fields;
    fields.data_type = 5;
    fields.file_type = 60;  // 120 columns
    auto run = view("WIDE.BIN", cells + "\x1A" + harness::sauce_record(fields));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    // Row 2 begins with cell 120: the picture wraps at its own width, not at 80.
    EXPECT_EQ(snaps[0].cell(1, 2), ('A' + 120 % 26) << 8 | 0x1F);
    EXPECT_EQ(snaps[0].cell(80, 1), ('A' + 79 % 26) << 8 | 0x1F);
    EXPECT_EQ(snaps[0].cell(1, 3) & 0xFF, 0x00);
}

// SAUCE's iCE flag and letter spacing apply to BinaryText as to ANSI.
TEST(PictureFormats, BinaryTextTakesItsSauceFlags) {
    harness::SauceFields fields;
    fields.data_type = 5;
    fields.file_type = 40;  // 80 columns
    fields.flags = 0x03;    // iCE, 8-dot letters
    std::string cells;
    for (int i = 0; i < 80 * 3; ++i) cells += std::string{'#', '\x9E'};
    harness::TempTree tree;
    tree.write("ICE.BIN", cells + "\x1A" + harness::sauce_record(fields));
    auto run = harness::run_b800({"--keys=+3 snap Esc", "ICE.BIN"}, tree.root());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto blinks = lines_starting(run.trace, "blink");
    ASSERT_FALSE(blinks.empty());
    EXPECT_EQ(blinks.front(), "blink off");
    auto render = harness::run_b800({"--render=ice.png", "ICE.BIN"}, tree.root());
    ASSERT_EQ(render.exit_code, 0) << render.output;
    // A PNG's width: bytes 16-19 of its header chunk, 80 letters of 8 dots.
    std::ifstream png(tree.path("ice.png"), std::ios::binary);
    std::string head(24, '\0');
    png.read(head.data(), 24);
    auto width = static_cast<std::uint32_t>(
        static_cast<std::uint8_t>(head[16]) << 24 | static_cast<std::uint8_t>(head[17]) << 16 |
        static_cast<std::uint8_t>(head[18]) << 8 | static_cast<std::uint8_t>(head[19]));
    EXPECT_EQ(width, 640u);
}

// Artworx and iCE Draw: their fonts and palettes loaded, blink off, the
// cells where they belong (iCE Draw's run across a row end).
TEST(PictureFormats, ArtworxAndIceDraw) {
    std::string palette64;
    for (int entry = 0; entry < 64; ++entry) palette64 += std::string(3, static_cast<char>(entry));
    std::string font(4096, '\x3C');
    std::string adf = "\x01" + palette64 + font + std::string("A\x1F", 2) + std::string("B\x9E", 2);
    std::string palette16;
    for (int i = 0; i < 16; ++i) palette16 += std::string{static_cast<char>(63 - i), static_cast<char>(i), 7};
    std::string idf = std::string(
                          "\x04"
                          "1.4",
                          4) +
                      le16(0) + le16(0) + le16(39) + le16(0) + std::string("\x01\x00", 2) + le16(45) + "#\x1E" +
                      "E\x0F" + font + palette16;
    struct Case {
        const char* name;
        const std::string& bytes;
        std::string palette_0, palette_6;
    } cases[] = {
        {"PIC.ADF", adf, hex(0, 0, 0), hex(20, 20, 20)},  // register 6 holds entry 20
        {"PIC.IDF", idf, hex(63, 0, 7), hex(57, 6, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = view(c.name, c.bytes);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(lines_starting(run.trace, "font"), std::vector<std::string>{"font 16 256"});
        auto palettes = lines_starting(run.trace, "palette");
        ASSERT_FALSE(palettes.empty());
        EXPECT_EQ(palettes.front().substr(8, 6), c.palette_0);
        EXPECT_EQ(palettes.front().substr(8 + 7 * 6, 6), c.palette_6);
        auto blinks = lines_starting(run.trace, "blink");
        ASSERT_FALSE(blinks.empty());
        EXPECT_EQ(blinks.front(), "blink off");
        auto snaps = harness::snaps(run.trace);
        ASSERT_EQ(snaps.size(), 1u);
        if (std::string(c.name) == "PIC.ADF") {
            EXPECT_EQ(snaps[0].cell(1, 1), 'A' << 8 | 0x1F);
            EXPECT_EQ(snaps[0].cell(2, 1), 'B' << 8 | 0x9E);
        } else {
            EXPECT_EQ(snaps[0].cell(40, 1), '#' << 8 | 0x1E);  // 40 columns wide
            EXPECT_EQ(snaps[0].cell(5, 2), '#' << 8 | 0x1E);
            EXPECT_EQ(snaps[0].cell(6, 2), 'E' << 8 | 0x0F);
            EXPECT_EQ(snaps[0].cell(41, 1) & 0xFF, 0);
        }
    }
}

TEST(PictureFormats, TundraDrawInTheColoursItNames) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
                           static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
    };
    std::string body = "\x01" + be32(1) + be32(2) +
                       "\x06"
                       "T" +
                       be32(0xFC0000) + be32(0x0000FC) +
                       "\x02"
                       "n" +
                       be32(0x00FC00);
    auto run = view("PIC.TND", std::string("\x18TUNDRA24", 9) + body);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    std::uint16_t t = snaps[0].cell(3, 2);
    std::uint16_t n = snaps[0].cell(4, 2);
    EXPECT_EQ(t >> 8, 'T');
    EXPECT_EQ(n >> 8, 'n');
    auto palettes = lines_starting(run.trace, "palette");
    ASSERT_FALSE(palettes.empty());
    // Each colour in a register of its own, found where the cells say.
    auto colour = [&](int slot) { return palettes.front().substr(8 + 7 * slot, 6); };
    EXPECT_EQ(colour(t & 0x0F), hex(63, 0, 0));
    EXPECT_EQ(colour(t >> 4 & 0x0F), hex(0, 0, 63));
    EXPECT_EQ(colour(n & 0x0F), hex(0, 63, 0));
    EXPECT_EQ(colour(0), "000000");
}

// Formats whose header or kind says no blink (XBin's non-blink flag,
// Artworx, iCE Draw, TundraDraw) are shown with blink off also when they
// fit the screen and are shown still; blink comes back after them.
TEST(PictureFormats, ReadersThatSayNoBlinkTurnItOffInTheStillView) {
    std::string adf = std::string(1, '\x01') + std::string(192 + 4096, '\0') + std::string("A\x9F", 2);
    std::string idf = std::string(
                          "\x04"
                          "1.4",
                          4) +
                      le16(0) + le16(0) + le16(79) + le16(0) + std::string("A\x9F", 2) + std::string(4096 + 48, '\0');
    std::string xbin = std::string("XBIN\x1A", 5) + le16(1) + le16(1) + std::string("\x10\x08", 2) + "A\x9F";
    std::string tnd = std::string("\x18TUNDRA24", 9) + "A";
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"PIC.ADF", adf}, Case{"PIC.IDF", idf}, Case{"PIC.XB", xbin}, Case{"PIC.TND", tnd}}) {
        SCOPED_TRACE(c.name);
        auto run = view(c.name, c.bytes);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        auto events = harness::events(run.trace);
        auto off = std::find(events.begin(), events.end(), "blink off");
        ASSERT_NE(off, events.end());
        EXPECT_NE(std::find(off, events.end(), "blink on"), events.end());
        auto snaps = harness::snaps(run.trace);
        ASSERT_EQ(snaps.size(), 1u);
        EXPECT_EQ(snaps[0].cell(1, 1) >> 8, 'A');
    }
}

TEST(PictureFormats, PcboardAndAvatarScreens) {
    auto pcb = view("HELLO.PCB", "@X1FHi @USER@!@X07 a@@b\r\nnext");
    ASSERT_EQ(pcb.exit_code, 0) << pcb.output;
    auto snaps = harness::snaps(pcb.trace);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(harness::row_text(snaps[0], 1, 1, 20), "Hi ! a@b");
    EXPECT_EQ(snaps[0].cell(1, 1), 'H' << 8 | 0x1F);
    EXPECT_EQ(harness::row_text(snaps[0], 2, 1, 20), "next");

    auto avt = view("HELLO.AVT",
                    "\x0C\x16\x01\x1E"
                    "A\x19-\x04"
                    "B\x16\x08\x03\x05"
                    "C");
    ASSERT_EQ(avt.exit_code, 0) << avt.output;
    snaps = harness::snaps(avt.trace);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(harness::row_text(snaps[0], 1, 1, 20), "A----B");
    EXPECT_EQ(snaps[0].cell(1, 1), 'A' << 8 | 0x1E);
    EXPECT_EQ(snaps[0].cell(5, 3), 'C' << 8 | 0x1E);
}

TEST(PictureFormats, AnsiInTwentyFourBitColours) {
    auto run = view("TRUE.ANS", "\x1b[1;255;128;0t\x1b[0;0;64;128tX\x1b[0mY");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    auto palettes = lines_starting(run.trace, "palette");
    ASSERT_FALSE(palettes.empty());
    auto colour = [&](int slot) { return palettes.front().substr(8 + 7 * slot, 6); };
    std::uint16_t x = snaps[0].cell(1, 1);
    EXPECT_EQ(x >> 8, 'X');
    EXPECT_EQ(colour(x & 0x0F), hex(63, 32, 0));
    EXPECT_EQ(colour(x >> 4 & 0x07), hex(0, 16, 32));
    std::uint16_t y = snaps[0].cell(2, 1);
    EXPECT_EQ(colour(y & 0x0F), hex(42, 42, 42));  // the plain colours still show as they always did
    EXPECT_EQ(colour(y >> 4 & 0x07), "000000");
}

}  // namespace

namespace {

const std::filesystem::path CORPUS = "/work/shared/corpus";

// Real pictures of the shared corpus, read from there when it is present.
TEST(PictureFormats, RealXbinBinaryTextAndTundraDraw) {
    if (!std::filesystem::exists(CORPUS)) GTEST_SKIP() << "the shared corpus is not here";
    struct Case {
        const char* path;
        std::vector<std::string> fonts;  // the trace's font lines
        int lines;                       // rows a snap shows
        bool default_palette;            // these XBins carry the VGA's own
    };
    const Case cases[] = {
        {"other/blocktronics/year-of-the-block/42_Micro-Kitchen-32x32-8x8.xb", {"font 8 256"}, 50, true},
        {"other/blocktronics/acid-trip/pm-b7-acid-trip.ASC.xb", {"font 16 256"}, 25, true},
        {"other/blocktronics/1980/r5-B7+WC.bin", {}, 25, true},
        {"other/blocktronics/blocktober/_Pumpkin_by_TCF.tnd", {}, 25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto run = harness::run_b800({"--keys=+3 snap Space Esc", (CORPUS / c.path).string()});
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(lines_starting(run.trace, "font"), c.fonts);
        auto palettes = lines_starting(run.trace, "palette");
        std::string vga = "palette";
        for (const auto& colour : platform::pc::palette::DEFAULT_COLOURS)
            vga += " " + hex(colour.red >> 2, colour.green >> 2, colour.blue >> 2);
        EXPECT_EQ(palettes.empty() || palettes.front() == vga, c.default_palette);
        auto snaps = harness::snaps(run.trace);
        ASSERT_EQ(snaps.size(), 1u);
        EXPECT_EQ(snaps[0].lines, c.lines);
        int drawn = 0;
        for (int row = 1; row <= snaps[0].lines; ++row)
            for (int column = 1; column <= 80; ++column) drawn += (snaps[0].cell(column, row) & 0xFF) != 0 ? 1 : 0;
        EXPECT_GT(drawn, 200);  // a picture, not an empty screen
    }
}

}  // namespace

namespace {

// True when the bytes hold ESC [ 0 or 1 ; digits ; digits ; digits t.
bool names_true_colour(const std::string& bytes) {
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        std::size_t i = at + 2;
        if (i >= bytes.size() || (bytes[i] != '0' && bytes[i] != '1')) continue;
        ++i;
        int fields = 0;
        while (i < bytes.size() && bytes[i] == ';') {
            std::size_t digits = ++i;
            while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;
            if (i == digits) break;
            ++fields;
        }
        if (fields == 3 && i < bytes.size() && bytes[i] == 't') return true;
    }
    return false;
}

// The corpus's pictures that name 24-bit colours, loaded whole as the viewer
// loads them: how many are shown exactly (printed, for the README).
TEST(PictureFormats, RealPicturesInTwentyFourBitColours) {
    if (!std::filesystem::exists(CORPUS)) GTEST_SKIP() << "the shared corpus is not here";
    harness::TempTree tree;
    auto home = std::filesystem::current_path();
    std::filesystem::current_path(tree.root());
    int pictures = 0;
    int exact = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CORPUS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!names_true_colour(bytes)) continue;
        ++pictures;
        tree.write("PIC.ANS", bytes);
        shell::power_on(nullptr);
        platform::dos::start_in_host_directory();
        viewer::loader::load_picture("PIC.ANS");
        if (formats::slots::exact()) ++exact;
        // Black keeps register 0, where the cells a picture never draws are.
        EXPECT_EQ(formats::slots::palette().colours[0], (formats::sink::Dac{0, 0, 0})) << entry.path();
        EXPECT_GT(services::picture::state.rows, 0u) << entry.path();
    }
    std::filesystem::current_path(home);
    std::cout << exact << " of " << pictures << " pictures with 24-bit colours are shown exactly\n";
    RecordProperty("exact", exact);
    EXPECT_GT(pictures, 0);
}

}  // namespace

namespace {

// A header that claims 65535 by 65535 over a few cells: shown and rendered
// at once, as the rows its cells reach.
TEST(PictureFormats, AnXbinThatClaimsTooMuch) {
    harness::TempTree tree;
    tree.write("BIG.XB", std::string("XBIN\x1A", 5) + le16(65535) + le16(65535) + std::string("\x10\x04", 2) +
                             std::string("\xFF"
                                         "#\x1E",
                                         3));
    auto run = harness::run_b800({"--keys=+3 snap End +3 Esc", "BIG.XB"}, tree.root());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto snaps = harness::snaps(run.trace);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].cell(64, 1), '#' << 8 | 0x1E);
    EXPECT_EQ(snaps[0].cell(65, 1) & 0xFF, 0);
    auto render = harness::run_b800({"--render=big.png", "BIG.XB"}, tree.root());
    ASSERT_EQ(render.exit_code, 0) << render.output;
    EXPECT_LT(std::filesystem::file_size(tree.path("big.png")), 100000u);
}

}  // namespace
