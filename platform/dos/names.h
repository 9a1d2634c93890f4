// DOS name rules: which host names are already 8.3, how a short alias is
// made for the others, how a DOS search pattern matches a name, and which
// host names are packs (archives shown as folders).
// Pure functions; the listing module applies them to whole directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dos::names {

// The name with ASCII letters upper-cased; every other byte unchanged.
std::string upper_ascii(std::string_view name);

// True when `name` is a DOS 8.3 name in either case: one to eight name
// characters, optionally a dot and one to three extension characters, every
// character one that DOS allows (ASCII only).
bool is_short_name(std::string_view name);

// The parts an alias is built from: the name upper-cased, with leading dots,
// blanks and every dot but the last dropped, characters DOS refuses turned
// into '_' (a multi-byte UTF-8 character into one '_'), the part before the
// last dot cut to 8 and the part after it to 3. An empty base becomes "_".
struct AliasBasis {
    std::string base;
    std::string extension;
};
AliasBasis alias_basis(std::string_view host_name);

// BASE~N.EXT: as much of the base as leaves room for "~N" in eight characters,
// which keeps at least one. Empty for an N outside 1 to ALIAS_NUMBER_MAX.
constexpr std::uint32_t ALIAS_NUMBER_MAX = 999999;
std::string alias_text(const AliasBasis& basis, std::uint32_t n);

// A search pattern in the 11-byte blank-padded form DOS compares: name and
// extension apart, '*' filling the rest of its part with '?'. The names "."
// and ".." have their own forms, as DOS gives them.
constexpr std::size_t PATTERN_SIZE = 11;
struct Pattern {
    char bytes[PATTERN_SIZE] = {};
};
Pattern make_pattern(std::string_view text);
bool has_wildcards(std::string_view text);
// Whether a DOS name (upper-case 8.3, ".", "..") matches; '?' also matches
// the padding, so "A?.ANS" matches "A.ANS". Letters compare without case.
bool matches(const Pattern& pattern, std::string_view dos_name);

// Whether a host file name (or the last component of a path) names a pack,
// an archive shown as a folder: by its extension, in any case.
bool is_pack_name(std::string_view name);

}  // namespace platform::dos::names
