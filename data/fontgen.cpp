// Build tool: rasterises TrueType copies of bitmap fonts into the glyph
// tables the program carries (one byte a scan line, bit 7 the leftmost of 8
// dots, 256 codes).
//
//   fontgen OUT.inc  NAME FONT.ttf PIXELS HEIGHT MAPPING  [NAME FONT.ttf PIXELS HEIGHT MAPPING]...
//
// writes `const std::uint8_t NAME[256][HEIGHT]` for each font, in this way:
// - cp437: the PC ROM fonts (Debian's fonts-pc). Every font unit is a whole
//   pixel at PIXELS pixels an em, so FreeType's monochrome mode gives the ROM
//   bitmaps exactly; a glyph is placed in its cell of HEIGHT lines by the
//   font's ascender, so the baseline of every code is where the ROM has it.
//   Code c is the glyph of CP437's character c; every code must have one.
// - latin1-scanlines: the Amiga's 8x8 font (Debian's fonts-amiga), whose
//   outlines draw each pixel as a bar the height of half a row, as a monitor's
//   scan lines showed it: drawn large (PIXELS an em) and sampled at the middle
//   of each bar, each of the 8 rows given HEIGHT / 8 lines (8x16: rows doubled,
//   as the Amiga's 200 lines were shown on a 400-line screen). Code c is the
//   glyph of ISO 8859-1's character c, the Amiga's character set; codes with
//   none (control codes) are blank.
// It fails when a code has no glyph where one is needed, or a glyph does not
// fit its cell.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"

namespace {

constexpr int MAX_HEIGHT = 32;
using Glyphs = std::uint8_t[256][MAX_HEIGHT];

bool fail(const std::string& message) {
    std::fprintf(stderr, "fontgen: %s\n", message.c_str());
    return false;
}

bool render(FT_Face face, FT_UInt index) {
    return FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0;
}

bool dot(const FT_Bitmap& bitmap, int x, int y) {
    if (x < 0 || y < 0 || x >= static_cast<int>(bitmap.width) || y >= static_cast<int>(bitmap.rows)) return false;
    const unsigned char* line = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
    return (line[x / 8] & (0x80 >> (x % 8))) != 0;
}

bool rasterise_cp437(FT_Face face, const char* path, int height, Glyphs& rows) {
    int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    for (int code = 0; code < 256; ++code) {
        FT_UInt index = FT_Get_Char_Index(face, platform::cp437::TO_UNICODE[code]);
        if (index == 0 || !render(face, index))
            return fail(std::string(path) + ": no glyph for code " + std::to_string(code));
        const FT_GlyphSlot slot = face->glyph;
        int top = ascender - slot->bitmap_top;
        for (int y = 0; y < static_cast<int>(slot->bitmap.rows); ++y) {
            for (int x = 0; x < static_cast<int>(slot->bitmap.width); ++x) {
                if (!dot(slot->bitmap, x, y)) continue;
                int row = top + y;
                int column = slot->bitmap_left + x;
                if (row < 0 || row >= height || column < 0 || column >= 8)
                    return fail(std::string(path) + ": glyph of code " + std::to_string(code) + " outside its cell");
                rows[code][row] = static_cast<std::uint8_t>(rows[code][row] | (0x80 >> column));
            }
        }
    }
    return true;
}

bool rasterise_latin1_scanlines(FT_Face face, const char* path, int height, Glyphs& rows) {
    if (height % 8 != 0) return fail(std::string(path) + ": latin1-scanlines needs a height of 8, 16, 24 or 32");
    int em = static_cast<int>(face->size->metrics.y_ppem);
    int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    int dot_width = static_cast<int>(face->size->metrics.max_advance >> 6) / 8;
    int row_pitch = em / 8;  // the em is the 8 rows of the cell
    if (dot_width <= 0 || row_pitch <= 1) return fail(std::string(path) + ": too few pixels an em to sample");
    int repeat = height / 8;
    for (int code = 0; code < 256; ++code) {
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) continue;  // control codes: no glyph
        FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        if (index == 0 || !render(face, index))
            return fail(std::string(path) + ": no glyph for code " + std::to_string(code));
        const FT_GlyphSlot slot = face->glyph;
        for (int row = 0; row < 8; ++row) {
            // The bar of a row lies in the upper half of its pitch: sampled a
            // quarter of the way down, the middle of the bar.
            int y = row * row_pitch + row_pitch / 4 - (ascender - slot->bitmap_top);
            std::uint8_t bits = 0;
            for (int column = 0; column < 8; ++column) {
                int x = column * dot_width + dot_width / 2 - slot->bitmap_left;
                if (dot(slot->bitmap, x, y)) bits = static_cast<std::uint8_t>(bits | (0x80 >> column));
            }
            for (int r = 0; r < repeat; ++r) rows[code][row * repeat + r] = bits;
        }
    }
    return true;
}

void write_table(std::FILE* out, const std::string& name, int height, const Glyphs& rows) {
    std::fprintf(out, "const std::uint8_t %s[256][%d] = {\n", name.c_str(), height);
    for (int code = 0; code < 256; ++code) {
        std::fprintf(out, "    {");
        for (int r = 0; r < height; ++r) std::fprintf(out, "0x%02X%s", rows[code][r], r + 1 < height ? ", " : "");
        std::fprintf(out, "},  // %02Xh\n", code);
    }
    std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7 || (argc - 2) % 5 != 0) {
        std::fprintf(stderr, "usage: fontgen OUT.inc NAME FONT.ttf PIXELS HEIGHT cp437|latin1-scanlines ...\n");
        return 2;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fail("cannot start FreeType"), 1;
    std::string text = "// Generated by data/fontgen.cpp. Do not edit.\n";
    std::string temporary = std::string(argv[1]) + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) return fail("cannot write " + temporary), 1;
    std::fputs(text.c_str(), out);
    bool ok = true;
    for (int i = 2; ok && i + 4 < argc; i += 5) {
        std::string name = argv[i];
        const char* path = argv[i + 1];
        int pixels = std::atoi(argv[i + 2]);
        int height = std::atoi(argv[i + 3]);
        std::string mapping = argv[i + 4];
        if (pixels <= 0 || height <= 0 || height > MAX_HEIGHT) {
            ok = fail(name + ": bad size");
            break;
        }
        FT_Face face = nullptr;
        if (FT_New_Face(library, path, 0, &face) != 0) {
            ok = fail(std::string("cannot open ") + path);
            break;
        }
        static Glyphs rows;
        std::memset(rows, 0, sizeof rows);
        ok = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) == 0;
        if (!ok) fail(std::string("no ") + std::to_string(pixels) + "-pixel size in " + path);
        if (ok && mapping == "cp437") {
            ok = rasterise_cp437(face, path, height, rows);
        } else if (ok && mapping == "latin1-scanlines") {
            ok = rasterise_latin1_scanlines(face, path, height, rows);
        } else if (ok) {
            ok = fail("unknown mapping " + mapping);
        }
        FT_Done_Face(face);
        if (ok) {
            std::fprintf(out, "// %s: %s at %d pixels an em, %s\n", name.c_str(), path, pixels, mapping.c_str());
            write_table(out, name, height, rows);
        }
    }
    FT_Done_FreeType(library);
    bool written = std::fclose(out) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        return 1;
    }
    if (!written || std::rename(temporary.c_str(), argv[1]) != 0)
        return fail("cannot write " + std::string(argv[1])), 1;
    return 0;
}
