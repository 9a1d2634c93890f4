#include "host/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string_view>

#include "platform/ascii.h"

namespace host::options {

const char* const USAGE =
    "usage: b800 [OPTION]... [PICTURE | DIRECTORY | PATTERN]\n"
    "\n"
    "Shows ANSI art: a picture named on the command line at once, or a browser of\n"
    "the directory (with the SAUCE title and author of each picture).\n"
    "\n"
    "Options (before the argument):\n"
    "  --display=terminal|window|headless  where to show the PC screen\n"
    "                        (default: the terminal if it is one, else the window)\n"
    "  --drive=L:PATH        make host directory PATH drive L: (D to Z; repeatable)\n"
    "  --ice, --blink        every picture with bright backgrounds (bit 7; the VGA's\n"
    "                        blink off for the run) or blinking (default: as its\n"
    "                        SAUCE record says)\n"
    "  --pixels=auto|kitty|sixel|off  terminal: draw pixels with kitty graphics or\n"
    "                        sixel, or text cells (default: what the terminal shows)\n"
    "  --render=OUT.png|DIR/ write the picture (or each into DIR/NAME.png) as a PNG;\n"
    "                        with --char-width=8|9, --font=8x16|8x8, --scale=N,\n"
    "                        --ice or --blink (default: as its SAUCE record says)\n"
    "  --aspect=1:1|4:3      window: square pixels or 4:3 rows; --char-width too\n"
    "  --canvas=204          the seed's canvas: pictures cut at 204 rows of 80 columns\n"
    "  --keys=SCRIPT         headless: the keys to type, as a timeline\n"
    "  --trace=FILE          headless: write frames and events to FILE (- for stdout)\n"
    "  --help, --version     print this or the version, and exit\n"
    "  --                    end of options\n"
    "\n"
    "Keys: arrows, PgUp/PgDn, Home/End and Enter in the browser; arrows and\n"
    "PgUp/PgDn scroll a picture, Home/End jump, Enter or Space stop, F1 asks for\n"
    "50 lines for the next pictures, Esc leaves.\n";

namespace {

// CLI11 checks: an empty string accepts the value, any other text is the
// message of the one-line error.
std::string check_display(const std::string& value) {
    if (value == "terminal" || value == "window" || value == "headless") return {};
    return "unknown display '" + value + "' (terminal, window or headless)";
}

std::string check_drive(const std::string& value) {
    char letter = value.empty() ? '\0' : value[0];
    letter = platform::ascii::to_upper(letter);
    if (value.size() < 3 || value[1] != ':' || letter < 'D' || letter > 'Z')
        return "bad drive '" + value + "' (want L:PATH with L from D to Z)";
    return {};
}

std::string check_render(const std::string& value) {
    if (value.empty()) return "--render needs a file name (OUT.png, or DIR/ for many pictures)";
    return {};
}

std::string check_char_width(const std::string& value) {
    if (value == "8" || value == "9") return {};
    return "bad character width '" + value + "' (8 or 9)";
}

std::string check_font(const std::string& value) {
    if (value == "8x16" || value == "8x8") return {};
    return "unknown font '" + value + "' (8x16 or 8x8)";
}

std::string check_scale(const std::string& value) {
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '0' + MAX_RENDER_SCALE) return {};
    return "bad scale '" + value + "' (a whole number from 1 to " + std::to_string(MAX_RENDER_SCALE) + ")";
}

std::string check_trace(const std::string& value) {
    if (value.empty()) return "--trace needs a file name (or - for standard output)";
    return {};
}

std::string check_canvas(const std::string& value) {
    if (value == "204") return {};
    return "bad canvas '" + value + "' (204, the seed's: text memory, 80 columns)";
}

std::string check_aspect(const std::string& value) {
    if (value == "1:1" || value == "4:3") return {};
    return "bad aspect '" + value + "' (1:1 or 4:3)";
}

std::string check_pixels(const std::string& value) {
    if (value == "auto" || value == "kitty" || value == "sixel" || value == "off") return {};
    return "unknown --pixels '" + value + "' (auto, kitty, sixel or off)";
}

PixelsKind pixels_kind(const std::string& value) {
    if (value == "kitty") return PixelsKind::KITTY;
    if (value == "sixel") return PixelsKind::SIXEL;
    if (value == "off") return PixelsKind::OFF;
    return PixelsKind::AUTO;
}

DisplayKind display_kind(const std::string& value) {
    if (value == "terminal") return DisplayKind::TERMINAL;
    if (value == "window") return DisplayKind::WINDOW;
    return DisplayKind::HEADLESS;
}

// The length of the valid UTF-8 sequence at the start of `text`, 0 if none.
std::size_t utf8_length(std::string_view text) {
    auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    unsigned lead = byte(0);
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0) return 0;
    // The second byte's range rules out overlong forms, surrogates and code
    // points past U+10FFFF.
    unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string escape_controls(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = b < 0x80 ? (b < 0x20 || b == 0x7F ? 0 : 1) : utf8_length(text.substr(i));
        bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0 || c1) {
            for (std::size_t k = 0; k < (c1 ? 2u : 1u); ++k) {
                auto e = static_cast<unsigned char>(text[i + k]);
                out += "\\x";
                out += HEX[e >> 4];
                out += HEX[e & 15];
            }
            i += c1 ? 2 : 1;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

bool parse(int argc, const char* const* argv, Options& out, std::string& error) {
    // The options come before the program's argument: parsing stops at the
    // first word that is not one of ours, or after "--".
    int first_argument = 1;
    while (first_argument < argc) {
        std::string_view arg = argv[first_argument];
        if (arg == "--" || arg.size() < 2 || arg.substr(0, 2) != "--") break;
        ++first_argument;
    }

    CLI::App app{"b800"};
    app.set_help_flag();  // --help prints our own one-screen text
    app.allow_windows_style_options(false);
    std::string display;
    std::vector<std::string> drives;
    std::string keys;
    std::string trace;
    std::string pixels;
    // A value option given twice keeps its last value; --drive adds one each time.
    auto last = CLI::MultiOptionPolicy::TakeLast;
    auto* display_option =
        app.add_option("--display", display)->check(CLI::Validator(check_display, "KIND"))->multi_option_policy(last);
    app.add_option("--drive", drives)->check(CLI::Validator(check_drive, "L:PATH"))->allow_extra_args(false);
    auto* keys_option = app.add_option("--keys", keys)->multi_option_policy(last);
    app.add_option("--trace", trace)->check(CLI::Validator(check_trace, "FILE"))->multi_option_policy(last);
    app.add_flag("--ice", out.ice);
    auto* pixels_option =
        app.add_option("--pixels", pixels)->check(CLI::Validator(check_pixels, "KIND"))->multi_option_policy(last);
    std::string render, char_width, font, scale;
    app.add_option("--render", render)->check(CLI::Validator(check_render, "FILE"))->multi_option_policy(last);
    auto* width_option = app.add_option("--char-width", char_width)
                             ->check(CLI::Validator(check_char_width, "8|9"))
                             ->multi_option_policy(last);
    auto* font_option =
        app.add_option("--font", font)->check(CLI::Validator(check_font, "FONT"))->multi_option_policy(last);
    auto* scale_option =
        app.add_option("--scale", scale)->check(CLI::Validator(check_scale, "N"))->multi_option_policy(last);
    app.add_flag("--blink", out.blink);
    std::string canvas;
    auto* canvas_option =
        app.add_option("--canvas", canvas)->check(CLI::Validator(check_canvas, "204"))->multi_option_policy(last);
    std::string aspect;
    auto* aspect_option =
        app.add_option("--aspect", aspect)->check(CLI::Validator(check_aspect, "1:1|4:3"))->multi_option_policy(last);
    app.add_flag("--help", out.help);
    app.add_flag("--version", out.version);

    // Every word is one of ours, and a value always follows its option's
    // name after "=" (so that an empty value is still the option's, never
    // the next word): an unknown one is named in the error, not taken for
    // the program's argument.
    std::vector<std::string> words;
    for (int i = 1; i < first_argument; ++i) {
        std::string_view word = argv[i];
        auto equals = word.find('=');
        std::string name(word.substr(0, equals));
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr) {
            error = "unknown option '" + std::string(word) + "' (see b800 --help)";
            return false;
        }
        bool takes_value = option->get_expected_max() > 0;
        if (takes_value && equals == std::string_view::npos) {
            error = name + " needs a value (" + name + "=...)";
            return false;
        }
        if (!takes_value && equals != std::string_view::npos) {
            error = name + " takes no value";
            return false;
        }
        words.push_back(name);
        if (takes_value) words.emplace_back(word.substr(equals + 1));
    }
    std::reverse(words.begin(), words.end());  // CLI11 takes the words last first
    try {
        app.parse(words);
    } catch (const CLI::ParseError& e) {
        error = e.what();
        // A check's own message stands alone; CLI11 puts it after a colon.
        if (auto colon = error.find(": "); e.get_name() == "ValidationError" && colon != std::string::npos)
            error = error.substr(colon + 2);
        return false;
    }

    if (*display_option) out.display = display_kind(display);
    for (const auto& drive : drives) {
        char letter = drive[0];
        letter = platform::ascii::to_upper(letter);
        out.drives.push_back({letter, drive.substr(2)});
    }
    out.has_pixels = static_cast<bool>(*pixels_option);
    if (out.has_pixels) out.pixels = pixels_kind(pixels);
    if (out.ice && out.blink) {
        error = "--ice and --blink exclude each other";
        return false;
    }
    out.render = render;
    if (*width_option) out.char_width = char_width == "8" ? 8 : 9;
    if (*font_option) out.char_height = font == "8x8" ? 8 : 16;
    if (*scale_option) out.scale = scale[0] - '0';
    if (*aspect_option) out.four_by_three = aspect == "4:3";
    out.seed_canvas = static_cast<bool>(*canvas_option);
    out.has_keys = static_cast<bool>(*keys_option);
    out.keys = keys;
    out.trace = trace;

    int i = first_argument;
    if (i < argc && std::string_view(argv[i]) == "--") ++i;
    for (; i < argc; ++i) out.arguments.emplace_back(argv[i]);
    return true;
}

}  // namespace host::options
