// The VGA's character generator, attribute controller and DAC, and the video
// BIOS's font and colour services over them, as the frames and the headless
// trace show them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/pc/attribute.h"
#include "platform/pc/chargen.h"
#include "platform/pc/dac.h"
#include "platform/pc/machine.h"
#include "platform/pc/rom_fonts.h"
#include "platform/pc/video.h"
#include "platform/raster/raster.h"
#include "shell/power_on.h"
#include "tests/support/harness.h"

namespace {

namespace pc = platform::pc;
namespace video = platform::pc::video;
namespace chargen = platform::pc::chargen;
namespace attribute = platform::pc::attribute;
namespace dac = platform::pc::dac;

// A font whose glyph c has every line c, or c + 1 in its second half, so
// that any line of any glyph of either half says where it came from.
std::vector<std::uint8_t> numbered_font(int count, int height) {
    std::vector<std::uint8_t> glyphs(static_cast<std::size_t>(count * height));
    for (int c = 0; c < count; ++c)
        for (int line = 0; line < height; ++line)
            glyphs[static_cast<std::size_t>(c * height + line)] = static_cast<std::uint8_t>(c < 256 ? c : c - 255);
    return glyphs;
}

TEST(ChargenTest, TheMapSelectRegisterNamesAMapForEachHalfOfTheAttributes) {
    struct Case {
        std::uint8_t value;
        int bit3_clear;
        int bit3_set;
    };
    // Bits 0-1 and 4: the map for bit 3 clear; bits 2-3 and 5: for bit 3 set.
    for (Case c : {Case{0x00, 0, 0}, Case{0x04, 0, 1}, Case{0x01, 1, 0}, Case{0x13, 7, 0}, Case{0x2C, 0, 7},
                   Case{0x3F, 7, 7}, Case{0xC5, 1, 1}}) {
        chargen::reset();
        chargen::write_map_select(c.value);
        EXPECT_EQ(chargen::map_for_bit3_clear(), c.bit3_clear) << int{c.value};
        EXPECT_EQ(chargen::map_for_bit3_set(), c.bit3_set) << int{c.value};
    }
}

TEST(ChargenTest, GlyphsFillTheirSlotsFromTheTopAndKeepTheLinesBelow) {
    chargen::reset();
    std::vector<std::uint8_t> tall(256 * 32, 0xFF);
    chargen::write_glyphs(2, 0, 256, 32, tall.data());
    std::uint32_t before = chargen::state.generation;
    const std::uint8_t short_glyphs[2 * 3] = {1, 2, 3, 4, 5, 6};
    chargen::write_glyphs(2, 254, 5, 3, short_glyphs);  // cut at the map's end: two glyphs
    EXPECT_NE(chargen::state.generation, before);
    const std::uint8_t* map = chargen::map_glyphs(2);
    EXPECT_EQ(std::vector<std::uint8_t>(map + 254 * 32, map + 254 * 32 + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 0xFF}));
    EXPECT_EQ(std::vector<std::uint8_t>(map + 255 * 32, map + 255 * 32 + 4),
              (std::vector<std::uint8_t>{4, 5, 6, 0xFF}));
    EXPECT_EQ(map[253 * 32], 0xFF);
    EXPECT_EQ(chargen::map_glyphs(3)[0], 0);  // the next map is untouched
    // Out of range: nothing written.
    before = chargen::state.generation;
    chargen::write_glyphs(8, 0, 1, 3, short_glyphs);
    chargen::write_glyphs(0, 256, 1, 3, short_glyphs);
    chargen::write_glyphs(0, 0, 0, 3, short_glyphs);
    EXPECT_EQ(chargen::state.generation, before);
}

TEST(DacTest, PortsTakeRedGreenBlueInTurnAndMoveOnToTheNextEntry) {
    dac::reset();
    dac::write_index(0xFF);
    for (int v : {0x01, 0x02, 0x03, 0x41, 0xFF, 0x3F}) dac::write_data(static_cast<std::uint8_t>(v));
    // Six bits a channel; after entry FFh the index wraps to 0.
    EXPECT_EQ(dac::state.entries[0xFF], (dac::Entry{0x01, 0x02, 0x03}));
    EXPECT_EQ(dac::state.entries[0x00], (dac::Entry{0x01, 0x3F, 0x3F}));
    dac::read_index(0xFF);
    std::vector<int> read;
    for (int i = 0; i < 6; ++i) read.push_back(dac::read_data());
    EXPECT_EQ(read, (std::vector<int>{1, 2, 3, 1, 0x3F, 0x3F}));
    // A new index starts again at red.
    dac::write_index(5);
    dac::write_data(9);
    dac::write_index(6);
    dac::write_data(7);
    EXPECT_EQ(dac::state.entries[5].red, 9);
    EXPECT_EQ(dac::state.entries[6].red, 7);
    dac::write_pixel_mask(0x0F);
    EXPECT_EQ(dac::colour(0x16), dac::state.entries[0x06]);
}

