// The SAUCE probe: looks once at a listed file's last 128 bytes and marks
// the entry as a picture with a SAUCE record when they begin with "SAUCE".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "browser/file_list.h"
#include "platform/dos/sauce.h"

namespace browser::sauce_probe {

constexpr std::size_t SAUCE_TITLE_BYTES = sizeof platform::dos::sauce::Record::title;
constexpr std::size_t SAUCE_AUTHOR_BYTES = sizeof platform::dos::sauce::Record::author;

// All 35 title and 20 author bytes of a kind 2 entry's record, zero bytes
// and blanks included.
std::string_view sauce_title(const file_list::FileEntry& entry);
std::string_view sauce_author(const file_list::FileEntry& entry);

// Acts only on a plain file not yet probed: marks it probed, opens it
// read-only and copies its last 128 bytes into the entry; kind 2 when they
// begin with "SAUCE". Leaves the entry a plain file on any failure, and no
// error pending.
void probe_sauce(file_list::FileEntry& entry);

}  // namespace browser::sauce_probe
