// PNG export end to end: pictures made here are rendered by the b800 binary,
// the PNGs decoded, and their pixels compared with the canvas the picture
// must give, drawn by the rasteriser; and the ways a render fails.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/palette.h"
#include "platform/raster/raster.h"
#include "services/fonts.h"
#include "tests/support/archives.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
namespace raster = platform::raster;

constexpr int CELLS = 16384;

struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

Decoded decode(const fs::path& path) {
    Decoded out;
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

// Text memory written by hand: the canvas a picture must leave.
struct Canvas {
    int columns = 80;  // cells a row: the picture's width
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(CELLS * 2, 0);
    Canvas& put(int column, int row, std::uint8_t code, std::uint8_t attribute) {
        std::size_t at = static_cast<std::size_t>((row - 1) * columns + (column - 1)) * 2;
        memory[at] = code;
        memory[at + 1] = attribute;
        return *this;
    }
};

struct Look {
    int rows = 25;
    int char_height = 16;
    int char_width = 9;
    bool blink = true;
    int scale = 1;
    const services::fonts::Font* font = nullptr;  // none: the ROM's for char_height
};

// The PNG shows exactly `canvas` as the rasteriser draws it with `look`.
void expect_png_shows(const fs::path& png, const Canvas& canvas, const Look& look) {
    raster::Style style;
    style.char_width = look.char_width;
    int width = canvas.columns * look.char_width;
    int height = look.rows * look.char_height;
    std::vector<std::uint8_t> want(static_cast<std::size_t>(width * height));
    // A loaded font as the character generator holds it: 32 bytes a glyph, both halves alike.
    std::vector<std::uint8_t> slots(256 * 32, 0);
    const std::uint8_t* font[2] = {nullptr, nullptr};
    if (look.font != nullptr) {
        for (int c = 0; c < 256; ++c)
            std::copy_n(look.font->glyphs + c * look.font->height, look.font->height, slots.begin() + c * 32);
        font[0] = font[1] = slots.data();
    }
    raster::draw_cells(canvas.memory.data(), canvas.columns, CELLS, 0, look.rows, look.char_height, look.blink, style,
                       {want.data(), width, height, width}, font);
    Decoded got = decode(png);
    ASSERT_TRUE(got.ok) << png;
    ASSERT_EQ(got.width, width * look.scale);
    ASSERT_EQ(got.height, height * look.scale);
    int wrong = 0;
    for (int y = 0; y < got.height && wrong < 5; ++y) {
        for (int x = 0; x < got.width && wrong < 5; ++x) {
            const auto& colour = platform::pc::palette::VGA[want[(y / look.scale) * width + x / look.scale]];
            const std::uint8_t* p = &got.rgb[static_cast<std::size_t>(y * got.width + x) * 3];
            if (p[0] != colour.red || p[1] != colour.green || p[2] != colour.blue) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << "/" << int(p[1]) << "/"
                              << int(p[2]);
            }
        }
    }
}

// Entries of `dir` other than those named.
std::vector<std::string> others_in(const fs::path& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
}

bool one_line(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

TEST(Render, PicturesComeOutAsTheViewerDrawsThem) {
    struct Case {
        const char* what;
        std::string bytes;
        Canvas canvas;
        int rows;
    };
    std::string thirty = "top";
    for (int i = 0; i < 29; ++i) thirty += "\r\n";
    thirty += "\x1b[1;32mend";
    Case cases[] = {
        {"colours and a line end", "\x1b[1;33;44mAB\x1b[0m\r\n\xc4\xdb",
         Canvas().put(1, 1, 'A', 0x1E).put(2, 1, 'B', 0x1E).put(1, 2, 0xC4, 0x07).put(2, 2, 0xDB, 0x07), 25},
        {"a SAUCE record after the end mark", "X\x1a" + harness::sauce_record("Title", "Author"),
         Canvas().put(1, 1, 'X', 0x07), 25},
        {"blinking text, in its shown phase", "\x1b[5;31;42mZ", Canvas().put(1, 1, 'Z', 0xA4), 25},
        {"thirty rows", thirty,
         Canvas()
             .put(1, 1, 't', 7)
             .put(2, 1, 'o', 7)
             .put(3, 1, 'p', 7)
             .put(1, 30, 'e', 0x0A)
             .put(2, 30, 'n', 0x0A)
             .put(3, 30, 'd', 0x0A),
         30},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::TempTree tree;
        tree.write("pic.ans", c.bytes);
        auto r = harness::run_b800({"--render=out.png", "pic.ans"}, tree.root());
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output, "");
        Look look;
        look.rows = c.rows;
        expect_png_shows(tree.path("out.png"), c.canvas, look);
        EXPECT_EQ(others_in(tree.root(), {"pic.ans", "out.png"}), std::vector<std::string>{});
    }
}

