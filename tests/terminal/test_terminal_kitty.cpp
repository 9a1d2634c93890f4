// The kitty presenter, played on a model of the graphics protocol that
// accepts nothing but what the presenter may write (cursor placement and
// quiet graphics commands): the model stores the images, applies the edits
// and placements, and composes the window, which must hold the
// rasteriser's screen at the fitted scale and place.
#include <png.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/pc/palette.h"
#include "platform/raster/raster.h"
#include "platform/terminal/kitty.h"

namespace {

namespace kitty = platform::terminal::kitty;
namespace fit = platform::terminal::fit;
namespace raster = platform::raster;

class KittyModel {
public:
    std::string error;
    int transmissions = 0;
    int edits = 0;
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgb;
    };
    struct Shown {
        std::uint32_t image = 0;
        int x = 0, y = 0, width = 0, height = 0;
        int column = 0, row = 0, offset_x = 0, offset_y = 0;
    };
    std::map<std::uint32_t, Image> images;
    std::map<std::uint32_t, Shown> placements;  // by image: placement 1 only

    void feed(const std::string& s) {
        std::size_t i = 0;
        while (i < s.size() && error.empty()) {
            if (s[i] != '\x1b' || i + 1 >= s.size()) return fail("byte outside a sequence", i);
            if (s.compare(i, sizeof CLEAR - 1, CLEAR) == 0) {
                // The window is black now; a terminal may drop placements on a clear.
                fill = 0;
                placements.clear();
                i += sizeof CLEAR - 1;
            } else if (s[i + 1] == '[') {
                std::size_t end = s.find('H', i);
                int row = 0, column = 0;
                if (end == std::string::npos || std::sscanf(s.c_str() + i, "\x1b[%d;%dH", &row, &column) != 2)
                    return fail("bad CUP", i);
                cursor_row_ = row - 1;
                cursor_column_ = column - 1;
                i = end + 1;
            } else if (s[i + 1] == '\\') {
                i += 2;  // a string end on its own ends nothing
            } else if (s[i + 1] == '_' && i + 2 < s.size() && s[i + 2] == 'G') {
                std::size_t end = s.find("\x1b\\", i);
                if (end == std::string::npos) return fail("unended APC", i);
                command(s.substr(i + 3, end - i - 3));
                i = end + 2;
            } else {
                return fail("unexpected escape", i);
            }
        }
    }

    // The window as the terminal draws it: `fill` where no image is.
    std::vector<std::uint8_t> compose(int width, int height, int cell_width, int cell_height) const {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3, fill);
        for (const auto& [id, p] : placements) {
            const Image& image = images.at(p.image);
            int left = p.column * cell_width + p.offset_x;
            int top = p.row * cell_height + p.offset_y;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    int wx = left + x, wy = top + y;
                    if (wx >= width || wy >= height) continue;
                    const std::uint8_t* from =
                        &image.rgb[(static_cast<std::size_t>(p.y + y) * image.width + p.x + x) * 3];
                    std::copy(from, from + 3, &out[(static_cast<std::size_t>(wy) * width + wx) * 3]);
                }
        }
        return out;
    }

    // The terminal's own background, until the window is cleared to black.
    static constexpr std::uint8_t FILL = 0x42;
    std::uint8_t fill = FILL;
    static constexpr char CLEAR[] = "\x1b[0;48;5;16m\x1b[2J";