TEST(DacTest, TheTextModeTableIsTheEgasSixtyFourColoursFourTimes) {
    dac::reset();
    EXPECT_EQ(dac::state.entries[0x00], (dac::Entry{0x00, 0x00, 0x00}));
    EXPECT_EQ(dac::state.entries[0x01], (dac::Entry{0x00, 0x00, 0x2A}));
    EXPECT_EQ(dac::state.entries[0x14], (dac::Entry{0x2A, 0x15, 0x00}));  // brown
    EXPECT_EQ(dac::state.entries[0x07], (dac::Entry{0x2A, 0x2A, 0x2A}));
    EXPECT_EQ(dac::state.entries[0x38], (dac::Entry{0x15, 0x15, 0x15}));
    EXPECT_EQ(dac::state.entries[0x3F], (dac::Entry{0x3F, 0x3F, 0x3F}));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(dac::state.entries[192 + i], dac::state.entries[i]);
}

TEST(AttributeTest, ColourNumbersReachTheDacThroughPlaneEnablePaletteAndColourSelect) {
    attribute::reset();
    std::vector<int> mode_3;
    for (std::uint8_t n = 0; n < 16; ++n) mode_3.push_back(attribute::dac_index(n));
    EXPECT_EQ(mode_3, (std::vector<int>{0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}));
    attribute::write(attribute::COLOUR_PLANE_ENABLE, 0x07);
    EXPECT_EQ(attribute::dac_index(0x0E), 0x14);  // bit 3 masked off: colour 6
    attribute::write(attribute::COLOUR_PLANE_ENABLE, 0x0F);
    attribute::write(attribute::COLOUR_SELECT, 0x09);
    EXPECT_EQ(attribute::dac_index(0x0F), 0xBF);  // select bits 2-3 above the palette's 6 bits
    attribute::write(attribute::MODE_CONTROL, attribute::MODE_PALETTE_BITS_5_4 | attribute::MODE_BLINK);
    EXPECT_EQ(attribute::dac_index(0x0F), 0x9F);  // and bits 0-1 in place of palette bits 4-5
    EXPECT_TRUE(attribute::blink_enabled());
    attribute::write(0x03, 0xFF);
    EXPECT_EQ(attribute::read(0x03), 0x3F);
    attribute::write(0x15, 0x01);  // no such register
    EXPECT_EQ(attribute::read(0x15), 0);
}

class VgaServicesTest : public ::testing::Test {
protected:
    // Frames as the front ends get them, and the trace the headless display writes.
    class Recorder : public platform::headless::HeadlessDisplay {
    public:
        explicit Recorder(std::FILE* trace) : HeadlessDisplay(trace) {}
        void present(const pc::display::Frame& frame) override {
            last = frame;
            HeadlessDisplay::present(frame);
        }
        pc::display::Frame last;
    };

    void SetUp() override {
        trace_ = std::tmpfile();
        ASSERT_NE(trace_, nullptr);
        display_ = std::make_unique<Recorder>(trace_);
        std::string error;
        ASSERT_TRUE(display_->load_script("", error)) << error;
        shell::power_on(display_.get());
    }
    void TearDown() override {
        pc::machine::reset();
        std::fclose(trace_);
    }
    // Lets one frame pass, so that the display is given what the PC shows.
    const pc::display::Frame& next_frame() {
        pc::machine::sleep_until(pc::machine::elapsed_ns() + pc::machine::FRAME_NS);
        return display_->last;
    }
    std::vector<std::string> events() { return harness::events(harness::read_trace(trace_)); }

    std::FILE* trace_ = nullptr;
    std::unique_ptr<Recorder> display_;
};