TEST(Render, OptionsChooseTheDotsTheFontTheScaleAndTheBlink) {
    struct Case {
        std::vector<std::string> options;
        Look look;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--char-width=8"}, {25, 16, 8, true, 1}},
        {{"--font=8x8"}, {25, 8, 9, true, 1}},
        {{"--font=8x16", "--char-width=9"}, {}},
        {{"--scale=3"}, {25, 16, 9, true, 3}},
        {{"--ice"}, {25, 16, 9, false, 1}},
        {{"--blink"}, {}},
    };
    // Blinking red on green, then line graphics whose ninth dot counts.
    Canvas canvas = Canvas().put(1, 1, 'Z', 0xA4).put(2, 1, 0xC4, 0x1F).put(3, 1, 0xC4, 0x1F);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "defaults" : c.options[0]);
        harness::TempTree tree;
        tree.write("pic.ans", "\x1b[5;31;42mZ\x1b[0;1;37;44m\xc4\xc4");
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "--render=out.png");
        args.push_back("pic.ans");
        auto r = harness::run_b800(args, tree.root());
        EXPECT_EQ(r.exit_code, 0) << r.output;
        expect_png_shows(tree.path("out.png"), canvas, c.look);
    }
}

// An XBin of 512 glyphs and a palette of its own: the PNG holds its glyphs'
// bits, attribute bit 3 choosing the half, in its colours (colour numbers
// 8-15 show 0-7 when bit 3 chooses glyphs).
TEST(Render, A512GlyphXbinIsDrawnInItsOwnGlyphsAndColours) {
    constexpr int HEIGHT = 16;
    std::string xbin = "XBIN\x1a";
    xbin += std::string("\x50\x00\x19\x00", 4);  // 80 x 25
    xbin += static_cast<char>(HEIGHT);
    xbin += static_cast<char>(0x01 | 0x02 | 0x08 | 0x10);  // palette, font, no blink, 512 glyphs
    std::uint8_t palette[48];
    for (int n = 0; n < 16; ++n) {
        palette[n * 3] = static_cast<std::uint8_t>(n * 4);
        palette[n * 3 + 1] = static_cast<std::uint8_t>(63 - n * 4);
        palette[n * 3 + 2] = static_cast<std::uint8_t>(n * 13 % 64);
    }
    xbin.append(reinterpret_cast<const char*>(palette), sizeof palette);
    std::vector<std::uint8_t> glyphs(512 * HEIGHT);
    for (int c = 0; c < 512; ++c)
        for (int line = 0; line < HEIGHT; ++line) {
            auto bits = static_cast<std::uint8_t>((c & 0xFF) ^ (line * 17));
            glyphs[static_cast<std::size_t>(c * HEIGHT + line)] = c < 256 ? bits : static_cast<std::uint8_t>(~bits);
        }
    xbin.append(reinterpret_cast<const char*>(glyphs.data()), glyphs.size());
    std::vector<std::uint8_t> cells(80 * 25 * 2, 0);
    const std::uint8_t row[][2] = {{0x41, 0x17}, {0x41, 0x1F}, {0xC4, 0x12}, {0xC4, 0x1A}, {0xB0, 0x9E}};
    for (int i = 0; i < 5; ++i) {
        cells[static_cast<std::size_t>(i) * 2] = row[i][0];
        cells[static_cast<std::size_t>(i) * 2 + 1] = row[i][1];
    }
    xbin.append(reinterpret_cast<const char*>(cells.data()), cells.size());
    harness::TempTree tree;
    tree.write("pic.xb", xbin);
    auto r = harness::run_b800({"--render=out.png", "pic.xb"}, tree.root());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    Decoded png = decode(tree.path("out.png"));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, 640);  // 8 dots a character: an XBin has no other width
    ASSERT_EQ(png.height, 25 * HEIGHT);
    auto level = [](std::uint8_t v) { return static_cast<std::uint8_t>(v << 2 | v >> 4); };
    int wrong = 0;
    for (int cell = 0; cell < 5; ++cell) {
        int code = row[cell][0];
        int attribute = row[cell][1];
        int half = attribute >> 3 & 1;
        for (int line = 0; line < HEIGHT; ++line) {
            std::uint8_t bits = glyphs[static_cast<std::size_t>((half * 256 + code) * HEIGHT + line)];
            for (int dot = 0; dot < 8; ++dot) {
                bool set = (bits & (0x80 >> dot)) != 0;
                int colour = (set ? attribute & 0x0F : attribute >> 4) & 0x07;  // the plane enable takes bit 3
                const std::uint8_t* p = &png.rgb[static_cast<std::size_t>(line * 640 + cell * 8 + dot) * 3];
                bool same = p[0] == level(palette[colour * 3]) && p[1] == level(palette[colour * 3 + 1]) &&
                            p[2] == level(palette[colour * 3 + 2]);
                if (!same && ++wrong <= 3) ADD_FAILURE() << "cell " << cell << " line " << line << " dot " << dot;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The viewer's trace says both.
    auto view = harness::run_b800({"--keys=+2 Esc", "pic.xb"}, tree.root());
    std::vector<std::string> events = harness::events(view.trace);
    EXPECT_NE(std::find(events.begin(), events.end(), "font 16 512"), events.end());
    auto colours =
        std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("palette", 0) == 0; });
    ASSERT_NE(colours, events.end());
    EXPECT_EQ(colours->substr(0, 21), "palette 00FF00 10EF34");
}

