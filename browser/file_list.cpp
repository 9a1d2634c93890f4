#include "browser/file_list.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "services/session.h"

namespace browser::file_list {

namespace dos = platform::dos;

FileList state;

void reset() { state = FileList{}; }

namespace {

constexpr std::string_view ALL_ENTRIES = "*.*";

// Byte order: unsigned codes position by position; a proper prefix first.
bool sorts_after(std::string_view a, std::string_view b) {
    std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca > cb;
    }
    return a.size() > b.size();
}

// Puts the candidate in front of the first slot of its own group whose name
// is not smaller than its own, or at the end of that group.
void insert(const FileEntry& candidate, int count) {
    if (count == 0) {
        state.entries[0] = candidate;
        return;
    }
    int index = 0;
    if (candidate.kind == KIND_DIRECTORY) {
        while (sorts_after(candidate.name, state.entries[index].name) && index < count &&
               state.entries[index].kind == KIND_DIRECTORY)
            ++index;
    } else {
        // Past the directories: stops at the first file, or at the empty slot at count.
        while (state.entries[index].kind == KIND_DIRECTORY) ++index;
        while (sorts_after(candidate.name, state.entries[index].name) && index < count) ++index;
    }
    shift_slots_up(static_cast<std::uint8_t>(index));
    state.entries[index] = candidate;
}

// A search ends a step at any status but 0: a drive that fails mid-search
// must not leave a name the search never delivered.
bool search_found() { return dos::search_status() == 0; }

}  // namespace

void shift_slots_up(std::uint8_t index) {
    // Slot index..254 into index+1..255 in one move; memmove copies as if
    // from the top down, so slot 255's old content is what is lost.
    std::memmove(&state.entries[index + 1], &state.entries[index],
                 static_cast<std::size_t>(FILE_LIST_SLOTS - 1 - index) * sizeof(FileEntry));
}

void build_file_list() {
    const auto& session = services::session::state;
    for (FileEntry& entry : state.entries) entry.kind = KIND_EMPTY;
    int count = 0;

    dos::search_first(ALL_ENTRIES, dos::ATTR_DIRECTORY);
    if (dos::take_pending_error() != dos::ERROR_NONE) {
        dos::set_current_directory(session.start_directory);
        // Nothing else would take a failure of this change, and while one is
        // pending the probes would misread it and the console would write nothing.
        (void)dos::take_pending_error();
        dos::search_first(session.file_mask, dos::ATTR_DIRECTORY);
    }

    FileEntry candidate;
    while (search_found() && count < FOUND_ENTRIES_MAX) {
        const dos::SearchResult& found = dos::search_result();
        if ((found.attribute & dos::ATTR_DIRECTORY) != 0 && found.name.view() != ".") {
            candidate.name.assign(found.name);
            candidate.kind = KIND_DIRECTORY;
            insert(candidate, count);
            ++count;
        }
        dos::search_next();
    }

    dos::search_first(ALL_ENTRIES, dos::ATTR_READ_ONLY);
    while (search_found() && count < FOUND_ENTRIES_MAX) {
        candidate.name.assign(dos::search_result().name);
        candidate.kind = KIND_PLAIN_FILE;
        candidate.probed = 0;
        insert(candidate, count);
        ++count;
        dos::search_next();
    }

    // At most 26 letters after at most FOUND_ENTRIES_MAX found entries: no
    // capacity test (FILE_LIST_SLOTS holds both).
    char last = session.last_drive_letter > 'Z' ? 'Z' : session.last_drive_letter;
    for (char letter = 'A'; letter <= last; ++letter) {
        FileEntry& drive = state.entries[count];
        char name[2] = {letter, ':'};
        drive.name.assign(std::string_view(name, 2));
        drive.kind = KIND_DRIVE;
        ++count;
    }
    state.entry_count = static_cast<std::uint8_t>(count);
}

}  // namespace browser::file_list
