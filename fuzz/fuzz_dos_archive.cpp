// libFuzzer target: any bytes as an archive file in a scratch directory,
// seen through the DOS services. The archive is listed as a folder and
// entered; every folder in it (nested archives too) is searched, each entry
// searched for again by its name, every folder entered and left, every
// member opened and read to its end, twice, the second time afresh from the
// archive. Names are unique in each folder
// and upper-case 8.3; ".." always leads back where it came from, out of the
// archive's top into the host folder; a member read is at most the bound,
// the same bytes both times; a listed member opens or is refused as an
// unreadable file; and no error is left pending. The archive is one scratch
// file rewritten in place each run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_display.h"
#include "fuzz/support/scratch.h"
#include "platform/dos/archive.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"

namespace {

using fuzz::check;
namespace dos = platform::dos;
namespace names = platform::dos::names;

constexpr std::uint8_t ALL = dos::ATTR_DIRECTORY | dos::ATTR_HIDDEN | dos::ATTR_SYSTEM;
// Folders entered below the archive's top, at most: member paths can nest
// as deep as the DOS path allows, and a run should stay short.
constexpr int WALK_DEPTH_MAX = 12;
constexpr std::size_t ENTRIES_MAX = 400;

std::string current() {
    dos::PathText text;
    dos::get_current_directory(text);
    return std::string(text.view());
}

struct Found {
    std::string name;
    bool directory;
};

std::vector<Found> search_all(std::string_view pattern) {
    std::vector<Found> out;
    dos::search_first(pattern, ALL);
    while (dos::search_status() == dos::ERROR_NONE) {
        out.push_back({std::string(dos::search_result().name.view()),
                       (dos::search_result().attribute & dos::ATTR_DIRECTORY) != 0});
        dos::search_next();
    }
    check(dos::search_status() == dos::ERROR_NO_MORE_FILES, "a search ends with 18");
    return out;
}

// The member's bytes read to the end through the raw file services; false
// when it is refused as unreadable.
bool read_member(std::string_view name, std::vector<std::uint8_t>& out) {
    out.clear();
    dos::RawFile file;
    dos::open_raw(file, name, dos::ACCESS_READ);
    std::uint16_t error = dos::take_pending_error();
    if (error != dos::ERROR_NONE) {
        check(error == dos::ERROR_ACCESS_DENIED, "a listed member opens or is refused as unreadable");
        return false;
    }
    std::uint32_t size = dos::raw_size(file);
    check(size <= platform::dos::archive::MEMBER_SIZE_MAX, "a member's size is at most the bound");
    static std::uint8_t block[65535];
    for (;;) {
        std::uint16_t n = dos::read_raw(file, block, sizeof block);
        out.insert(out.end(), block, block + n);
        check(out.size() <= platform::dos::archive::MEMBER_SIZE_MAX, "a member read is at most the bound");
        if (n < sizeof block) break;
    }
    std::uint16_t end = dos::take_pending_error();
    check(end == dos::ERROR_NONE || end == dos::ERROR_READ_PAST_END, "a member reads to its end");
    check(out.size() == size, "a member reads as many bytes as its size");
    dos::close_raw(file);
    check(dos::take_pending_error() == dos::ERROR_NONE, "a member closes");
    return true;
}

std::size_t entries_seen = 0;

void walk(int depth) {
    std::vector<Found> found = search_all("*.*");
    std::set<std::string> seen;
    bool dot = false, dot_dot = false;
    for (const Found& f : found) {
        if (f.name == ".") {
            dot = f.directory;
            continue;
        }
        if (f.name == "..") {
            dot_dot = f.directory;
            continue;
        }
        check(names::is_short_name(f.name) && names::upper_ascii(f.name) == f.name, "a found name is upper-case 8.3");
        check(seen.insert(f.name).second, "names unique in a folder");
    }
    check(dot && dot_dot, "a folder in an archive has . and ..");
    std::string here = current();
    for (const Found& f : found) {
        if (f.name == "." || f.name == "..") continue;
        if (++entries_seen > ENTRIES_MAX) return;
        bool again = false;
        for (const Found& g : search_all(f.name)) again |= g.name == f.name && g.directory == f.directory;
        check(again, "a found name is found again by a search for it");
        if (f.directory) {
            if (depth >= WALK_DEPTH_MAX) continue;
            dos::set_current_directory(f.name);
            std::uint16_t error = dos::take_pending_error();
            // A nested archive that cannot be read at all is refused as an
            // unreadable folder is.
            if (error != dos::ERROR_NONE) {
                check(error == dos::ERROR_PATH_NOT_FOUND, "a listed folder is entered or refused");
                check(current() == here, "a refused folder leaves the current one");
                continue;
            }
            check(current() == here + (here.back() == '\\' ? "" : "\\") + f.name, "a folder entered by its name");
            walk(depth + 1);
            dos::set_current_directory("..");
            check(dos::take_pending_error() == dos::ERROR_NONE, "and left by ..");
            check(current() == here, ".. leads back where it came from");
        } else {
            std::vector<std::uint8_t> first, second;
            bool read = read_member(f.name, first);
            // Read again from the archive, not from the member kept in
            // memory: by another way through it (from its own header, or
            // from the start, instead of on from the member read before).
            platform::dos::archive::forget_members();
            bool read_again = read_member(f.name, second);
            check(read == read_again, "a member opens the same way twice");
            check(first == second, "a member reads the same bytes twice");
        }
    }
}

}  // namespace

// As the program does at start: the pack readers' local times come from one
// reading of the zone file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", ":/etc/localtime", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = fuzz::scratch_file("PACK.ZIP");
    fuzz::rewrite(fd, data, size);

    fuzz::power_on();
    dos::start_in_host_directory();
    std::string host = current();
    std::vector<Found> top = search_all("*.*");
    bool listed = false;
    for (const Found& f : top) listed |= f.name == "PACK.ZIP" && f.directory;
    check(listed, "the archive is listed as a folder");
    dos::set_current_directory("PACK.ZIP");
    std::uint16_t error = dos::take_pending_error();
    entries_seen = 0;
    if (error == dos::ERROR_NONE) {
        walk(0);
        dos::set_current_directory("..");
        check(dos::take_pending_error() == dos::ERROR_NONE, "the archive is left by ..");
    } else {
        check(error == dos::ERROR_PATH_NOT_FOUND, "the archive is entered or refused");
    }
    check(current() == host, ".. from the archive's top leads back to the host folder");
    check(dos::take_pending_error() == dos::ERROR_NONE, "no error left pending");
    return 0;
}