TEST(Render, TheSauceRecordChoosesUnlessAnOptionSaysOtherwise) {
    struct Case {
        const char* what;
        std::uint8_t data_type;
        std::uint8_t flags;
        std::string_view font;
        std::vector<std::string> options;
        Look look;
    };
    const Case cases[] = {
        {"iCE colours", 1, 0x01, "", {}, {25, 16, 9, false, 1}},
        {"8-dot spacing", 1, 0x02, "", {}, {25, 16, 8, true, 1}},
        {"9-dot spacing", 1, 0x04, "", {}, {}},
        {"reserved spacing", 1, 0x06, "", {}, {}},
        {"the 50-row font", 1, 0x00, "IBM VGA50", {}, {25, 8, 9, true, 1}},
        {"the 25-row font", 1, 0x00, "IBM VGA", {}, {}},
        {"all three", 1, 0x03, "IBM VGA50", {}, {25, 8, 8, false, 1}},
        {"the EGA's font", 1, 0x00, "IBM EGA", {}, {25, 14, 9, true, 1, services::fonts::for_sauce_name("IBM EGA")}},
        {"an Amiga font",
         1,
         0x00,
         "Amiga Topaz 1+",
         {},
         {25, 16, 9, true, 1, services::fonts::for_sauce_name("Amiga Topaz 1+")}},
        {"not a character picture", 0, 0x03, "IBM VGA50", {}, {}},
        {"options win", 1, 0x03, "IBM VGA50", {"--blink", "--char-width=9", "--font=8x16"}, {}},
        {"--ice without the flag", 1, 0x04, "", {"--ice"}, {25, 16, 9, false, 1}},
    };
    Canvas canvas = Canvas().put(1, 1, 'Z', 0xA4).put(2, 1, 0xC4, 0x1F).put(3, 1, 0xC4, 0x1F);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::SauceFields fields;
        fields.title = "Test";
        fields.data_type = c.data_type;
        fields.flags = c.flags;
        fields.font_name = c.font;
        harness::TempTree tree;
        tree.write("pic.ans", "\x1b[5;31;42mZ\x1b[0;1;37;44m\xc4\xc4\x1a" + harness::sauce_record(fields));
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "--render=out.png");
        args.push_back("pic.ans");
        auto r = harness::run_b800(args, tree.root());
        EXPECT_EQ(r.exit_code, 0) << r.output;
        expect_png_shows(tree.path("out.png"), canvas, c.look);
    }
}