TEST_F(VgaServicesTest, PowerOnShowsTheRomFontInTheDefaultColours) {
    const pc::display::Frame& frame = next_frame();
    ASSERT_NE(frame.font[0], nullptr);
    EXPECT_EQ(frame.font[0], frame.font[1]);
    EXPECT_EQ(frame.char_height, 16);
    for (int code : {0x00, 0x41, 0xDB})
        EXPECT_EQ(std::memcmp(frame.font[0] + code * 32, pc::rom_fonts::FONT_8X16[code], 16), 0) << code;
    EXPECT_EQ(frame.colours, pc::palette::DEFAULT_COLOURS);
    EXPECT_TRUE(events().empty());  // no palette line for the default colours
}

TEST_F(VgaServicesTest, A512GlyphFontSplitsTheAttributesAtBitThreeInEightColours) {
    std::vector<std::uint8_t> glyphs = numbered_font(512, 14);
    ASSERT_TRUE(video::load_font(glyphs.data(), 512, 14));
    const pc::display::Frame& frame = next_frame();
    EXPECT_EQ(frame.char_height, 14);
    EXPECT_EQ(frame.rows, 28);  // 400 / 14
    EXPECT_EQ(frame.font[0][0x41 * 32 + 13], 0x41);
    EXPECT_EQ(frame.font[1][0x41 * 32 + 13], 0x42);  // glyph 256 + 41h
    // Bit 3 chooses the glyphs, not the colour: 0Eh shows colour 6's brown.
    EXPECT_EQ(frame.colours[0x0E], frame.colours[0x06]);
    EXPECT_EQ(frame.colours[0x0E], (pc::palette::Rgb{0xAA, 0x55, 0x00}));
    std::vector<std::string> seen = events();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "font 14 512");
}

TEST_F(VgaServicesTest, TheCrtcFollowsTheFontHeightAndBadFontsChangeNothing) {
    struct Case {
        int height;
        int rows;
    };
    for (Case c : {Case{1, 255}, Case{8, 50}, Case{16, 25}, Case{19, 21}, Case{32, 12}}) {
        std::vector<std::uint8_t> glyphs = numbered_font(256, c.height);
        ASSERT_TRUE(video::load_font(glyphs.data(), 256, c.height));
        EXPECT_EQ(video::char_height(), c.height);
        EXPECT_EQ(video::state.crtc[video::CRTC_MAXIMUM_SCAN_LINE] & 0x1F, c.height - 1);
        EXPECT_EQ(video::state.rows, c.rows) << c.height;
    }
    std::uint32_t generation = chargen::state.generation;
    std::vector<std::uint8_t> glyphs = numbered_font(513, 32);
    for (auto [count, height] : {std::pair{256, 0}, std::pair{256, 33}, std::pair{0, 16}, std::pair{513, 16}})
        EXPECT_FALSE(video::load_font(glyphs.data(), count, height)) << count << "x" << height;
    EXPECT_FALSE(video::load_font(nullptr, 256, 16));
    EXPECT_EQ(chargen::state.generation, generation);
    EXPECT_EQ(video::char_height(), 32);
}

TEST_F(VgaServicesTest, APicturesColoursAreShownToTheDacsSixBitsAndTraced) {
    std::uint8_t rgb[48] = {};
    for (int n = 0; n < 16; ++n) {
        rgb[n * 3] = static_cast<std::uint8_t>(n * 4);  // 0-60
        rgb[n * 3 + 1] = static_cast<std::uint8_t>(63 - n);
        rgb[n * 3 + 2] = static_cast<std::uint8_t>(n == 15 ? 0xFF : 0x15);  // over 63: the low six bits
    }
    video::set_text_colours(rgb);
    const pc::display::Frame& frame = next_frame();
    EXPECT_EQ(frame.colours[0], (pc::palette::Rgb{0x00, 0xFF, 0x55}));
    EXPECT_EQ(frame.colours[1], (pc::palette::Rgb{0x10, 0xFB, 0x55}));
    EXPECT_EQ(frame.colours[15], (pc::palette::Rgb{0xF3, 0xC3, 0xFF}));
    next_frame();
    // One line for the change, none for the frames that keep it; the mode
    // set brings the default colours back, and a line for them.
    video::set_video_mode(3);
    next_frame();
    std::vector<std::string> seen = events();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].substr(0, 31), "palette 00FF55 10FB55 20F755 30");
    EXPECT_EQ(seen[0].size(), std::string("palette").size() + 16 * 7);
    EXPECT_EQ(seen[1], "mode 03");
    EXPECT_EQ(seen[2],
              "palette 000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA 555555 5555FF 55FF55 55FFFF FF5555 "
              "FF55FF FFFF55 FFFFFF");
}

