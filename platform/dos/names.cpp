#include "platform/dos/names.h"

#include <charconv>
#include <cstring>

#include "platform/ascii.h"

namespace platform::dos::names {

namespace {

constexpr std::size_t BASE_MAX = 8;
constexpr std::size_t EXTENSION_MAX = 3;

// The characters DOS accepts in a name besides letters and digits.
bool allowed(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Appends the alias characters of `part` to `out`, at most `limit` of them.
void convert(std::string_view part, std::size_t limit, std::string& out) {
    bool in_sequence = false;  // inside a multi-byte UTF-8 character
    for (char c : part) {
        if (out.size() >= limit) return;
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte <= 0xBF && in_sequence) continue;
        in_sequence = byte >= 0xC0;
        if (c == ' ' || c == '.') continue;
        out.push_back(allowed(c) ? platform::ascii::to_upper(c) : '_');
    }
}

void fill_part(std::string_view part, char* out, std::size_t size) {
    std::size_t i = 0;
    for (char c : part) {
        if (i >= size) break;
        if (c == '*') {
            while (i < size) out[i++] = '?';
            break;
        }
        out[i++] = platform::ascii::to_upper(c);
    }
    while (i < size) out[i++] = ' ';
}

// The 11-byte form of a DOS name or a pattern text.
Pattern padded(std::string_view text) {
    Pattern p;
    if (text == "." || text == "..") {
        std::memset(p.bytes, ' ', PATTERN_SIZE);
        std::memcpy(p.bytes, text.data(), text.size());
        return p;
    }
    auto dot = text.find('.');
    std::string_view name = text.substr(0, dot);
    std::string_view extension;
    if (dot != std::string_view::npos) {
        extension = text.substr(dot + 1);
        extension = extension.substr(0, extension.find('.'));
    }
    fill_part(name, p.bytes, BASE_MAX);
    fill_part(extension, p.bytes + BASE_MAX, EXTENSION_MAX);
    return p;
}

}  // namespace

std::string upper_ascii(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = platform::ascii::to_upper(c);
    return out;
}

bool is_short_name(std::string_view name) {
    auto dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > BASE_MAX) return false;
    if (dot != std::string_view::npos && (extension.empty() || extension.size() > EXTENSION_MAX)) return false;
    for (char c : base)
        if (!allowed(c)) return false;
    for (char c : extension)
        if (!allowed(c)) return false;
    return true;
}

AliasBasis alias_basis(std::string_view host_name) {
    while (!host_name.empty() && host_name.front() == '.') host_name.remove_prefix(1);
    auto dot = host_name.rfind('.');
    AliasBasis basis;
    if (dot == std::string_view::npos) {
        convert(host_name, BASE_MAX, basis.base);
    } else {
        convert(host_name.substr(0, dot), BASE_MAX, basis.base);
        convert(host_name.substr(dot + 1), EXTENSION_MAX, basis.extension);
    }
    if (basis.base.empty()) basis.base.push_back('_');
    return basis;
}

std::string alias_text(const AliasBasis& basis, std::uint32_t n) {
    if (n < 1 || n > ALIAS_NUMBER_MAX) return {};
    char number[8] = {'~'};
    auto number_size = static_cast<std::size_t>(std::to_chars(number + 1, number + sizeof number, n).ptr - number);
    std::string out(basis.base, 0, BASE_MAX - number_size);
    out.append(number, number_size);
    if (!basis.extension.empty()) {
        out.push_back('.');
        out.append(basis.extension);
    }
    return out;
}

Pattern make_pattern(std::string_view text) { return padded(text); }

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool matches(const Pattern& pattern, std::string_view dos_name) {
    // "*.*" and its like match every name: no need to lay the name out.
    constexpr char ANY[PATTERN_SIZE] = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
    if (std::memcmp(pattern.bytes, ANY, PATTERN_SIZE) == 0) return true;
    Pattern name = padded(dos_name);
    for (std::size_t i = 0; i < PATTERN_SIZE; ++i) {
        char p = pattern.bytes[i];
        if (p != '?' && p != platform::ascii::to_upper(name.bytes[i])) return false;
    }
    return true;
}

namespace {

bool ends_with_folded(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;  // a bare ".zip" is no pack
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool is_pack_name(std::string_view name) {
    // Every file of a listed directory comes here: the extension is looked
    // at first, and most names stop there.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot > 5) return false;
    static constexpr std::string_view SUFFIXES[] = {".zip",    ".lha",     ".lzh",    ".rar",    ".7z",
                                                    ".tar",    ".tgz",     ".tbz",    ".tbz2",   ".txz",
                                                    ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"};
    auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    for (std::string_view suffix : SUFFIXES)
        if (ends_with_folded(name, suffix)) return true;
    return false;
}

}  // namespace platform::dos::names