private:
    void fail(const std::string& what, std::size_t at) { error = what + " at byte " + std::to_string(at); }

    void command(const std::string& body) {
        std::size_t semicolon = body.find(';');
        std::string keys_text = body.substr(0, semicolon);
        std::string payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
        std::map<char, long> keys;
        std::size_t k = 0;
        while (k < keys_text.size()) {
            if (k + 2 > keys_text.size() || keys_text[k + 1] != '=') return fail("bad key in " + keys_text, 0);
            char key = keys_text[k];
            std::size_t end = keys_text.find(',', k);
            std::string value = keys_text.substr(k + 2, end == std::string::npos ? std::string::npos : end - k - 2);
            // A value is a number or one letter (a=t, o=z), kept as its code.
            if (value.size() == 1 && std::isalpha(static_cast<unsigned char>(value[0])))
                keys[key] = value[0];
            else if (!value.empty() && value.size() < 10 && value.find_first_not_of("0123456789") == std::string::npos)
                keys[key] = std::stol(value);
            else
                return fail("a value neither a number nor a letter in " + keys_text, 0);
            k = end == std::string::npos ? keys_text.size() : end + 1;
        }
        if (keys['q'] != 2) return fail("a command that asks for an answer: " + keys_text, 0);
        if (chunked_) {
            // kitty takes a chunk without an action for a transmission, and
            // one of a=f without r for a new frame.
            long action = keys.count('a') ? keys['a'] : 't';
            if (action != pending_['a']) return fail("a continuation of another action", 0);
            std::size_t extra = keys.count('a') + keys.count('r');
            if (action == 'f' && keys['r'] != 1) return fail("an edit's continuation for a new frame", 0);
            if (keys.size() != 2 + extra || !keys.count('m')) return fail("a continuation with other keys", 0);
            payload_ += payload;
            if (keys['m'] == 0) {
                chunked_ = false;
                run(pending_, payload_);
            }
            return;
        }
        if (keys['m'] == 1) {
            chunked_ = true;
            pending_ = keys;
            payload_ = payload;
            return;
        }
        run(keys, payload);
    }

    // A base64 PNG payload as RGB.
    bool decode_png(const std::string& base64, int& width, int& height, std::vector<std::uint8_t>& rgb) {
        static const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<std::uint8_t> png;
        std::uint32_t bits = 0;
        int count = 0;
        for (char c : base64) {
            if (c == '=') break;
            std::size_t v = ALPHABET.find(c);
            if (v == std::string::npos) return fail("not base64", 0), false;
            bits = bits << 6 | static_cast<std::uint32_t>(v);
            count += 6;
            if (count >= 8) {
                count -= 8;
                png.push_back(static_cast<std::uint8_t>(bits >> count));
            }
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return fail("not a PNG", 0), false;
        image.format = PNG_FORMAT_RGB;
        rgb.assign(PNG_IMAGE_SIZE(image), 0);
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return fail("a broken PNG", 0), false;
        width = static_cast<int>(image.width);
        height = static_cast<int>(image.height);
        return true;
    }

    void run(std::map<char, long>& keys, const std::string& payload) {
        long action = keys['a'];
        std::uint32_t id = static_cast<std::uint32_t>(keys['i']);
        if (action == 't') {
            if (keys['f'] != 100) return fail("not a PNG", 0);
            Image image;
            if (!decode_png(payload, image.width, image.height, image.rgb)) return;
            if (image.width > 10000 || image.height > 10000) return fail("an image kitty refuses, over 10000", 0);
            images[id] = image;
            ++transmissions;
        } else if (action == 'f') {
            if (keys['r'] != 1 || keys['X'] != 1 || !images.count(id)) return fail("an edit of no image", 0);
            Image& image = images[id];
            int x = static_cast<int>(keys['x']), y = static_cast<int>(keys['y']);
            int w = 0, h = 0;
            std::vector<std::uint8_t> rgb;
            if (keys['f'] != 100 || !decode_png(payload, w, h, rgb)) return fail("an edit not a PNG", 0);
            if (x + w > image.width || y + h > image.height) return fail("an edit outside the image", 0);
            for (int row = 0; row < h && error.empty(); ++row)
                std::copy(&rgb[static_cast<std::size_t>(row) * w * 3], &rgb[static_cast<std::size_t>(row + 1) * w * 3],
                          &image.rgb[(static_cast<std::size_t>(y + row) * image.width + x) * 3]);
            ++edits;
        } else if (action == 'p') {
            if (!images.count(id) || keys['p'] != 1 || keys['C'] != 1) return fail("a placement of no image", 0);
            const Image& image = images[id];
            Shown p{id,
                    static_cast<int>(keys['x']),
                    static_cast<int>(keys['y']),
                    static_cast<int>(keys['w']),
                    static_cast<int>(keys['h']),
                    cursor_column_,
                    cursor_row_,
                    static_cast<int>(keys['X']),
                    static_cast<int>(keys['Y'])};
            if (p.x + p.width > image.width || p.y + p.height > image.height)
                return fail("a source rectangle outside the image", 0);
            placements[id] = p;
        } else if (action == 'd') {
            if (keys['d'] == 'i') {
                placements.erase(id);
            } else if (keys['d'] == 'I') {
                placements.erase(id);
                images.erase(id);
            } else {
                fail("an unknown delete", 0);
            }
        } else {
            fail("an unknown action", 0);
        }
    }

    int cursor_row_ = 0;
    int cursor_column_ = 0;
    bool chunked_ = false;
    std::map<char, long> pending_;
    std::string payload_;
};

