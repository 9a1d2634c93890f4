// A scratch directory for the targets that need host files: made once per
// process, current while the target runs, removed with what is in it at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The directory (on a memory file system when there is one), made current.
const std::string& scratch_directory();

// Makes `name` in the scratch directory once and returns a descriptor open
// for writing it again, run after run, without creating it again.
int scratch_file(const std::string& name);
// The file's whole content becomes `data`.
void rewrite(int fd, const std::uint8_t* data, std::size_t size);

// Removes everything in the scratch directory (not the directory itself).
void empty_scratch();

}  // namespace fuzz
