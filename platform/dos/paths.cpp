#include "platform/dos/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/dos/folders.h"
#include "platform/dos/state.h"

namespace platform::dos {

namespace paths {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool drive_present(int drive) { return drive >= 0 && drive < DRIVE_COUNT && state.drives[drive].present; }

std::string host_path(int drive, const Components& components, std::size_t count) {
    std::string path = state.drives[drive].root;
    for (std::size_t i = 0; i < count; ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += components[i];
    }
    return path;
}
std::string host_path(int drive, const Components& components) {
    return host_path(drive, components, components.size());
}
std::string join(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    return path;
}

namespace {

// Takes a "X:" prefix off `text`: the drive it names (or the current one).
// ERROR_INVALID_DRIVE for a letter whose drive is not there.
std::uint16_t take_drive(std::string_view& text, int& drive) {
    drive = state.current_drive;
    if (text.size() < 2 || text[1] != ':') return ERROR_NONE;
    char letter = platform::ascii::to_upper(text[0]);
    if (letter < 'A' || letter > 'Z' || !drive_present(letter - 'A')) return ERROR_INVALID_DRIVE;
    drive = letter - 'A';
    text.remove_prefix(2);
    return ERROR_NONE;
}

// A directory is listed to learn one DOS name only when that is cheap or
// needed: a listing costs what the whole directory holds, while the DOS name
// of an 8.3 host name is that name upper-cased unless another entry differs
// from it only in case, which the host can be asked name by name.
constexpr off_t SMALL_DIRECTORY_BYTES = 16384;  // ext4 and tmpfs: some hundreds of entries
constexpr std::size_t CASE_FORMS_MAX = 256;     // host lookups for the case forms of one name

// The objects a listing would keep (directories and regular files, links
// followed) whose host names are `name` in some case of its ASCII letters:
// how many distinct ones (0, 1, or 2 for more) and the host name of the
// first. False when a listing is the cheaper or the only sound way to know:
// a small directory, a name of many letters, a name that is not 8.3, or a
// directory whose earlier listing gave aliases, which it keeps.
bool probe_case_forms(const std::string& directory, std::string_view name, int& objects, std::string& first) {
    if (!names::is_short_name(name) || listing::state.remembered.count(directory) != 0) return false;
    std::size_t letters = 0;
    for (char c : name) letters += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? 1 : 0;
    if (letters >= 64 || (std::size_t{1} << letters) > CASE_FORMS_MAX) return false;
    int dir_fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    struct stat dir_st {};
    // A directory that cannot be read is left to the listing, which refuses
    // it, so that a large one is refused as a small one is.
    if (fstat(dir_fd, &dir_st) != 0 || dir_st.st_size <= SMALL_DIRECTORY_BYTES ||
        access(directory.c_str(), R_OK) != 0) {
        close(dir_fd);
        return false;
    }
    objects = 0;
    dev_t first_device = 0;
    ino_t first_inode = 0;
    std::string form(name);
    for (std::size_t bits = 0; bits < (std::size_t{1} << letters) && objects < 2; ++bits) {
        std::size_t letter = 0;
        for (char& c : form) {
            bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!is_letter) continue;
            c = (bits >> letter++ & 1) != 0 ? static_cast<char>(c | 0x20) : static_cast<char>(c & ~0x20);
        }
        struct stat st {};
        if (fstatat(dir_fd, form.c_str(), &st, 0) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
        if (objects == 0) {
            first = form;
            first_device = st.st_dev;
            first_inode = st.st_ino;
            objects = 1;
        } else if (st.st_dev != first_device || st.st_ino != first_inode) {
            objects = 2;  // a case twin (on a case-blind host every form is the one object)
        }
    }
    close(dir_fd);
    return true;
}

// One name looked up in a directory: the exact host name first, then the DOS
// name (an alias or an 8.3 name in any case). Empty when neither is there,
// with `host_error` EACCES when the host refused to say.
// `want_directory` keeps only directories; otherwise anything listed matches.
std::string find_in(const std::string& directory, std::string_view name, bool want_directory, int& host_error) {
    host_error = ENOENT;
    if (name.empty() || name.find('\0') != std::string_view::npos) return {};
    struct stat st {};
    if (stat(join(directory, name).c_str(), &st) == 0) {
        if (!want_directory || S_ISDIR(st.st_mode)) return std::string(name);
    } else if (errno == EACCES) {
        host_error = EACCES;
    }
    // An 8.3 name without a tilde is no alias: it names the one host entry
    // that has it in some case, and none when two do (both have aliases).
    int objects = 0;
    std::string host;
    if (name.find('~') == std::string_view::npos && probe_case_forms(directory, name, objects, host)) {
        if (objects != 1 || (want_directory && stat(join(directory, host).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)))
            return {};
        return host;
    }
    int list_error = 0;
    auto listing = folders::list(directory, list_error);
    if (listing == nullptr) {
        if (list_error == EACCES) host_error = EACCES;
        return {};
    }
    const listing::Entry* e = listing::find_host_name(*listing, name);
    if (e == nullptr) e = listing::find_dos_name(*listing, name);
    if (e == nullptr || (want_directory && !e->directory)) return {};
    return std::string(listing::host_name(*listing, *e));
}

// The DOS name of one component of a current directory, for display.
std::string dos_name_of(const std::string& directory, const std::string& host_name) {
    int objects = 0;
    std::string first;
    if (probe_case_forms(directory, host_name, objects, first) && objects == 1) return names::upper_ascii(host_name);
    int host_error = 0;
    auto listing = folders::list(directory, host_error);
    if (listing != nullptr) {
        if (const listing::Entry* e = listing::find_host_name(*listing, host_name))
            return std::string(listing::dos_name(*e));
    }
    // Not listable: the name it would have if it were alone.
    if (names::is_short_name(host_name)) return names::upper_ascii(host_name);
    return names::alias_text(names::alias_basis(host_name), 1);
}

}  // namespace

// A directory given as DOS or host text: drive, then the components from the
// drive's root. "." stays, ".." goes up (failing at the root), every other
// component must be a directory.
std::uint16_t resolve_directory(std::string_view text, int& drive, Components& components) {
    if (auto error = take_drive(text, drive); error != ERROR_NONE) return error;
    components.clear();
    if (text.empty() || !is_separator(text.front())) components = state.drives[drive].current;
    while (!text.empty()) {
        auto end = std::find_if(text.begin(), text.end(), is_separator);
        std::string_view part = text.substr(0, static_cast<std::size_t>(end - text.begin()));
        text.remove_prefix(std::min(text.size(), part.size() + 1));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (components.empty()) return ERROR_PATH_NOT_FOUND;
            components.pop_back();
            continue;
        }
        int host_error = 0;
        std::string host_name = find_in(host_path(drive, components), part, true, host_error);
        if (host_name.empty()) return ERROR_PATH_NOT_FOUND;
        components.push_back(std::move(host_name));
    }
    return ERROR_NONE;
}

// Splits off the last component of a path: what follows the last separator,
// or the drive's colon when there is none.
void split_last(std::string_view text, std::string_view& directory, std::string_view& last) {
    auto at = text.find_last_of("\\/");
    if (at == std::string_view::npos && text.size() >= 2 && text[1] == ':') at = 1;
    if (at == std::string_view::npos) {
        directory = {};
        last = text;
    } else {
        directory = text.substr(0, at + 1);
        last = text.substr(at + 1);
    }
}

// The host path of a file named by DOS or host text.
std::uint16_t resolve_file(std::string_view text, std::string& path) {
    std::string_view directory_text;
    std::string_view name;
    split_last(text, directory_text, name);
    int drive = 0;
    Components components;
    if (auto error = resolve_directory(directory_text, drive, components); error != ERROR_NONE) return error;
    std::string directory = host_path(drive, components);
    int host_error = 0;
    std::string host_name = find_in(directory, name, false, host_error);
    if (host_name.empty()) return host_error == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    path = join(directory, host_name);
    return ERROR_NONE;
}

}  // namespace paths

