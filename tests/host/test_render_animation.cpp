// Moving pictures out: --render of blinking cells and of a playback writes
// animated PNGs. They are decoded here chunk by chunk (a reader of our own
// of the APNG chunks, with zlib, and libpng for the default image), each
// frame composed as a viewer composes it, and compared with what the
// rasteriser draws of the text memory the frame must show.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/pc/palette.h"
#include "platform/raster/raster.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
namespace display = platform::pc::display;
namespace raster = platform::raster;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

struct Apng {
    int width = 0;
    int height = 0;
    std::uint32_t frames_declared = 0;
    std::uint32_t plays = 0;
    std::vector<std::uint8_t> palette;  // 16 RGB triples
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
        double delay_s = 0;
        std::vector<std::uint8_t> canvas;  // the whole image after this frame, one index a pixel
    };
    std::vector<Frame> frames;
    std::string error;
};

// Undoes the PNG row filters (all five) of a 4-bit image of `width` pixels.
bool unfilter(std::vector<std::uint8_t>& raw, int width, int height, std::vector<std::uint8_t>& indices) {
    std::size_t stride = static_cast<std::size_t>(width + 1) / 2;
    if (raw.size() != (stride + 1) * static_cast<std::size_t>(height)) return false;
    std::vector<std::uint8_t> previous(stride, 0), row(stride);
    indices.assign(static_cast<std::size_t>(width * height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = raw.data() + static_cast<std::size_t>(y) * (stride + 1);
        std::uint8_t filter = in[0];
        for (std::size_t i = 0; i < stride; ++i) {
            int a = i > 0 ? row[i - 1] : 0, b = previous[i], c = i > 0 ? previous[i - 1] : 0;
            int predictor = 0;
            switch (filter) {
            case 0: predictor = 0; break;
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: {
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return false;
            }
            row[i] = static_cast<std::uint8_t>(in[1 + i] + predictor);
        }
        for (int x = 0; x < width; ++x)
            indices[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
        previous = row;
    }
    return true;
}

Apng read_apng(const fs::path& path) {
    Apng out;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 || std::memcmp(b.data(), signature, 8) != 0) {
        out.error = "no PNG signature";
        return out;
    }
    std::uint32_t sequence = 0;
    Apng::Frame pending;
    bool have_pending = false;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> canvas;
    auto end_frame = [&]() -> bool {
        if (!have_pending) return true;
        std::size_t stride = static_cast<std::size_t>(pending.width + 1) / 2 + 1;
        std::vector<std::uint8_t> raw(stride * static_cast<std::size_t>(pending.height));
        uLongf size = raw.size();
        if (uncompress(raw.data(), &size, data.data(), data.size()) != Z_OK || size != raw.size()) return false;
        std::vector<std::uint8_t> indices;
        if (!unfilter(raw, pending.width, pending.height, indices)) return false;
        if (canvas.empty()) canvas.assign(static_cast<std::size_t>(out.width * out.height), 0);
        for (int y = 0; y < pending.height; ++y)
            std::memcpy(canvas.data() + static_cast<std::size_t>((pending.y + y) * out.width + pending.x),
                        indices.data() + static_cast<std::size_t>(y * pending.width), pending.width);
        pending.canvas = canvas;
        out.frames.push_back(pending);
        data.clear();
        have_pending = false;
        return true;
    };
    for (std::size_t i = 8; i + 12 <= b.size();) {
        std::uint32_t length = be32(&b[i]);
        const std::uint8_t* type = &b[i + 4];
        const std::uint8_t* body = &b[i + 8];
        if (i + 12 + length > b.size()) {
            out.error = "a chunk runs past the end";
            return out;
        }
        if (crc32(0, type, 4 + length) != be32(body + length)) {
            out.error = "a bad CRC";
            return out;
        }
        std::string name(reinterpret_cast<const char*>(type), 4);
        if (name == "IHDR") {
            out.width = static_cast<int>(be32(body));
            out.height = static_cast<int>(be32(body + 4));
            if (body[8] != 4 || body[9] != 3) out.error = "not a 4-bit palette image";
        } else if (name == "PLTE") {
            out.palette.assign(body, body + length);
        } else if (name == "acTL") {
            out.frames_declared = be32(body);
            out.plays = be32(body + 4);
        } else if (name == "fcTL") {
            if (!end_frame()) out.error = "a frame does not decode";
            if (be32(body) != sequence++) out.error = "fcTL out of sequence";
            pending = {};
            pending.width = static_cast<int>(be32(body + 4));
            pending.height = static_cast<int>(be32(body + 8));
            pending.x = static_cast<int>(be32(body + 12));
            pending.y = static_cast<int>(be32(body + 16));
            pending.delay_s = static_cast<double>(be16(body + 20)) / std::max<int>(1, be16(body + 22));
            if (body[24] != 0 || body[25] != 0) out.error = "a dispose or blend op other than none/source";
            if (pending.x + pending.width > out.width || pending.y + pending.height > out.height)
                out.error = "a frame outside the canvas";
            have_pending = true;
        } else if (name == "IDAT") {
            data.insert(data.end(), body, body + length);
        } else if (name == "fdAT") {
            if (be32(body) != sequence++) out.error = "fdAT out of sequence";
            data.insert(data.end(), body + 4, body + length);
        } else if (name == "IEND") {
            if (!end_frame()) out.error = "a frame does not decode";
        }
        if (!out.error.empty()) return out;
        i += 12 + length;
    }
    return out;
}

// What the rasteriser shows of `memory` on the 80x25 screen, one index a pixel.
std::vector<std::uint8_t> screen_of(const std::vector<std::uint8_t>& memory, bool blink_visible) {
    display::Frame frame;
    frame.text_memory = memory.data();
    frame.cursor_visible = false;
    frame.blink_visible = blink_visible;
    raster::Style style;
    std::vector<std::uint8_t> pixels(720 * 400);
    raster::draw_frame(frame, style, {pixels.data(), 720, 400, 720});
    return pixels;
}

std::vector<std::uint8_t> blank_memory() { return std::vector<std::uint8_t>(display::TEXT_MEMORY_BYTES, 0); }

void put(std::vector<std::uint8_t>& memory, int column, int row, std::uint8_t code, std::uint8_t attribute) {
    std::size_t at = static_cast<std::size_t>((row - 1) * 80 + (column - 1)) * 2;
    memory[at] = code;
    memory[at + 1] = attribute;
}

std::vector<std::uint8_t> default_palette() {
    std::vector<std::uint8_t> out;
    for (const auto& c : platform::pc::palette::DEFAULT_COLOURS) out.insert(out.end(), {c.red, c.green, c.blue});
    return out;
}

TEST(RenderAnimation, BlinkingCellsGiveBothPhasesAsTheVgaBlinksThem) {
    harness::TempTree tree;
    tree.write("blink.ans", "\x1b[5;31mBLINK\x1b[0m steady\r\n");
    auto run = harness::run_b800({"--render=blink.png", "blink.ans"}, tree.root());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    Apng apng = read_apng(tree.path("blink.png"));
    ASSERT_EQ(apng.error, "");
    EXPECT_EQ(apng.width, 720);
    EXPECT_EQ(apng.height, 400);
    EXPECT_EQ(apng.palette, default_palette());
    ASSERT_EQ(apng.frames.size(), 2u);
    EXPECT_EQ(apng.frames_declared, 2u);
    EXPECT_EQ(apng.plays, 0u);  // for ever, as the VGA blinks

    auto memory = blank_memory();
    for (int i = 0; i < 5; ++i) put(memory, 1 + i, 1, static_cast<std::uint8_t>("BLINK"[i]), 0x84);
    put(memory, 6, 1, ' ', 0x07);
    for (int i = 0; i < 6; ++i) put(memory, 7 + i, 1, static_cast<std::uint8_t>("steady"[i]), 0x07);
    for (int phase = 0; phase < 2; ++phase) {
        // 16 frames of 70.086 Hz each.
        EXPECT_NEAR(apng.frames[phase].delay_s, 16 / 70.086, 1e-6) << phase;
        EXPECT_EQ(apng.frames[phase].canvas, screen_of(memory, phase == 0)) << phase;
    }
    EXPECT_NE(apng.frames[0].canvas, apng.frames[1].canvas);

    // A reader without APNG sees the shown phase.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, tree.path("blink.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    auto shown = screen_of(memory, true);
    for (std::size_t i = 0; i < shown.size(); i += 997)
        ASSERT_EQ(rgb[i * 3], platform::pc::palette::DEFAULT_COLOURS[shown[i]].red) << i;
}

TEST(RenderAnimation, WithoutBlinkOrWithIceTheStillPngStays) {
    harness::TempTree tree;
    tree.write("plain.ans", "\x1b[31mred\x1b[0m\r\n");
    tree.write("blink.ans", "\x1b[5;31mBLINK\x1b[0m\r\n");
    // Blank cells with the blink bit look the same in both phases.
    tree.write("blanks.ans", "\x1b[5;41m   \x1b[0m\r\n");
    for (auto args : {std::vector<std::string>{"--render=out.png", "plain.ans"},
                      std::vector<std::string>{"--render=out.png", "--ice", "blink.ans"},
                      std::vector<std::string>{"--render=out.png", "blanks.ans"}}) {
        auto run = harness::run_b800(args, tree.root());
        ASSERT_EQ(run.exit_code, 0) << run.output;
        Apng apng = read_apng(tree.path("out.png"));
        ASSERT_EQ(apng.error, "") << args.back();
        EXPECT_EQ(apng.frames_declared, 0u) << args.back();  // no acTL: a still PNG
        EXPECT_EQ(apng.frames.size(), 0u) << args.back();
    }
}

TEST(RenderAnimation, APlaybackIsItsFramesEndingOnTheWholePicture) {
    // 24 bytes at 2,400 bits a second: 4.17 ms each, 3.4 a frame, 100 ms in all.
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWX";
    harness::TempTree tree;
    tree.write("abc.ans", text);
    auto run = harness::run_b800({"--render=abc.png", "--baud=2400", "abc.ans"}, tree.root());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    Apng apng = read_apng(tree.path("abc.png"));
    ASSERT_EQ(apng.error, "");
    EXPECT_EQ(apng.plays, 1u);  // once, to rest on the picture
    ASSERT_GE(apng.frames.size(), 7u);
    EXPECT_EQ(apng.frames_declared, apng.frames.size());

    // Each frame shows the letters arrived by its time; the first, nothing.
    double at_s = 0;
    std::size_t shown_before = 0;
    for (std::size_t f = 0; f < apng.frames.size(); ++f) {
        const auto& frame = apng.frames[f];
        auto memory = blank_memory();
        std::size_t arrived = std::min(text.size(), static_cast<std::size_t>((at_s + 1e-9) * 240));
        if (f + 1 == apng.frames.size()) arrived = text.size();
        for (std::size_t i = 0; i < arrived; ++i)
            put(memory, static_cast<int>(i) + 1, 1, static_cast<std::uint8_t>(text[i]), 0x07);
        EXPECT_EQ(frame.canvas, screen_of(memory, true)) << "frame " << f << " at " << at_s << " s";
        EXPECT_GE(arrived, shown_before) << f;
        shown_before = arrived;
        at_s += frame.delay_s;
    }
    // The picture is whole at 100 ms, within a frame.
    double whole_at = at_s - apng.frames.back().delay_s;
    EXPECT_NEAR(whole_at, 0.100, 1.0 / 70.086);

    // The last frame is what the still PNG of the picture shows.
    auto still = harness::run_b800({"--render=still.png", "abc.ans"}, tree.root());
    ASSERT_EQ(still.exit_code, 0) << still.output;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, tree.path("still.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const auto& last = apng.frames.back().canvas;
    ASSERT_EQ(rgb.size(), last.size() * 3);
    for (std::size_t i = 0; i < last.size(); ++i)
        ASSERT_EQ(rgb[i * 3 + 1], platform::pc::palette::DEFAULT_COLOURS[last[i]].green) << i;
}

}  // namespace
