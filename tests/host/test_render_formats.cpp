// The PNG export of pictures that bring their own font and palette: drawn
// in them, pixel for pixel, and as wide as the picture.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

struct Image {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
};

Image decode(const std::filesystem::path& path) {
    Image out;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    return out;
}

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

TEST(RenderFormats, XbinInItsOwnFontAndColours) {
    // 100 columns, one row: 'A' in colour 2 on 1, then '.' in 3 on 0. Glyph
    // 'A' is the top half solid, '.' the left dot of every line.
    std::string palette(48, '\0');
    palette[3 * 1 + 2] = 63;  // 1: blue
    palette[3 * 2 + 0] = 63;  // 2: red
    palette[3 * 3 + 1] = 63;  // 3: green
    std::string font(256 * 16, '\0');
    for (int line = 0; line < 8; ++line) font['A' * 16 + line] = '\xFF';
    for (int line = 0; line < 16; ++line) font['.' * 16 + line] = '\x80';
    std::string cells = "A\x12";
    for (int i = 1; i < 100; ++i) cells += ".\x03";
    harness::TempTree tree;
    tree.write("pic.xb", std::string("XBIN\x1A", 5) + le16(100) + le16(1) + "\x10\x0B" + palette + font + cells);
    auto run = harness::run_b800({"--render=out.png", "pic.xb"}, tree.root());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    Image png = decode(tree.path("out.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 800);           // the whole width at 8 dots, an XBin's only width
    EXPECT_EQ(png.height, 400);          // at least 25 rows
    EXPECT_EQ(png.at(0, 0), 0xFF0000u);  // the glyph's top half in the foreground
    EXPECT_EQ(png.at(7, 7), 0xFF0000u);
    EXPECT_EQ(png.at(0, 8), 0x0000FFu);  // its bottom half in the background
    EXPECT_EQ(png.at(7, 8), 0x0000FFu);
    EXPECT_EQ(png.at(8, 15), 0x00FF00u);  // the next cell's dot, no ninth dot between
    EXPECT_EQ(png.at(9, 15), 0x000000u);
    EXPECT_EQ(png.at(799, 15), 0x000000u);
    EXPECT_EQ(png.at(792, 3), 0x00FF00u);  // the hundredth cell
    EXPECT_EQ(png.at(0, 16), 0x000000u);   // below the picture: black
}

// The look a format's reader gives (the XBin header's non-blink flag, a
// BinaryText record's iCE flag and letter spacing) is the PNG's as it is the
// viewer's: bright backgrounds in a still PNG, 8 dots a character.
TEST(RenderFormats, ReadersSayBlinkAndLetterSpacing) {
    // A row of blanks in attribute C0h: with blink off the background is
    // colour 12, bright red; with blink on it would be red, blinking.
    std::string xbin = std::string("XBIN\x1A", 5) + le16(80) + le16(1) + std::string(1, '\x10') + "\x08";
    for (int i = 0; i < 80; ++i) xbin += std::string(" \xC0", 2);
    std::string bin;
    for (int i = 0; i < 80; ++i) bin += std::string(" \xC0", 2);
    harness::SauceFields fields;
    fields.data_type = 5;   // BinaryText
    fields.file_type = 40;  // 80 columns
    fields.flags = 0x03;    // iCE, 8-dot letter spacing
    bin += "\x1A" + harness::sauce_record(fields);
    harness::TempTree tree;
    tree.write("pic.xb", xbin);
    tree.write("pic.bin", bin);
    struct Case {
        const char* picture;
        int width;
    };
    for (Case c : {Case{"pic.xb", 640}, Case{"pic.bin", 640}}) {
        SCOPED_TRACE(c.picture);
        auto run = harness::run_b800({"--render=out.png", c.picture}, tree.root());
        ASSERT_EQ(run.exit_code, 0) << run.output;
        Image png = decode(tree.path("out.png"));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.at(0, 0), 0xFF5555u);  // the bright background
        std::ifstream file(tree.path("out.png"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("acTL"), std::string::npos);  // a still PNG, nothing blinks
    }
}

}  // namespace