using paths::Components;
using paths::dos_name_of;
using paths::drive_present;
using paths::host_path;
using paths::resolve_directory;

// ---- Directories ----

void get_current_directory(PathText& out) {
    int drive = state.current_drive;
    out.clear();
    out.push(static_cast<char>('A' + drive));
    out.append(":\\");
    const Components& components = state.drives[drive].current;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i != 0) out.push('\\');
        out.append(dos_name_of(host_path(drive, components, i), components[i]));
    }
}

void set_current_directory(std::string_view text) {
    if (text.empty()) return;
    if (text.size() >= 2 && text[1] == ':') {
        char letter = platform::ascii::to_upper(text[0]);
        if (letter < 'A' || letter > 'Z' || !drive_present(letter - 'A')) {
            fail(ERROR_INVALID_DRIVE);
            return;
        }
        state.current_drive = letter - 'A';
        if (text.size() == 2) return;
    }
    int drive = 0;
    Components components;
    if (auto error = resolve_directory(text, drive, components); error != ERROR_NONE) {
        fail(error);
        return;
    }
    // A directory that cannot be listed would show no way out of it.
    if (!folders::can_enter(host_path(drive, components))) {
        fail(ERROR_PATH_NOT_FOUND);
        return;
    }
    state.drives[drive].current = std::move(components);
}

void split_path(std::string_view path, PathText& directory, Bounded<8>& name, Bounded<4>& extension) {
    auto at = path.find_last_of("\\/:");
    std::string_view rest = path;
    if (at == std::string_view::npos) {
        directory.clear();
    } else {
        directory.assign(path.substr(0, at + 1));
        rest = path.substr(at + 1);
    }
    auto dot = rest.find('.');
    name.assign(rest.substr(0, dot));
    if (dot == std::string_view::npos)
        extension.clear();
    else
        extension.assign(rest.substr(dot));
}

}  // namespace platform::dos
