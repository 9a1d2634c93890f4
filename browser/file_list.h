// The directory list: one fixed table of 256 slots holding, in display
// order, the subdirectories, the files and the drive letters.
#pragma once

#include <cstdint>

#include "platform/bounded.h"
#include "platform/dos/sauce.h"

namespace browser::file_list {

constexpr int FILE_LIST_SLOTS = 256;
constexpr int FOUND_ENTRIES_MAX = 225;  // directories and files together
constexpr int SAUCE_BYTES = platform::dos::sauce::RECORD_BYTES;
// Every occupied slot counts in the 8-bit entry_count: the found entries and
// the 26 drives fit in the table and in the count.
static_assert(FOUND_ENTRIES_MAX + 26 <= FILE_LIST_SLOTS && FOUND_ENTRIES_MAX + 26 <= UINT8_MAX);

enum EntryKind : std::uint8_t {
    KIND_DRIVE = 0,
    KIND_DIRECTORY = 1,
    KIND_SAUCE_FILE = 2,
    KIND_PLAIN_FILE = 3,
    KIND_EMPTY = 4,
};

struct FileEntry {
    Bounded<12> name;                      // as the search gave it, or "A:" for a drive
    std::uint8_t kind = KIND_EMPTY;        // an EntryKind
    std::uint8_t probed = 0;               // files only: the SAUCE probe has looked
    std::uint8_t sauce[SAUCE_BYTES] = {};  // files only: the file's last 128 bytes
};

struct FileList {
    FileEntry entries[FILE_LIST_SLOTS];
    std::uint8_t entry_count = 0;
    // The browser's window: clamped by it before each drawing pass.
    std::int16_t selected_index = 0;
    std::int16_t top_index = 0;
    std::int16_t bottom_index = 0;
};
extern FileList state;

void reset();

// Replaces the list with the current directory's subdirectories and files,
// each group in byte order of the names, then the drives A: to the last
// drive letter. An error pending on entry sends the build to the start
// directory, whose subdirectories are then filtered by the file mask.
// Leaves no error pending.
void build_file_list();

// Moves slots index..254 up one place; slot 255's content is lost and slot
// index keeps its old content.
void shift_slots_up(std::uint8_t index);

}  // namespace browser::file_list