TEST_F(VgaServicesTest, AModeSetRestoresTheRomFontAndPaletteButKeepsBlinkOff) {
    std::vector<std::uint8_t> glyphs = numbered_font(512, 8);
    ASSERT_TRUE(video::load_font(glyphs.data(), 512, 8));
    video::set_palette_register(1, 0x3F);
    video::set_dac_register(0x3F, 1, 2, 3);
    video::set_blink_enabled(false);
    EXPECT_EQ(next_frame().colours[1], (pc::palette::Rgb{0x04, 0x08, 0x0C}));
    video::set_video_mode(3);
    const pc::display::Frame& frame = next_frame();
    EXPECT_EQ(frame.char_height, 16);
    EXPECT_EQ(frame.rows, 25);
    EXPECT_EQ(frame.font[0], frame.font[1]);
    for (int code = 0; code < 256; ++code)
        ASSERT_EQ(std::memcmp(frame.font[0] + code * 32, pc::rom_fonts::FONT_8X16[code], 16), 0) << code;
    EXPECT_EQ(frame.colours, pc::palette::DEFAULT_COLOURS);
    EXPECT_EQ(attribute::read(attribute::COLOUR_PLANE_ENABLE), 0x0F);
    EXPECT_FALSE(frame.blink_enabled);
}

TEST_F(VgaServicesTest, TheRasteriserDrawsBothHalvesOfA512GlyphFontDotForDot) {
    // Glyph c of the first half has line l = c ^ 17l; the second half's is its inverse.
    constexpr int HEIGHT = 16;
    std::vector<std::uint8_t> glyphs(512 * HEIGHT);
    for (int c = 0; c < 512; ++c)
        for (int line = 0; line < HEIGHT; ++line) {
            auto bits = static_cast<std::uint8_t>((c & 0xFF) ^ (line * 17));
            glyphs[static_cast<std::size_t>(c * HEIGHT + line)] = c < 256 ? bits : static_cast<std::uint8_t>(~bits);
        }
    ASSERT_TRUE(video::load_font(glyphs.data(), 512, HEIGHT));
    struct Cell {
        std::uint8_t code;
        std::uint8_t attribute;
    };
    // Bit 3 clear, then set, of a letter and of a line-graphics code (its
    // ninth dot repeats the eighth), on blue.
    const Cell cells[] = {{0x41, 0x17}, {0x41, 0x1F}, {0xC4, 0x12}, {0xC4, 0x1A}};
    for (int i = 0; i < 4; ++i) {
        video::text_memory()[i * 2] = cells[i].code;
        video::text_memory()[i * 2 + 1] = cells[i].attribute;
    }
    video::set_cursor_shape(0x20, 0x20);  // no cursor over the first cell
    const pc::display::Frame& frame = next_frame();
    platform::raster::Style style;
    int width = platform::raster::screen_width(style);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * platform::raster::SCAN_LINES);
    platform::raster::draw_frame(frame, style, {pixels.data(), width, platform::raster::SCAN_LINES, width});
    for (int i = 0; i < 4; ++i) {
        const Cell& cell = cells[i];
        int half = (cell.attribute >> 3) & 1;
        for (int line = 0; line < HEIGHT; ++line) {
            std::uint8_t bits = glyphs[static_cast<std::size_t>((half * 256 + cell.code) * HEIGHT + line)];
            for (int dot = 0; dot < 9; ++dot) {
                bool set =
                    dot < 8 ? (bits & (0x80 >> dot)) != 0 : (bits & 1) != 0 && cell.code >= 0xC0 && cell.code <= 0xDF;
                int expected = set ? cell.attribute & 0x0F : cell.attribute >> 4;
                ASSERT_EQ(pixels[static_cast<std::size_t>(line * width + i * 9 + dot)], expected)
                    << "cell " << i << " line " << line << " dot " << dot;
            }
        }
    }
    // The second half's colour numbers 8-15 show colours 0-7.
    EXPECT_EQ(frame.colours[0x0F], frame.colours[0x07]);
    EXPECT_EQ(frame.colours[0x0A], frame.colours[0x02]);
}

}  // namespace
