// The rasteriser against pixels worked out by hand: each expected scan line is
// written as one hex digit a pixel (the palette index), so "1EEEEEE11" is a
// cell line of yellow dots on blue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc/rom_fonts.h"
#include "platform/raster/raster.h"

namespace {

namespace raster = platform::raster;
namespace font = platform::pc::rom_fonts;

constexpr int CELLS = 16384;

struct Screen {
    std::uint8_t memory[CELLS * 2] = {};
    platform::pc::display::Frame frame;
    raster::Style style;
    std::vector<std::uint8_t> pixels;
    int width = 0;

    Screen() {
        frame.text_memory = memory;
        frame.cursor_visible = false;
    }
    void put(int cell, std::uint8_t code, std::uint8_t attribute) {
        memory[cell * 2] = code;
        memory[cell * 2 + 1] = attribute;
    }
    void draw() {
        width = raster::screen_width(style);
        pixels.assign(static_cast<std::size_t>(width) * raster::SCAN_LINES, 0xEE);  // 0xEE: never drawn
        raster::draw_frame(frame, style, {pixels.data(), width, raster::SCAN_LINES, width});
    }
    // `count` pixels of line `y` from `x`, one hex digit each.
    std::string dots(int x, int y, int count = 9) const {
        std::string text;
        for (int i = 0; i < count; ++i) text += "0123456789ABCDEF?"[std::min<int>(pixels[y * width + x + i], 16)];
        return text;
    }
};

TEST(RasterFont, GlyphsAreTheVgaRomBitmaps) {
    struct Case {
        std::uint8_t code;
        std::vector<std::uint8_t> tall;
        std::vector<std::uint8_t> short_rows;
    };
    const Case cases[] = {
        {'A',
         {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00},
         {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
        {0xDB, std::vector<std::uint8_t>(16, 0xFF), std::vector<std::uint8_t>(8, 0xFF)},
        {0xB0,
         {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44},
         {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}},
        {0xC4,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        {0x01,
         {0x00, 0x00, 0x7E, 0x81, 0xA5, 0x81, 0x81, 0xBD, 0x99, 0x81, 0x81, 0x7E, 0x00, 0x00, 0x00, 0x00},
         {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
        {0x00, std::vector<std::uint8_t>(16, 0), std::vector<std::uint8_t>(8, 0)},
        {0xDF,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(std::vector<std::uint8_t>(font::FONT_8X16[c.code], font::FONT_8X16[c.code] + 16), c.tall);
        EXPECT_EQ(std::vector<std::uint8_t>(font::FONT_8X8[c.code], font::FONT_8X8[c.code] + 8), c.short_rows);
    }
    // Every printable code draws something: none fell back to a blank.
    for (int code = 0x21; code < 0xFF; ++code) {
        int set = 0;
        for (int line = 0; line < 16; ++line) set |= font::FONT_8X16[code][line];
        for (int line = 0; line < 8; ++line) set |= font::FONT_8X8[code][line] << 8;
        EXPECT_NE(set & 0xFF, 0) << code;
        EXPECT_NE(set >> 8, 0) << code;
    }
}

TEST(Raster, CellsAreNineDotsAndOnlyLineGraphicsFillTheNinth) {
    struct Case {
        std::uint8_t code;
        int line;
        const char* nine;
    };
    const Case cases[] = {
        {0xC4, 7, "EEEEEEEEE"},   // ─ runs on into the next cell
        {0xC0, 7, "111EEEEEE"},   // └, first code of the range
        {0xDF, 0, "EEEEEEEEE"},   // ▀, last code of the range
        {0xDB, 15, "EEEEEEEEE"},  // █
        {0xDC, 0, "111111111"},   // ▄ has nothing on line 0
        {0xB0, 0, "111E111E1"},   // ░ sets its eighth dot, but is not line graphics
        {0x01, 3, "E111111E1"},   // ☺'s sides
        {'A', 7, "EEEEEEE11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        Screen s;
        s.put(81, c.code, 0x1E);
        s.draw();
        EXPECT_EQ(s.dots(9, 16 + c.line), c.nine);
        EXPECT_EQ(s.dots(0, 16 + c.line), "000000000");   // the cell before it
        EXPECT_EQ(s.dots(18, 16 + c.line), "000000000");  // and after it
    }
}

TEST(Raster, EightDotCellsMakeA640PixelLine) {
    Screen s;
    s.style.char_width = 8;
    s.put(1, 0xC4, 0x1E);
    s.put(79, 0xDB, 0x04);
    s.draw();
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.dots(0, 7, 24), "00000000EEEEEEEE00000000");
    EXPECT_EQ(s.dots(632, 0, 8), "44444444");
    EXPECT_EQ(raster::screen_width({}), 720);
}

TEST(Raster, BlinkHidesTheForegroundInItsOffPhaseAndIceShowsBrightBackgrounds) {
    struct Case {
        bool blink_enabled;
        bool blink_visible;
        const char* line_7;
    };
    const Case cases[] = {
        {true, true, "EEEEEEE11"},
        {true, false, "111111111"},
        {false, true, "EEEEEEE99"},
        {false, false, "EEEEEEE99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blink_enabled << c.blink_visible);
        Screen s;
        s.put(0, 'A', 0x9E);  // blink, background 1 (9 with iCE), yellow
        s.put(1, 'A', 0x1E);  // the same without bit 7 never blinks
        s.frame.blink_enabled = c.blink_enabled;
        s.frame.blink_visible = c.blink_visible;
        s.draw();
        EXPECT_EQ(s.dots(0, 7), c.line_7);
        EXPECT_EQ(s.dots(9, 7), "EEEEEEE11");
    }
}

TEST(Raster, FiftyRowLayoutUsesTheEightLineFont) {
    Screen s;
    s.frame.rows = 50;
    s.frame.char_height = 8;
    s.put(80, 'A', 0x0F);
    s.put(49 * 80 + 79, 0xDB, 0x02);
    s.draw();
    EXPECT_EQ(s.dots(0, 7), "000000000");
    EXPECT_EQ(s.dots(0, 8), "00FF00000");   // 30h
    EXPECT_EQ(s.dots(0, 12), "FFFFFF000");  // FCh
    EXPECT_EQ(s.dots(0, 15), "000000000");
    EXPECT_EQ(s.dots(711, 392), "222222222");
    EXPECT_EQ(s.dots(711, 399), "222222222");
}

TEST(Raster, PresetRowScanMovesTheTextUpAndIsHeldAtTheCharacterHeight) {
    struct Case {
        int char_height;
        int preset;
        int shift;  // scan lines the picture moves up
    };
    const Case cases[] = {{16, 0, 0}, {16, 5, 5}, {16, 15, 15}, {8, 7, 7}, {8, 8, 7}, {8, 15, 7}, {16, 31, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.char_height << " " << c.preset);
        Screen s;
        s.frame.char_height = static_cast<std::uint8_t>(c.char_height);
        s.frame.rows = static_cast<std::uint8_t>(400 / c.char_height);
        s.frame.preset_row_scan = static_cast<std::uint8_t>(c.preset);
        // Row 0 red above green, every row a full block of its own colour.
        int rows = 400 / c.char_height + 1;
        for (int r = 0; r < rows; ++r) s.put(r * 80, 0xDB, static_cast<std::uint8_t>(1 + r % 15));
        s.draw();
        for (int y = 0; y < raster::SCAN_LINES; ++y) {
            int row = (y + c.shift) / c.char_height;
            ASSERT_EQ(s.dots(0, y, 1), std::string(1, "0123456789ABCDEF"[1 + row % 15])) << "line " << y;
        }
    }
}

TEST(Raster, CellsPastTheEndOfTextMemoryAreBlack) {
    Screen s;
    for (int cell = 0; cell < CELLS; ++cell) s.put(cell, 0xDB, 0x7F);
    s.frame.start_address = CELLS - 80 - 4;  // the last row and four cells before it
    s.frame.preset_row_scan = 3;
    s.draw();
    EXPECT_EQ(s.dots(0, 0, 720), std::string(720, 'F'));
    EXPECT_EQ(s.dots(0, 12, 720), std::string(720, 'F'));  // the last line of the first row, up by 3
    EXPECT_EQ(s.dots(0, 13, 36), std::string(36, 'F'));    // the last four cells of memory
    EXPECT_EQ(s.dots(36, 13, 684), std::string(684, '0'));
    EXPECT_EQ(s.dots(0, 29, 720), std::string(720, '0'));
    EXPECT_EQ(s.dots(0, 399, 720), std::string(720, '0'));

    s.frame.start_address = 0xFFFF;
    s.draw();
    EXPECT_EQ(s.dots(0, 0, 720), std::string(720, '0'));
}

TEST(Raster, CursorIsItsShapesLinesInTheForegroundBlinkingEveryEightFrames) {
    struct Case {
        std::uint64_t frame;
        bool visible;
        std::uint8_t start;
        std::uint8_t end;
        int first_line;  // -1 to -1: no cursor
        int last_line;
    };
    const Case cases[] = {
        {0, true, 0x0E, 0x0F, 14, 15}, {7, true, 0x0E, 0x0F, 14, 15},  {8, true, 0x0E, 0x0F, -1, -1},
        {16, true, 0x00, 0x0F, 0, 15}, {0, false, 0x0E, 0x0F, -1, -1}, {0, true, 0x2E, 0x0F, -1, -1},
        {0, true, 0x0F, 0x0E, -1, -1}, {0, true, 0x0D, 0x1F, 13, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " " << int(c.start) << "-" << int(c.end));
        Screen s;
        s.put(2 * 80 + 3, ' ', 0x1C);
        s.frame.number = c.frame;
        s.frame.cursor_visible = c.visible;
        s.frame.cursor_column = 3;
        s.frame.cursor_row = 2;
        s.frame.cursor_start = c.start;
        s.frame.cursor_end = c.end;
        s.draw();
        for (int line = 0; line < 16; ++line) {
            bool on = line >= c.first_line && line <= c.last_line;
            EXPECT_EQ(s.dots(27, 32 + line), on ? "CCCCCCCCC" : "111111111") << "line " << line;
        }
        EXPECT_EQ(s.dots(18, 32 + 15), "000000000");
        EXPECT_EQ(s.dots(27, 48 + 15), "000000000");
    }
}

TEST(Raster, CursorStaysWithItsCellWhenTheTextMoves) {
    Screen s;
    s.put(2 * 80 + 3, ' ', 0x0A);
    s.frame.cursor_visible = true;
    s.frame.cursor_column = 3;
    s.frame.cursor_row = 2;
    s.frame.cursor_start = 0x0E;
    s.frame.cursor_end = 0x0F;
    s.frame.start_address = 80;
    s.frame.preset_row_scan = 4;
    s.draw();
    EXPECT_EQ(s.dots(27, 16 + 14 - 4), "AAAAAAAAA");
    EXPECT_EQ(s.dots(27, 16 + 15 - 4), "AAAAAAAAA");
    EXPECT_EQ(s.dots(27, 16 + 13 - 4), "000000000");
}

TEST(Raster, DrawRowsShowsRowsInTheirShownPhaseWithoutCursorOrScroll) {
    std::uint8_t memory[CELLS * 2] = {};
    auto put = [&](int cell, std::uint8_t code, std::uint8_t attribute) {
        memory[cell * 2] = code;
        memory[cell * 2 + 1] = attribute;
    };
    put(203 * 80, 'A', 0x9E);
    for (int c = 0; c < 64; ++c) put(204 * 80 + c, 0xDB, 0x05);
    raster::Style style;
    std::vector<std::uint8_t> pixels(720 * 32, 0xEE);
    for (bool blink : {true, false}) {
        raster::draw_rows(memory, 203, 2, 16, blink, style, {pixels.data(), 720, 32, 720});
        EXPECT_EQ(pixels[7 * 720 + 0], 0x0E);            // 'A' on line 7, never hidden
        EXPECT_EQ(pixels[7 * 720 + 8], blink ? 1 : 9);   // background: bit 7 blinks or is bright
        EXPECT_EQ(pixels[16 * 720 + 64 * 9 - 1], 0x05);  // the last cell of text memory
        EXPECT_EQ(pixels[31 * 720 + 64 * 9], 0x00);      // past it, black
        EXPECT_EQ(pixels[31 * 720 + 719], 0x00);
    }
    // An image shorter than the rows is filled, and nothing past it is touched.
    std::vector<std::uint8_t> small(720 * 11, 0xEE);
    raster::draw_rows(memory, 203, 2, 8, true, style, {small.data(), 720, 10, 720});
    EXPECT_EQ(small[1 * 720], 0x01);  // 8x8 'A' line 1: 78h, the first dot clear
    EXPECT_EQ(small[1 * 720 + 1], 0x0E);
    EXPECT_EQ(small[9 * 720], 0x05);  // the next row's second line
    EXPECT_EQ(small[10 * 720], 0xEE);
}

TEST(Raster, AnImageSmallerThanTheScreenGetsItsTopLeftCornerAndNothingBeyond) {
    Screen s;
    for (int cell = 0; cell < 80 * 26; ++cell) s.put(cell, static_cast<std::uint8_t>(cell), 0x1E);
    s.frame.preset_row_scan = 3;
    s.draw();
    // 100 x 10 pixels inside a buffer with a margin on every row and below.
    constexpr int WIDTH = 100, HEIGHT = 10, STRIDE = 120;
    std::vector<std::uint8_t> small(STRIDE * (HEIGHT + 1), 0xEE);
    raster::draw_frame(s.frame, s.style, {small.data(), WIDTH, HEIGHT, STRIDE});
    for (int y = 0; y <= HEIGHT; ++y) {
        for (int x = 0; x < STRIDE; ++x) {
            std::uint8_t want = y < HEIGHT && x < WIDTH ? s.pixels[y * s.width + x] : 0xEE;
            ASSERT_EQ(small[y * STRIDE + x], want) << x << "," << y;
        }
    }
}

TEST(Raster, AnyRegisterValuesDrawOnlyPaletteIndicesInsideTheImage) {
    Screen s;
    for (int cell = 0; cell < CELLS; ++cell)
        s.put(cell, static_cast<std::uint8_t>(cell * 7), static_cast<std::uint8_t>(cell));
    s.frame.cursor_visible = true;
    s.frame.cursor_column = 255;
    s.frame.cursor_row = 255;
    s.frame.cursor_start = 0;
    s.frame.cursor_end = 31;
    const int width = raster::screen_width(s.style);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * (raster::SCAN_LINES + 1));
    for (int height : {0, 1, 7, 8, 9, 16, 17, 31, 32, 255}) {
        for (int preset : {0, 7, 15, 31}) {
            for (int start : {0, 16383, 16384, 65535}) {
                s.frame.char_height = static_cast<std::uint8_t>(height);
                s.frame.preset_row_scan = static_cast<std::uint8_t>(preset);
                s.frame.start_address = static_cast<std::uint16_t>(start);
                std::fill(pixels.begin(), pixels.end(), 0xEE);
                raster::draw_frame(s.frame, s.style, {pixels.data(), width, raster::SCAN_LINES, width});
                auto drawn_end = pixels.begin() + width * raster::SCAN_LINES;
                ASSERT_TRUE(std::all_of(pixels.begin(), drawn_end, [](std::uint8_t p) { return p < 16; }))
                    << height << " " << preset << " " << start;
                ASSERT_TRUE(std::all_of(drawn_end, pixels.end(), [](std::uint8_t p) { return p == 0xEE; }));
            }
        }
    }
}

}  // namespace
