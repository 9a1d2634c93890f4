// The directory searches of the DOS services: search_first and
// search_next over the listing of a folder of either kind.
#include "platform/dos/dos.h"
#include "platform/dos/folders.h"
#include "platform/dos/paths.h"
#include "platform/dos/state.h"

namespace platform::dos {

namespace {

// Entries with the hidden, system or directory bit match only when the mask
// has that bit too.
bool attribute_matches(std::uint8_t attribute, std::uint8_t mask) {
    constexpr std::uint8_t SPECIAL = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    return (attribute & SPECIAL & ~mask) == 0;
}

// Delivers the next matching entry of the search, or ends it with 18.
void advance_search() {
    Search& s = state.search;
    while (s.active) {
        std::string_view name;
        std::uint8_t attribute = 0;
        const listing::Entry* e = nullptr;
        if (s.next < 0) {
            name = s.next == -2 ? "." : "..";
            attribute = ATTR_DIRECTORY;
            ++s.next;
            if (!s.dots) continue;
        } else {
            auto index = static_cast<std::size_t>(s.only >= 0 ? s.only : s.next);
            if ((s.only >= 0 && s.next > 0) || index >= s.listing->entries.size()) {
                s = Search{};
                state.search_status = ERROR_NO_MORE_FILES;
                return;
            }
            ++s.next;
            e = &s.listing->entries[index];
            if (e->dos_length == 0) continue;
            name = listing::dos_name(*e);
            if (e->directory) attribute |= ATTR_DIRECTORY;
            if (e->hidden) attribute |= ATTR_HIDDEN;
        }
        // A name given exactly is found even when it is a host dot-file.
        std::uint8_t mask = s.only >= 0 ? static_cast<std::uint8_t>(s.mask | ATTR_HIDDEN) : s.mask;
        if (!attribute_matches(attribute, mask)) continue;
        if (s.only < 0 && !names::matches(s.pattern, name)) continue;
        // A search whose mask has 10h is a search for directories: it
        // delivers files without examining them (read-only bit clear, size
        // 0), so walking a huge directory for its subdirectories costs no
        // system call per file. Any other search delivers files with the
        // read-only bit and the size, from the host once per listing.
        std::uint32_t size = 0;
        if (e != nullptr && !e->directory && (s.mask & ATTR_DIRECTORY) == 0) {
            if (!listing::examine(*s.listing, *e)) continue;  // gone since the listing
            size = e->size;
            if (e->read_only) attribute |= ATTR_READ_ONLY;
        }
        state.result.name.assign(name);
        state.result.attribute = attribute;
        state.result.size = size;
        state.search_status = ERROR_NONE;
        return;
    }
    state.search_status = ERROR_NO_MORE_FILES;
}
}  // namespace

using paths::Components;
using paths::host_path;
using paths::resolve_directory;
using paths::split_last;

void search_first(std::string_view pattern, std::uint8_t attribute_mask) {
    state.search = Search{};
    std::string_view directory_text;
    std::string_view last;
    split_last(pattern, directory_text, last);
    int drive = 0;
    Components components;
    if (auto error = resolve_directory(directory_text, drive, components); error != ERROR_NONE) {
        state.search_status = error;
        return;
    }
    int host_error = 0;
    auto found = folders::list(host_path(drive, components), host_error);
    if (found == nullptr) {
        state.search_status = dos_error(host_error, false);
        return;
    }
    Search& s = state.search;
    s.active = true;
    s.listing = found;
    s.pattern = names::make_pattern(last);
    s.mask = attribute_mask;
    s.dots = !components.empty();
    s.next = -2;
    if (last.empty()) {
        s = Search{};
        state.search_status = ERROR_NO_MORE_FILES;
        return;
    }
    if (!names::has_wildcards(last)) {
        if (const listing::Entry* e = listing::find_host_name(*found, last)) {
            s.only = e - found->entries.data();
            s.next = 0;
        }
    }
    advance_search();
}

void search_next() {
    if (!state.search.active) {
        state.search_status = ERROR_NO_MORE_FILES;
        return;
    }
    advance_search();
}

std::uint16_t search_status() { return state.search_status; }

const SearchResult& search_result() { return state.result; }

}  // namespace platform::dos
