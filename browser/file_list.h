// The directory list: one fixed table of 256 slots holding, in display
// order, the subdirectories, the files and the drive letters.
#pragma once

#include <cstdint>

#include "platform/bounded.h"

namespace browser::file_list {

constexpr int FILE_LIST_SLOTS = 256;
constexpr int FOUND_ENTRIES_MAX = 225;

enum EntryKind : std::uint8_t {
    KIND_DRIVE = 0,
    KIND_DIRECTORY = 1,
    KIND_SAUCE_FILE = 2,
    KIND_PLAIN_FILE = 3,
    KIND_EMPTY = 4,
};

struct FileEntry {
    Bounded<12> name;
    std::uint8_t kind = KIND_EMPTY;
    std::uint8_t probed = 0;
    std::uint8_t sauce[128] = {};
};

struct FileList {
    FileEntry entries[FILE_LIST_SLOTS];
    std::uint8_t entry_count = 0;
    std::int16_t selected_index = 0;
    std::int16_t top_index = 0;
    std::int16_t bottom_index = 0;
};
extern FileList state;

void reset();
void build_file_list();

}  // namespace browser::file_list
