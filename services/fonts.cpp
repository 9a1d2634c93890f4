#include "services/fonts.h"

#include "platform/ascii.h"
#include "platform/pc/chargen.h"
#include "platform/pc/rom_fonts.h"
#include "platform/pc/video.h"

namespace services::fonts {

namespace {

#include "amiga_font.inc"

namespace rom = platform::pc::rom_fonts;

constexpr Font EGA{&rom::FONT_8X14[0][0], 14, "VGA BIOS 8x14 (fonts-pc Px_IBM_EGA8)"};
constexpr Font EIGHT_BY_EIGHT{&rom::FONT_8X8[0][0], 8, "VGA BIOS 8x8 (fonts-pc Px_IBM_CGA)"};
constexpr Font AMIGA{&AMIGA_8X16[0][0], 16, "Amiga 8x8, rows doubled (fonts-amiga Amiga-Regular)"};

struct Named {
    std::string_view name;
    const Font* font;  // nullptr: the mode's own 8x16 font
};

// The IBM names take a code page after a blank ("IBM VGA50 850").
constexpr Named IBM[] = {
    {"IBM VGA", nullptr},    {"IBM VGA50", &EIGHT_BY_EIGHT},
    {"IBM VGA25G", nullptr},  // 8x19 for a 480-line graphics screen: no such font here, the 8x16
    {"IBM EGA", &EGA},       {"IBM EGA43", &EIGHT_BY_EIGHT},
};

// The Amiga's fonts: all but the Topaz of the Workbench are fonts of the
// Amiga scene with no free copy; they are shown in that Topaz, which they
// were drawn to stand in for.
constexpr Named OTHER[] = {
    {"Amiga Topaz 1", &AMIGA},      {"Amiga Topaz 1+", &AMIGA},   {"Amiga Topaz 2", &AMIGA},
    {"Amiga Topaz 2+", &AMIGA},     {"Amiga P0T-NOoDLE", &AMIGA}, {"Amiga MicroKnight", &AMIGA},
    {"Amiga MicroKnight+", &AMIGA}, {"Amiga mOsOul", &AMIGA},
};

}  // namespace

const Font* for_sauce_name(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
    for (const Named& entry : OTHER)
        if (platform::ascii::equal_folded(name, entry.name)) return entry.font;
    // The longest IBM name that the name starts with, whole or before a blank.
    const Named* best = nullptr;
    for (const Named& entry : IBM) {
        if (name.size() < entry.name.size() ||
            !platform::ascii::equal_folded(name.substr(0, entry.name.size()), entry.name))
            continue;
        if (name.size() > entry.name.size() && name[entry.name.size()] != ' ') continue;
        if (best == nullptr || entry.name.size() > best->name.size()) best = &entry;
    }
    return best == nullptr ? nullptr : best->font;
}

bool load_for_sauce(const platform::dos::sauce::Record& record) {
    namespace sauce = platform::dos::sauce;
    if (record.data_type != sauce::DATA_TYPE_CHARACTER && record.data_type != sauce::DATA_TYPE_BINARY_TEXT)
        return false;
    const Font* font = for_sauce_name(sauce::font_name(record));
    return font != nullptr && platform::pc::video::load_font(font->glyphs, platform::pc::chargen::GLYPHS, font->height);
}

}  // namespace services::fonts
