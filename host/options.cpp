#include "host/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>

#include "platform/ascii.h"

namespace host::options {

namespace {

// One word of an option that takes a fixed set, and what it stands for.
template <class T>
struct Word {
    std::string_view word;
    T value;
};

// `value` as one of `words`; else "`refusal` 'value' (a, b or c)".
template <class T, std::size_t N>
std::string choose(std::string_view refusal, std::string_view value, const Word<T> (&words)[N], T& out) {
    for (const auto& w : words) {
        if (w.word == value) {
            out = w.value;
            return {};
        }
    }
    std::string message = std::string(refusal) + " '" + std::string(value) + "' (";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) message += i + 1 == N ? " or " : ", ";
        message += words[i].word;
    }
    return message + ")";
}

constexpr Word<DisplayKind> DISPLAYS[] = {
    {"terminal", DisplayKind::TERMINAL}, {"window", DisplayKind::WINDOW}, {"headless", DisplayKind::HEADLESS}};
constexpr Word<PixelsKind> PIXELS[] = {
    {"auto", PixelsKind::AUTO}, {"kitty", PixelsKind::KITTY}, {"sixel", PixelsKind::SIXEL}, {"off", PixelsKind::OFF}};
constexpr Word<int> CHAR_WIDTHS[] = {{"8", 8}, {"9", 9}};
constexpr Word<int> FONTS[] = {{"8x16", 16}, {"8x8", 8}};
constexpr Word<bool> ASPECTS[] = {{"1:1", false}, {"4:3", true}};

std::string take_drive(Options& out, std::string_view value) {
    char letter = platform::ascii::to_upper(value.empty() ? '\0' : value[0]);
    if (value.size() < 3 || value[1] != ':' || letter < 'D' || letter > 'Z')
        return "bad drive '" + std::string(value) + "' (want L:PATH with L from D to Z)";
    out.drives.push_back({letter, std::string(value.substr(2))});
    return {};
}

std::string take_scale(Options& out, std::string_view value) {
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '0' + MAX_RENDER_SCALE) {
        out.scale = value[0] - '0';
        return {};
    }
    return "bad scale '" + std::string(value) + "' (a whole number from 1 to " + std::to_string(MAX_RENDER_SCALE) + ")";
}

std::string take_baud(Options& out, std::string_view value) {
    std::uint32_t bps = 0;
    bool digits = !value.empty() && value.size() <= 6;
    for (char c : value) {
        if (c < '0' || c > '9') digits = false;
        bps = bps * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!digits || bps < 300 || bps > 115200)
        return "bad rate '" + std::string(value) + "' (bits a second, 300 to 115200)";
    out.baud = bps;
    return {};
}

// A file name: anything but empty.
std::string take_name(std::string& out, std::string_view option, std::string_view value, std::string_view wanted) {
    if (value.empty()) return std::string(option) + " needs a file name (" + std::string(wanted) + ")";
    out = value;
    return {};
}

