// libFuzzer target: any file through the picture loader, as the viewer
// reads it, checking that it ends, leaves no error pending and keeps the
// parser and the cursor in bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ansi/canvas.h"
#include "ansi/parser.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "shell/power_on.h"
#include "shell/session.h"
#include "viewer/loader.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

char scratch[] = "/tmp/b800-fuzz-XXXXXX";

void remove_scratch() {
    std::remove((std::string(scratch) + "/PIC.ANS").c_str());
    rmdir(scratch);
}

// A directory of its own, current while the target runs (give the corpus
// directory as an absolute path).
std::string scratch_directory() {
    check(mkdtemp(scratch) != nullptr);
    check(chdir(scratch) == 0);
    std::atexit(remove_scratch);
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = scratch_directory();
    std::FILE* f = std::fopen("PIC.ANS", "wb");
    check(f != nullptr);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (char& c : bytes)
        if (c == '\x07') c = 'b';  // the bell only waits
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    shell::power_on(nullptr);
    platform::dos::start_in_host_directory();
    ansi::canvas::canvas_init();
    shell::session::state.selected_name.assign("PIC.ANS");
    viewer::loader::load_picture();

    check(platform::dos::pending_io_error() == 0);
    check(ansi::canvas::state.cursor_x <= 80);
    // Chunks start only below the row limit, and one chunk adds at most 255 rows.
    check(ansi::canvas::state.highest_row <= viewer::loader::PICTURE_ROW_LIMIT + 1 + 255);
    return 0;
}
