// libFuzzer target: the DOS name rules on any host name and any pattern.
// An alias is always a valid upper-case 8.3 name and differs for every
// number; an 8.3 name matches itself in either case, with any character
// made a '?', and under "*.*"; a pattern's letters match without case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_display.h"
#include "platform/dos/names.h"

namespace {

using fuzz::check;
namespace names = platform::dos::names;

bool is_upper_short(std::string_view name) { return names::is_short_name(name) && names::upper_ascii(name) == name; }

std::string lower_ascii(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void check_short_name_matches(std::string_view dos) {
    check(names::matches(names::make_pattern(dos), dos), "an 8.3 name matches itself");
    check(names::matches(names::make_pattern(lower_ascii(dos)), dos), "a pattern's letters match without case");
    check(names::matches(names::make_pattern("*.*"), dos), "*.* matches every name");
    bool has_extension = dos.find('.') != std::string_view::npos;
    check(names::matches(names::make_pattern("*"), dos) == !has_extension, "* matches the names without extension");
    for (std::size_t i = 0; i < dos.size(); ++i) {
        if (dos[i] == '.') continue;
        std::string wild(dos);
        wild[i] = '?';
        check(names::matches(names::make_pattern(wild), dos), "a ? matches any character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Bytes 0-3: an alias number; then a host name, a NUL, and a pattern.
    std::uint32_t n = data[0] | data[1] << 8 | (data[2] & 0x0F) << 16;
    std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    std::string_view host = rest.substr(0, rest.find('\0'));
    std::string_view pattern = host.size() < rest.size() ? rest.substr(host.size() + 1) : std::string_view{};

    std::string upper = names::upper_ascii(host);
    check(upper.size() == host.size() && names::upper_ascii(upper) == upper, "upper-casing keeps the length, once");
    check(names::is_short_name(host) == names::is_short_name(upper), "an 8.3 name is one in either case");

    names::AliasBasis basis = names::alias_basis(host);
    check(!basis.base.empty() && basis.base.size() <= 8 && basis.extension.size() <= 3, "alias parts fit 8.3");
    std::string previous;
    std::set<std::string> aliases;
    std::vector<std::uint32_t> numbers = {1, 9, 10, 99999, 100000, names::ALIAS_NUMBER_MAX};
    if (n >= 1 && n <= names::ALIAS_NUMBER_MAX && std::find(numbers.begin(), numbers.end(), n) == numbers.end())
        numbers.push_back(n);
    for (std::uint32_t k : numbers) {
        std::string alias = names::alias_text(basis, k);
        check(is_upper_short(alias), "an alias is an upper-case 8.3 name");
        std::string number = "~" + std::to_string(k);
        check(alias.find(number) != std::string::npos, "an alias carries its number");
        check(aliases.insert(alias).second, "aliases of different numbers differ");
        previous = alias;
        check_short_name_matches(alias);
    }
    check(names::alias_text(basis, 0).empty() && names::alias_text(basis, names::ALIAS_NUMBER_MAX + 1).empty(),
          "no alias outside the numbers");
    if (is_upper_short(upper)) check_short_name_matches(upper);

    // Any pattern: its letters match without case, and on a name that it
    // matches, a character made '?' matches still.
    names::Pattern p = names::make_pattern(pattern);
    names::Pattern p_upper = names::make_pattern(names::upper_ascii(pattern));
    names::Pattern p_lower = names::make_pattern(lower_ascii(pattern));
    for (std::string_view dos : {std::string_view(upper), std::string_view(previous)}) {
        bool hit = names::matches(p, dos);
        check(hit == names::matches(p_upper, dos) && hit == names::matches(p_lower, dos),
              "a pattern matches in either case");
        if (!hit || !names::is_short_name(pattern)) continue;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '.') continue;
            std::string wild(pattern);
            wild[i] = '?';
            check(names::matches(names::make_pattern(wild), dos), "a ? matches where a character did");
        }
    }
    return 0;
}