// The options, as --help lists them. A row: name, values, help, what it
// sets, the runs it goes with (all when left out), a one-letter form.
const Option TABLE[] = {
    {"--display", "terminal|window|headless",
     "where to show the PC screen\n(default: the terminal if it is one, else the window)",
     [](Options& o, std::string_view v) { return choose("unknown display", v, DISPLAYS, o.display); }},
    {"--drive", "L:PATH", "make host directory PATH drive L: (D to Z; repeatable)", take_drive},
    {"--ice", "",
     "turn the VGA's blink off for the run: bit 7 gives\nbright backgrounds (default: as each picture's SAUCE says)",
     [](Options& o, std::string_view) {
         o.ice = true;
         return std::string();
     }},
    {"--pixels", "auto|kitty|sixel|off",
     "terminal: draw pixels with kitty graphics or\nsixel, or text cells (default: what the terminal shows)",
     [](Options& o, std::string_view v) { return choose("unknown --pixels", v, PIXELS, o.pixels); }, TERMINAL},
    {"--render", "OUT.png|DIR/", "write the picture (or each into DIR/NAME.png) as a PNG",
     [](Options& o, std::string_view v) {
         return take_name(o.render, "--render", v, "OUT.png, or DIR/ for many pictures");
     },
     RENDER},
    {"--char-width", "8|9", "dots a character for the run (default 9, or as each\npicture's SAUCE says)",
     [](Options& o, std::string_view v) { return choose("bad character width", v, CHAR_WIDTHS, o.char_width); }},
    {"--font", "8x16|8x8", "--render: the ROM's 8x16 or 8x8 font, not the\npicture's SAUCE font",
     [](Options& o, std::string_view v) { return choose("unknown font", v, FONTS, o.char_height); }, RENDER},
    {"--scale", "N", "--render: each pixel an N x N square (1 to 8)", take_scale, RENDER},
    {"--blink", "", "every picture blinks (bit 7; --render draws it shown),\nwhatever SAUCE says",
     [](Options& o, std::string_view) {
         o.blink = true;
         return std::string();
     }},
    {"--canvas", "204", "the first b800's canvas: pictures drawn into text\nmemory, 80 columns, cut at 204 rows",
     [](Options& o, std::string_view v) {
         if (v != "204") return "bad canvas '" + std::string(v) + "' (204, the first b800's)";
         o.seed_canvas = true;
         return std::string();
     }},
    {"--aspect", "1:1|4:3", "window: square pixels or 4:3 rows",
     [](Options& o, std::string_view v) { return choose("bad aspect", v, ASPECTS, o.four_by_three); }, WINDOW},
    {"--baud", "N", "play each picture as it arrives at N bits a second\n(300 to 115200; Space or Enter: all at once)",
     take_baud},
    {"--sound", "", "terminal: play the speaker (bell, ANSI music) through\nthe audio device, where there is one",
     [](Options& o, std::string_view) {
         o.sound = true;
         return std::string();
     },
     TERMINAL},
    {"--keys", "SCRIPT", "headless: the keys to type, as a timeline",
     [](Options& o, std::string_view v) {
         o.keys = v;
         return std::string();
     },
     HEADLESS},
    {"--trace", "FILE", "headless: write frames and events to FILE (- for stdout)",
     [](Options& o, std::string_view v) { return take_name(o.trace, "--trace", v, "or - for standard output"); },
     HEADLESS},
    {"--help", "", "print this and exit",
     [](Options& o, std::string_view) {
         o.help = true;
         return std::string();
     },
     ANY_RUN, "-h"},
    {"--version", "", "print the version and exit",
     [](Options& o, std::string_view) {
         o.version = true;
         return std::string();
     }},
};

const Option* find(std::string_view name) {
    for (const Option& row : TABLE)
        if (row.name == name || (!row.alias.empty() && row.alias == name)) return &row;
    return nullptr;
}