struct Presented {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(32768, 0);
    platform::pc::display::Frame frame;
    fit::Window window{100, 30, 9, 16};  // 900 x 480: 720 x 400 at 90, 40
    kitty::Presenter presenter;
    KittyModel model;
    Presented() {
        frame.text_memory = memory.data();
        frame.cursor_visible = false;
        std::mt19937 random(5);
        for (int i = 0; i < 80 * 60; ++i) {
            memory[static_cast<std::size_t>(i) * 2] = static_cast<std::uint8_t>(random() % 256);
            memory[static_cast<std::size_t>(i) * 2 + 1] = static_cast<std::uint8_t>(random() % 128);
        }
        presenter.set_window(window);
    }
    void scroll_to(int position) {
        frame.start_address = static_cast<std::uint16_t>(position / 16 * 80);
        frame.preset_row_scan = static_cast<std::uint8_t>(position % 16);
    }
    // Presents the frame and plays the output; returns the bytes written.
    std::size_t show() {
        std::string out;
        presenter.present(frame, out);
        model.feed(out);
        frame.number++;
        return out.size();
    }
    // The window must hold the rasteriser's screen, scaled and centred.
    void expect_window_shows_frame(const char* what) {
        ASSERT_EQ(model.error, "") << what;
        int width = window.columns * window.cell_width, height = window.rows * window.cell_height;
        std::vector<std::uint8_t> got = model.compose(width, height, window.cell_width, window.cell_height);
        std::vector<std::uint8_t> screen(720 * 400);
        raster::draw_frame(frame, raster::Style{}, raster::Image{screen.data(), 720, 400, 720});
        const fit::Fit& f = presenter.fit();
        // Black around the picture.
        std::vector<std::uint8_t> want(got.size(), 0);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const auto& c = frame.colours[screen[static_cast<std::size_t>(y / f.scale) * 720 + x / f.scale]];
                std::uint8_t* p = &want[(static_cast<std::size_t>(f.top + y) * width + f.left + x) * 3];
                p[0] = c.red, p[1] = c.green, p[2] = c.blue;
            }
        int wrong = 0;
        for (std::size_t i = 0; i < got.size(); i += 3)
            wrong += got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2];
        EXPECT_EQ(wrong, 0) << what << ": pixels unlike the rasteriser's";
    }
};

TEST(TerminalKitty, TextMemoryGoesOnceAndEachScanLineStepIsAPlacement) {
    Presented s;
    s.show();
    s.expect_window_shows_frame("at the top");
    EXPECT_EQ(s.model.transmissions, 1);
    for (int position : {1, 2, 17, 18, 303, 560, 561}) {
        s.scroll_to(position);
        std::size_t bytes = s.show();
        EXPECT_LT(bytes, 100u) << "a step to " << position;
        s.expect_window_shows_frame(("at " + std::to_string(position)).c_str());
    }
    EXPECT_EQ(s.model.transmissions, 1);
    EXPECT_EQ(s.model.placements.size(), 1u);
    // Nothing changed: nothing is written.
    EXPECT_EQ(s.show(), 0u);
}

