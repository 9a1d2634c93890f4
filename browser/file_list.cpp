#include "browser/file_list.h"

namespace browser::file_list {

FileList state;

void reset() { state = FileList{}; }

void build_file_list() {}  // placeholder until the browser lands

}  // namespace browser::file_list