// The runs in `runs`, as a refusal names them.
std::string runs_text(unsigned runs) {
    static constexpr std::pair<Run, std::string_view> NAMES[] = {{TERMINAL, "the terminal display"},
                                                                 {WINDOW, "the window"},
                                                                 {HEADLESS, "--display=headless"},
                                                                 {RENDER, "--render"}};
    std::vector<std::string_view> names;
    for (const auto& [run, name] : NAMES)
        if ((runs & run) != 0) names.push_back(name);
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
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

std::span<const Option> table() { return TABLE; }

bool given(const Options& options, std::string_view name) {
    return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

std::string usage() {
    constexpr std::size_t HELP_COLUMN = 24;
    std::string out =
        "usage: b800 [OPTION]... [PICTURE | DIRECTORY | PATTERN]\n"
        "       b800 --render=OUT.png|DIR/ [OPTION]... PICTURE...\n"
        "\n"
        "Shows ANSI art: a picture named on the command line at once, or a browser of\n"
        "the directory (with the SAUCE title and author of each picture).\n"
        "\n"
        "Options (before or after the argument, up to --):\n";
    for (const Option& row : TABLE) {
        std::string head = "  ";
        if (!row.alias.empty()) head += std::string(row.alias) + ", ";
        head += row.name;
        if (!row.value.empty()) head += "=" + std::string(row.value);
        head += head.size() < HELP_COLUMN ? std::string(HELP_COLUMN - head.size(), ' ') : "  ";
        std::string_view help = row.help;
        for (;;) {
            auto line_end = help.find('\n');
            out += head;
            out += help.substr(0, line_end);
            out += '\n';
            if (line_end == std::string_view::npos) break;
            help.remove_prefix(line_end + 1);
            head.assign(HELP_COLUMN, ' ');
        }
    }
    out +=
        "  --                    end of the options\n"
        "\n"
        "Keys: arrows, PgUp/PgDn, Home/End and Enter in the browser, P to play a\n"
        "picture as it arrives over a modem; arrows and PgUp/PgDn scroll a picture,\n"
        "Home/End jump, Enter or Space stop (a playback: draw the rest at once), F1\n"
        "(in a picture taller than the screen) shows the pictures opened next on\n"
        "80x50 for the rest of the run, Esc leaves.\n";
    return out;
}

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
    // A word that begins with '-' (but "-" alone) is an option wherever it
    // stands, as GNU tools take them, up to "--"; every other word is the
    // program's. A value always follows its option's name after "=", so that
    // an empty value is still the option's, never the next word.
    std::vector<std::string> words;  // the options' words, for CLI11
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        if (!options_ended && word == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended || word.size() < 2 || word[0] != '-') {
            out.arguments.emplace_back(word);
            continue;
        }
        auto equals = word.find('=');
        std::string_view name = word.substr(0, equals);
        const Option* row = find(name);
        if (row == nullptr) {
            error = "unknown option '" + std::string(word) + "' (see b800 --help)";
            return false;
        }
        bool takes_value = !row->value.empty();
        if (takes_value && equals == std::string_view::npos) {
            error = std::string(name) + " needs a value (" + std::string(name) + "=...)";
            return false;
        }
        if (!takes_value && equals != std::string_view::npos) {
            error = std::string(name) + " takes no value";
            return false;
        }
        words.emplace_back(row->name);
        if (takes_value) words.emplace_back(word.substr(equals + 1));
    }

    // CLI11 from the table: each option's values, in order, each checked by
    // the row's own taking of it.
    CLI::App app{"b800"};
    app.set_help_flag();  // --help prints the table's own text
    app.allow_windows_style_options(false);
    std::vector<std::vector<std::string>> values(std::size(TABLE));
    std::vector<int> counts(std::size(TABLE));
    for (std::size_t i = 0; i < std::size(TABLE); ++i) {
        const Option& row = TABLE[i];
        std::string name(row.name);
        if (row.value.empty()) {
            app.add_flag(name, counts[i]);
            continue;
        }
        auto check = [take = row.take](std::string& value) {
            Options scratch;
            return take(scratch, value);
        };
        app.add_option(name, values[i])
            ->check(CLI::Validator(check, std::string(row.value)))
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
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

    for (std::size_t i = 0; i < std::size(TABLE); ++i) {
        const Option& row = TABLE[i];
        if (counts[i] == 0 && values[i].empty()) continue;
        out.given.push_back(row.name);
        if (row.value.empty()) values[i].assign(1, std::string());
        for (const std::string& value : values[i]) {
            error = row.take(out, value);
            if (!error.empty()) return false;
        }
    }
    return true;
}

std::string conflict(const Options& options, Run run) {
    if (options.ice && options.blink) return "--ice and --blink exclude each other";
    for (const Option& row : TABLE)
        if ((row.goes_with & run) == 0 && given(options, row.name))
            return std::string(row.name) + " goes with " + runs_text(row.goes_with);
    return {};
}

}  // namespace host::options
