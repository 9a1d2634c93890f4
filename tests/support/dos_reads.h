// Reading through the DOS services as the tests of the DOS layer look at it:
// what a search delivers, and a file's bytes through a text stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace harness {

// The names a search delivers, directories marked with a trailing backslash.
std::vector<std::string> search_all(std::string_view pattern, std::uint8_t mask = platform::dos::ATTR_DIRECTORY);

// The bytes of a file read through a text stream, or "<N>" for error N.
std::string text_of(std::string_view name);

}  // namespace harness