TEST(TerminalKitty, AWidePictureIsOneImageAtItsPitchPlacedByColumnAndPanning) {
    Presented s;
    s.frame.row_pitch = 160;  // rows of 160 cells: text memory holds 102 of them
    s.show();
    s.expect_window_shows_frame("at the top left");
    const struct {
        int row, column, pan;
    } steps[] = {{0, 0, 1}, {0, 0, 8}, {0, 1, 0}, {3, 40, 5}, {60, 79, 8}, {60, 80, 0}, {101, 80, 0}};
    for (const auto& step : steps) {
        s.frame.start_address = static_cast<std::uint16_t>(step.row * 160 + step.column);
        s.frame.panning = static_cast<std::uint8_t>(step.pan);
        std::size_t bytes = s.show();
        std::string where =
            std::to_string(step.row) + "," + std::to_string(step.column) + "+" + std::to_string(step.pan);
        EXPECT_LT(bytes, 100u) << "a step to " << where;
        s.expect_window_shows_frame(where.c_str());
    }
    EXPECT_EQ(s.model.transmissions, 1);
    // Past the row's last 80 columns the screen takes the next row's first
    // cells: a screen of its own.
    s.frame.start_address = 81;
    s.frame.panning = 0;
    s.show();
    s.expect_window_shows_frame("wrapping into the next row");
}

TEST(TerminalKitty, ChangedRowsAreSentAsEditsOfTheImage) {
    Presented s;
    s.show();
    for (int cell = 30 * 80; cell < 32 * 80; ++cell) s.memory[static_cast<std::size_t>(cell) * 2] ^= 0x55;
    s.memory[204 * 160 + 127] = 0x4e;  // the last cell of text memory
    s.scroll_to(30 * 16 + 5);
    s.show();
    EXPECT_EQ(s.model.transmissions, 1);
    EXPECT_EQ(s.model.edits, 1);
    s.expect_window_shows_frame("rows 30 and 31 changed");
    s.scroll_to(180 * 16);
    s.show();
    s.expect_window_shows_frame("the end of text memory and beyond");
}

TEST(TerminalKitty, OtherGlyphsOrColoursSendTheImageAgainInThem) {
    Presented s;
    s.show();
    // A font of the frame's own, 512 glyphs in two tables: each glyph a pattern of its code.
    std::vector<std::uint8_t> font(2 * 256 * 32);
    for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>(i * 7 + i / 32);
    s.frame.font[0] = font.data();
    s.frame.font[1] = font.data() + 256 * 32;
    s.frame.font_generation = 1;
    s.show();
    EXPECT_EQ(s.model.transmissions, 2);
    s.expect_window_shows_frame("in the frame's font");
    s.frame.colours[1] = {0x12, 0x34, 0x56};
    s.frame.colours[14] = {0xFE, 0xDC, 0xBA};
    s.show();
    EXPECT_EQ(s.model.transmissions, 3);
    s.expect_window_shows_frame("in the frame's colours");
    s.scroll_to(100);
    EXPECT_LT(s.show(), 100u) << "a step is a placement again";
    s.expect_window_shows_frame("scrolled in them");
}

TEST(TerminalKitty, BlinkingCellsShowInBothPhasesAndITurnsThemOff) {
    Presented s;
    s.memory[10 * 160 + 1] = 0x9e;  // yellow on blue, blinking
    s.memory[10 * 160 + 3] = 0xf0;
    s.scroll_to(5 * 16 + 3);
    s.show();
    s.expect_window_shows_frame("shown phase");
    s.frame.blink_visible = false;
    std::size_t bytes = s.show();
    EXPECT_LT(bytes, 200u) << "a phase change";
    s.expect_window_shows_frame("hidden phase");
    EXPECT_EQ(s.model.placements.size(), 1u);
    // A blinking cell's background changed while hidden: both images are edited.
    s.memory[10 * 160 + 1] = 0xae;
    s.show();
    s.expect_window_shows_frame("changed while hidden");
    s.frame.blink_visible = true;
    s.show();
    s.expect_window_shows_frame("shown again");
    // iCE: bit 7 is a bright background, drawn anew.
    s.frame.blink_enabled = false;
    s.show();
    s.expect_window_shows_frame("blink off");
}

