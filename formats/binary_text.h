// BinaryText (.BIN): text memory as it was, (character, attribute) pairs
// row after row, with no header. Its width comes from the SAUCE record
// (twice the file type), else 160; its height from its length.
#pragma once

#include <cstdint>

#include "formats/input.h"
#include "formats/sink.h"

namespace formats::binary_text {

constexpr std::uint16_t DEFAULT_COLUMNS = 160;

// Reads the cells into the sink, `columns` wide (0: DEFAULT_COLUMNS).
void read(const input::Source& source, const sink::Sink& sink, std::uint32_t columns);

}  // namespace formats::binary_text