TEST(Render, ATallPictureIsWholeAndCutAtTheSeedsCanvasWithANote) {
    harness::TempTree tree;
    std::string bytes;
    for (int row = 1; row <= 230; ++row) bytes += "row " + std::to_string(row) + "\r\n";
    tree.write("tall.ans", bytes);
    auto r = harness::run_b800({"--render=tall.png", "--canvas=204", "tall.ans"}, tree.root());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(one_line(r.output)) << r.output;
    EXPECT_NE(r.output.find("204"), std::string::npos) << r.output;
    EXPECT_EQ(decode(tree.path("tall.png")).height, 204 * 16);

    r = harness::run_b800({"--render=tall.png", "tall.ans"}, tree.root());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(decode(tree.path("tall.png")).height, 230 * 16);
}

TEST(Render, AWidePictureIsDrawnAtTheWidthItsRecordGives) {
    harness::TempTree tree;
    // 100 columns: the 100th cell of row 1 is that row's, the 101st byte row 2's first.
    harness::SauceFields fields;
    fields.tinfo[0] = 100;
    tree.write("wide.ans", std::string(99, 'x') + "\x1b[1;33mZ\x1b[31mY\x1a" + harness::sauce_record(fields));
    auto r = harness::run_b800({"--render=wide.png", "wide.ans"}, tree.root());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    Canvas wide;
    wide.columns = 100;
    for (int c = 1; c <= 99; ++c) wide.put(c, 1, 'x', 0x07);
    wide.put(100, 1, 'Z', 0x0E).put(1, 2, 'Y', 0x0C);
    expect_png_shows(tree.path("wide.png"), wide, {});
    // The seed's canvas keeps 80 columns: the same bytes wrap there.
    r = harness::run_b800({"--render=seed.png", "--canvas=204", "wide.ans"}, tree.root());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    Canvas seed;
    for (int c = 1; c <= 80; ++c) seed.put(c, 1, 'x', 0x07);
    for (int c = 1; c <= 19; ++c) seed.put(c, 2, 'x', 0x07);
    seed.put(20, 2, 'Z', 0x0E).put(21, 2, 'Y', 0x0C);
    expect_png_shows(tree.path("seed.png"), seed, {});

    // Past the offset register's 510 columns the lines still wrap where the
    // record says; the columns beyond 510 are cut.
    // (A blank every ten bytes: a chunk holds at most 255.)
    fields.tinfo[0] = 600;
    auto text = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += i % 10 == 9 ? ' ' : 'x';
        return out;
    };
    tree.write("wider.ans", text(509) + "\x1b[1;33mZ" + text(90) + "\x1b[31mY\x1a" + harness::sauce_record(fields));
    r = harness::run_b800({"--render=wider.png", "wider.ans"}, tree.root());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    Canvas cut;
    cut.columns = 510;
    std::string row = text(509);
    for (int c = 1; c <= 509; ++c) cut.put(c, 1, static_cast<std::uint8_t>(row[c - 1]), 0x07);
    cut.put(510, 1, 'Z', 0x0E).put(1, 2, 'Y', 0x0C);
    expect_png_shows(tree.path("wider.png"), cut, {});
}