TEST(TerminalKitty, ScreensTheImageCannotShowGoAsThemselves) {
    Presented s;
    s.show();
    s.frame.cursor_visible = true;
    s.frame.cursor_column = 4;
    s.frame.cursor_row = 3;
    s.show();
    s.expect_window_shows_frame("the cursor shown");
    EXPECT_EQ(s.model.placements.size(), 1u);
    s.frame.cursor_visible = false;
    s.frame.start_address = 40;  // half a row
    s.show();
    s.expect_window_shows_frame("a start address inside a row");
    s.frame.start_address = 230 * 80;  // past the canvas
    s.show();
    s.expect_window_shows_frame("past text memory");
    s.scroll_to(16 * 16 + 4);
    s.show();
    s.expect_window_shows_frame("back on the canvas");
    EXPECT_EQ(s.model.placements.size(), 1u);
}

TEST(TerminalKitty, FiftyLinesHoldTheShiftBelowTheCharacterHeight) {
    Presented s;
    s.frame.rows = 50;
    s.frame.char_height = 8;
    for (int preset : {0, 3, 7, 8, 12, 15}) {
        s.frame.start_address = 20 * 80;
        s.frame.preset_row_scan = static_cast<std::uint8_t>(preset);
        s.show();
        s.expect_window_shows_frame(("preset " + std::to_string(preset)).c_str());
    }
    EXPECT_EQ(s.model.transmissions, 1);
}

TEST(TerminalKitty, AResizeSendsEverythingAgainAtTheNewScale) {
    Presented s;
    s.show();
    s.window = {200, 50, 8, 20};  // 1600 x 1000: scale 2
    s.presenter.set_window(s.window);
    s.scroll_to(77);
    s.show();
    EXPECT_EQ(s.presenter.fit().scale, 2);
    EXPECT_EQ(s.model.transmissions, 2);
    EXPECT_EQ(s.model.images.size(), 1u) << "the old image was deleted";
    s.expect_window_shows_frame("scale 2");
    // Smaller than the picture: the largest that fits, and nothing outside the window.
    s.window = {70, 20, 9, 16};
    s.presenter.set_window(s.window);
    s.show();
    EXPECT_EQ(s.presenter.fit().scale, 0);
    EXPECT_EQ(s.model.error, "");
    EXPECT_LE(s.model.placements.begin()->second.width, 630);
    // The terminal lost everything (the program was stopped and went on).
    s.model = KittyModel{};
    s.presenter.invalidate();
    s.window = {100, 30, 9, 16};
    s.presenter.set_window(s.window);
    s.show();
    s.expect_window_shows_frame("after invalidate");
}

TEST(TerminalKitty, TheScaleStaysWhereTheTallImageIsOneKittyTakes) {
    Presented s;
    s.window = {400, 120, 9, 18};  // 3600 x 2160: scale 5 would fit the window
    s.presenter.set_window(s.window);
    s.show();
    EXPECT_EQ(s.presenter.fit().scale, 2);
    s.expect_window_shows_frame("25 rows on a large window");
    s.frame.rows = 50;
    s.frame.char_height = 8;
    s.show();
    EXPECT_EQ(s.presenter.fit().scale, 4);
    s.expect_window_shows_frame("50 rows on a large window");
}

TEST(TerminalKitty, TheWayOutDeletesEveryImage) {
    Presented s;
    s.memory[1] = 0x8f;
    s.show();
    s.frame.cursor_visible = true;
    s.show();
    ASSERT_EQ(s.model.images.size(), 3u);
    std::string leave;
    kitty::append_remove_all(leave);
    s.model.feed(leave);
    EXPECT_EQ(s.model.error, "");
    EXPECT_TRUE(s.model.images.empty());
    EXPECT_TRUE(s.model.placements.empty());
    // It ends a command broken off in the middle, too.
    EXPECT_EQ(leave.rfind("\x1b\\", 0), 0u);
}

}  // namespace
