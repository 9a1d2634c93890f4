// libFuzzer target: random sets of host names (any bytes but '/' and NUL,
// files and directories, dot-files, case twins) in a scratch directory, seen
// through the DOS services. Every entry is found exactly once, under a DOS
// name no other entry has in any case; each name opens its own file or
// enters its own directory; and after some entries go and others come, a
// name that stayed keeps its DOS name, unless a newcomer's 8.3 name took it.
// Names of archives are given to directories only (a file of such a name
// is a pack, a folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_display.h"
#include "fuzz/support/scratch.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"

namespace {

using fuzz::check;
namespace dos = platform::dos;
namespace names = platform::dos::names;

constexpr std::size_t NAMES_MAX = 40;
constexpr std::size_t HOST_NAME_MAX_BYTES = 255;

struct HostEntry {
    std::string name;
    bool directory = false;
    bool leaves = false;  // removed before the second look
};

// The mark a file holds, or the file MARK in a directory holds.
std::string mark(std::size_t k) { return "#" + std::to_string(k); }

void make(const HostEntry& e, std::size_t k) {
    std::string path = fuzz::scratch_directory() + "/" + e.name;
    std::string file = path;
    if (e.directory) {
        check(mkdir(path.c_str(), 0755) == 0, "a scratch directory entry");
        file = path + "/MARK";
    }
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    check(fd >= 0, "a scratch file entry");
    std::string m = mark(k);
    check(write(fd, m.data(), m.size()) == static_cast<ssize_t>(m.size()), "the mark written");
    close(fd);
}

void unmake(const HostEntry& e) {
    std::string path = fuzz::scratch_directory() + "/" + e.name;
    if (e.directory) {
        check(unlink((path + "/MARK").c_str()) == 0 && rmdir(path.c_str()) == 0, "a directory removed");
    } else {
        check(unlink(path.c_str()) == 0, "a file removed");
    }
}

// The mark that the DOS name `name` reaches, or "" when it opens nothing.
std::string read_mark(std::string_view name) {
    dos::RawFile file;
    dos::open_raw(file, name, dos::ACCESS_READ);
    if (dos::take_pending_error() != dos::ERROR_NONE) return {};
    std::uint8_t buffer[16] = {};
    std::uint16_t n = dos::read_raw(file, buffer, sizeof buffer);
    dos::close_raw(file);
    (void)dos::take_pending_error();
    return std::string(reinterpret_cast<const char*>(buffer), n);
}

// Lists the scratch directory through the DOS services: by entry index, its
// DOS name.
std::map<std::size_t, std::string> look(const std::vector<HostEntry>& entries, const std::vector<bool>& present) {
    std::map<std::string, std::size_t> index_by_mark;
    std::size_t expected = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!present[k]) continue;
        index_by_mark[mark(k)] = k;
        ++expected;
    }
    std::map<std::size_t, std::string> dos_names;
    std::set<std::string> upper_names;
    dos::search_first("*.*", dos::ATTR_DIRECTORY | dos::ATTR_HIDDEN | dos::ATTR_SYSTEM);
    std::vector<dos::SearchResult> found;
    while (dos::search_status() == dos::ERROR_NONE) {
        found.push_back(dos::search_result());
        dos::search_next();
    }
    check(dos::search_status() == dos::ERROR_NO_MORE_FILES, "the search ends with 18");
    for (const auto& r : found) {
        std::string_view name = r.name;
        if (name == "." || name == "..") continue;
        check(names::is_short_name(name) && names::upper_ascii(name) == name, "a found name is upper-case 8.3");
        check(upper_names.insert(std::string(name)).second, "names unique in the directory");
        bool directory = (r.attribute & dos::ATTR_DIRECTORY) != 0;
        // Searched for by its own name, and by that name with its first
        // character a '?', it is found again.
        std::string wild(name);
        wild[0] = '?';
        for (const std::string& pattern : {std::string(name), wild}) {
            dos::search_first(pattern, dos::ATTR_DIRECTORY | dos::ATTR_HIDDEN | dos::ATTR_SYSTEM);
            bool again = false;
            while (dos::search_status() == dos::ERROR_NONE) {
                again |= std::string_view(dos::search_result().name) == name;
                dos::search_next();
            }
            check(again, "a found name is found again by a search for it");
        }
        std::string got;
        if (directory) {
            dos::set_current_directory(name);
            check(dos::take_pending_error() == dos::ERROR_NONE, "a found directory can be entered");
            got = read_mark("MARK");
            dos::set_current_directory("..");
            check(dos::take_pending_error() == dos::ERROR_NONE, "and left");
        } else {
            got = read_mark(name);
        }
        auto at = index_by_mark.find(got);
        check(at != index_by_mark.end(), "a found name opens one of the entries");
        check(entries[at->second].directory == directory, "as what it is");
        check(dos_names.emplace(at->second, std::string(name)).second, "each name its own entry");
    }
    check(dos_names.size() == expected, "every entry is found");
    return dos_names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Names between '/' bytes; a name's first byte is its flags (1: a
    // directory, 2: it leaves, 4: it comes only for the second look).
    std::vector<HostEntry> entries;
    std::vector<bool> second_only;
    std::set<std::string> seen;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && entries.size() < NAMES_MAX) {
        std::string_view piece = rest.substr(0, rest.find('/'));
        rest.remove_prefix(piece.size() < rest.size() ? piece.size() + 1 : piece.size());
        if (piece.size() < 2) continue;
        auto flags = static_cast<std::uint8_t>(piece[0]);
        std::string name(piece.substr(1, HOST_NAME_MAX_BYTES));
        for (char& c : name)
            if (c == '\0') c = '\x01';
        if (name == "." || name == ".." || !seen.insert(name).second) continue;
        // A file named as an archive (X.ZIP, Y.RAR) is a pack, listed as a
        // folder of what can be read of it, which for a mark is nothing: such
        // names are made directories, plain folders whatever their names.
        bool directory = (flags & 1) != 0 || platform::dos::names::is_pack_name(name);
        entries.push_back({name, directory, (flags & 2) != 0 && (flags & 4) == 0});
        second_only.push_back((flags & 4) != 0);
    }

    fuzz::empty_scratch();
    fuzz::power_on();
    dos::start_in_host_directory();
    std::vector<bool> present(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (second_only[k]) continue;
        make(entries[k], k);
        present[k] = true;
    }
    std::map<std::size_t, std::string> first = look(entries, present);

    std::set<std::string> newcomer_names;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].leaves) {
            unmake(entries[k]);
            present[k] = false;
        } else if (second_only[k]) {
            make(entries[k], k);
            present[k] = true;
            if (names::is_short_name(entries[k].name)) newcomer_names.insert(names::upper_ascii(entries[k].name));
        }
    }
    std::map<std::size_t, std::string> second = look(entries, present);
    for (const auto& [k, name] : first) {
        auto now = second.find(k);
        if (now == second.end()) continue;
        check(now->second == name || newcomer_names.count(name) != 0, "a name that stays keeps its DOS name");
    }
    return 0;
}