TEST(Render, ADirectoryTakesManyPicturesAndABadOneLeavesNoFile) {
    harness::TempTree tree;
    tree.write("a.ans", "\x1b[31mA");
    tree.write("b.ANS", "\x1b[32mB");
    tree.mkdir("out");
    auto r = harness::run_b800({"--render=out/", "a.ans", "missing.ans", "b.ANS"}, tree.root());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(one_line(r.output)) << r.output;
    EXPECT_NE(r.output.find("missing.ans"), std::string::npos) << r.output;
    expect_png_shows(tree.path("out/a.png"), Canvas().put(1, 1, 'A', 0x04), {});
    expect_png_shows(tree.path("out/b.png"), Canvas().put(1, 1, 'B', 0x02), {});
    EXPECT_EQ(others_in(tree.path("out"), {"a.png", "b.png"}), std::vector<std::string>{});

    // Two pictures of one name would write one PNG: the first keeps it.
    tree.write("sub/a.asc", "\x1b[34mC");
    auto twice = harness::run_b800({"--render=out/", "a.ans", "sub/a.asc"}, tree.root());
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_TRUE(one_line(twice.output)) << twice.output;
    EXPECT_NE(twice.output.find("sub/a.asc: not written"), std::string::npos) << twice.output;
    expect_png_shows(tree.path("out/a.png"), Canvas().put(1, 1, 'A', 0x04), {});

    // A directory named without its slash is one too.
    auto again = harness::run_b800({"--render=out", "a.ans"}, tree.root());
    EXPECT_EQ(again.exit_code, 0) << again.output;
}

TEST(Render, FailuresSayWhyInOneLineAndLeaveNoFile) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    };
    const Case cases[] = {
        {{"--render=out.png", "missing.ans"}, 1, "missing.ans"},
        {{"--render=out.png", "sub"}, 1, "sub: a folder, not a picture"},
        {{"--render=out.png", "pack.zip"}, 1, "pack.zip: a pack, not a picture"},
        {{"--render=no/such/dir/out.png", "pic.ans"}, 1, "cannot write no/such/dir/out.png"},
        {{"--render=no/such/dir/", "pic.ans"}, 1, "cannot write no/such/dir/pic.png"},
        // A pipe or a device is written through, or refused; never replaced.
        {{"--render=fifo", "pic.ans"}, 1, "cannot write fifo: a pipe that nothing reads"},
        {{"--render=/dev/full", "pic.ans"}, 1, "cannot write /dev/full: no space left on the device"},
        {{"--render=/dev/full", "blink.ans"}, 1, "cannot write /dev/full: no space left on the device"},
        {{"--render=dangling.png", "pic.ans"}, 1, "cannot write dangling.png: a link to nothing"},
        {{"--render=/dev/fd/9", "pic.ans"}, 1, "cannot write /dev/fd/9: descriptor 9 is not open"},
        {{"--render=out.png", "fifo"}, 1, "fifo: not a regular file"},
        {{"--render=out.png", "/dev/zero"}, 1, "/dev/zero: not a regular file"},
        {{"--render=out.png", "pic.ans", "pic.ans"}, 2, "takes one picture"},
        {{"--render=out.png"}, 2, "needs a picture"},
        {{"--render=", "pic.ans"}, 2, "--render needs a file name"},
        {{"--render=out.png", "--char-width=7", "pic.ans"}, 2, "bad character width '7'"},
        {{"--render=out.png", "--font=9x14", "pic.ans"}, 2, "unknown font '9x14'"},
        {{"--render=out.png", "--scale=0", "pic.ans"}, 2, "bad scale '0'"},
        {{"--render=out.png", "--scale=1.5", "pic.ans"}, 2, "bad scale '1.5'"},
        {{"--render=out.png", "--ice", "--blink", "pic.ans"}, 2, "exclude each other"},
        // A name's control bytes are shown escaped, not sent to the terminal.
        {{"--render=out.png", "\x1B]0;X\x07.ans"}, 1, "\\x1B]0;X\\x07.ans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        harness::TempTree tree;
        tree.write("pic.ans", "A");
        tree.write("blink.ans", "\x1b[5mB");  // an animated PNG
        tree.mkdir("sub");
        harness::write_zip(tree.path("pack.zip"), {{"IN.ANS", "in"}});
        ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0600), 0);
        fs::create_symlink("nowhere/x.png", tree.path("dangling.png"));
        auto r = harness::run_b800(c.args, tree.root());
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        EXPECT_TRUE(one_line(r.output)) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(others_in(tree.root(), {"pic.ans", "blink.ans", "sub", "fifo", "pack.zip", "dangling.png"}),
                  std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(tree.path("sub")));
        EXPECT_TRUE(fs::is_fifo(tree.path("fifo")));
    }
}

}  // namespace
