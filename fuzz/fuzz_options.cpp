// libFuzzer target: the host's command-line options on any arguments (the
// input's NUL-separated pieces). A refusal says why in one line that shows
// no control byte; an accepted line keeps every word that is not an option
// as the program's, whole and in order, and each drive a letter from D to Z.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_display.h"
#include "host/options.h"

namespace {

using fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> pieces{"b800"};
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (pieces.size() < 64) {
        auto nul = rest.find('\0');
        pieces.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    std::vector<const char*> argv;
    for (const auto& p : pieces) argv.push_back(p.c_str());
    argv.push_back(nullptr);

    host::options::Options options;
    std::string error;
    bool ok = host::options::parse(static_cast<int>(pieces.size()), argv.data(), options, error);
    if (!ok) {
        check(!error.empty(), "a refusal says why");
        // As the program prints it.
        for (char c : host::options::escape_controls(error))
            check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "shown in one line, no control byte");
        return 0;
    }
    for (const auto& d : options.drives) check(d.letter >= 'D' && d.letter <= 'Z', "drive letters D to Z");
    // The combination checks name an option that was given, in one line.
    for (auto run : {host::options::TERMINAL, host::options::WINDOW, host::options::HEADLESS, host::options::RENDER}) {
        std::string refusal = host::options::conflict(options, run);
        if (refusal.empty()) continue;
        check(refusal.find('\n') == std::string::npos, "a refusal is one line");
        bool names_one = false;
        for (auto name : options.given) names_one |= refusal.rfind(name, 0) == 0;
        check(names_one, "a refusal begins with an option given");
    }
    // The program's arguments are the pieces that are not options (a word
    // of its own that begins with '-' comes after "--"), unchanged, in order.
    std::vector<std::string> expected;
    bool ended = false;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (!ended && piece == "--")
            ended = true;
        else if (ended || piece.size() < 2 || piece[0] != '-')
            expected.push_back(piece);
    }
    check(options.arguments == expected, "arguments kept whole, in order");
    return 0;
}
