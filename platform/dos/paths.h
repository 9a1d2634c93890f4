// Paths as DOS programs name them, resolved to host paths: a drive and the
// host names of the components from its root, each DOS name looked up as
// the exact host name, an alias, or an 8.3 name in any case, in folders of
// either kind (host directories and packs). For the DOS services' own files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos::paths {

using Components = std::vector<std::string>;

bool is_separator(char c);
bool drive_present(int drive);

// The host path of a drive's root and the first `count` components (all of them).
std::string host_path(int drive, const Components& components, std::size_t count);
std::string host_path(int drive, const Components& components);
std::string join(const std::string& directory, std::string_view name);

// A directory given as DOS or host text: drive, then the components from the
// drive's root. "." stays, ".." goes up (failing at the root), every other
// component must be a directory. A DOS error code.
std::uint16_t resolve_directory(std::string_view text, int& drive, Components& components);
// Splits off the last component of a path: what follows the last separator,
// or the drive's colon when there is none.
void split_last(std::string_view text, std::string_view& directory, std::string_view& last);
// The host path of a file named by DOS or host text. A DOS error code.
std::uint16_t resolve_file(std::string_view text, std::string& path);

}  // namespace platform::dos::paths
