// Pictures of the binary formats (XBin, BinaryText, Artworx, iCE Draw,
// TundraDraw): the file read through a raw handle by the format's reader,
// its cells into the picture's store, its palette and font to the VGA
// through the video BIOS, and how SAUCE says it is seen.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/dispatch.h"
#include "platform/dos/dos.h"

namespace viewer::binary {

struct BinaryState {
    platform::dos::RawFile file;
    std::uint32_t position = 0;  // where the file's pointer stands
    bool failed = false;         // a read failed: the data ends there
    std::uint16_t error = 0;     // the DOS code of a read that failed, for the loader to report
    // Applied when the reader begins the picture, which clears the store's flags.
    bool ice = false;
    std::uint8_t char_width = 0;
};
extern BinaryState state;

void reset();

// Reads the picture `name` of this format, whose data is its first
// `data_end` bytes (the SAUCE record cut off; 0: the whole file), into the
// store at its own width, with the SAUCE record's iCE flag and letter
// spacing unless the format says otherwise. False, with nothing drawn, when
// it is not of that format after all (then it is read as ANSI).
bool load(std::string_view name, formats::dispatch::Format format, const formats::dispatch::Described& sauce,
          std::uint64_t data_end, bool ice, std::uint8_t char_width);

}  // namespace viewer::binary
