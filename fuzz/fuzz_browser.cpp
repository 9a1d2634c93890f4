// libFuzzer target: the SAUCE probe and the browser's drawing over ten
// files with any last 128 bytes, and any keys that move the selection.
// After every drawing pass: the banner and every cell outside the window's
// rows are as before, each window row shows its entry's name and, for a file
// whose last 128 bytes begin "SAUCE", its title and author byte for byte in
// the row's colours; and no SAUCE bytes make a tone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "browser/file_list.h"
#include "browser/screen.h"
#include "fuzz/support/fuzz_display.h"
#include "fuzz/support/scratch.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/keys.h"
#include "platform/pc/video.h"
#include "services/session.h"

namespace {

using fuzz::check;
namespace list = browser::file_list;
namespace screen = browser::screen;
namespace keys = platform::pc::keys;

constexpr int FILES = 10;
constexpr std::size_t RECORD = 128;
constexpr std::size_t TITLE_AT = 7, TITLE_BYTES = 35, AUTHOR_AT = 42, AUTHOR_BYTES = 20;
constexpr std::size_t ROW_BYTES = 160;

std::uint8_t before[32768];
bool sauce_expected[FILES];

std::string file_name(int k) { return "F" + std::to_string(k) + ".ANS"; }

std::uint8_t cell_char(int column, int row) {
    return platform::pc::video::state.text_memory[(row - 1) * ROW_BYTES + (column - 1) * 2];
}
std::uint8_t cell_attribute(int column, int row) {
    return platform::pc::video::state.text_memory[(row - 1) * ROW_BYTES + (column - 1) * 2 + 1];
}

void check_outside_window() {
    const std::uint8_t* memory = platform::pc::video::state.text_memory;
    check(std::memcmp(memory, screen::BANNER_IMAGE, screen::BANNER_BYTES) == 0, "the banner stays");
    for (int row = 16; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            bool window = row >= 18 && row <= 24 && column >= 2 && column <= 75;
            if (window) continue;
            std::size_t at = (row - 1) * ROW_BYTES + (column - 1) * 2;
            check(memory[at] == before[at] && memory[at + 1] == before[at + 1], "cells outside the window stay");
        }
    }
}

void check_window() {
    const auto& l = list::state;
    for (int k = 0; k < screen::WINDOW_ROWS; ++k) {
        int i = l.top_index + k;
        int row = screen::WINDOW_FIRST_ROW + k;
        char text[screen::ROW_TEXT];
        std::memset(text, ' ', sizeof text);
        if (i <= l.bottom_index) {
            const list::FileEntry& e = l.entries[i];
            std::memcpy(text, e.name.c_str(), e.name.size());
            if (e.kind == list::KIND_DIRECTORY) std::memcpy(text + 16, "DIR", 3);
            if (e.kind == list::KIND_DRIVE) std::memcpy(text + 16, "Drive", 5);
            if (e.kind == list::KIND_SAUCE_FILE) {
                std::memcpy(text + 16, e.sauce + TITLE_AT, TITLE_BYTES);
                std::memcpy(text + 53, e.sauce + AUTHOR_AT, AUTHOR_BYTES);
            }
            if (e.name.size() == 6 && e.name[0] == 'F' && (e.kind == list::KIND_SAUCE_FILE || e.probed)) {
                bool recognised = e.kind == list::KIND_SAUCE_FILE;
                check(recognised == sauce_expected[e.name[1] - '0'], "a file is recognised by its last 128 bytes");
            }
        }
        std::uint8_t attribute = i == l.selected_index ? 0x70 : 0x08;
        for (std::size_t p = 0; p < sizeof text; ++p) {
            int column = static_cast<int>(p) + 2;
            check(cell_char(column, row) == static_cast<std::uint8_t>(text[p]), "a window row shows its entry");
            check(cell_attribute(column, row) == attribute, "a window row in its colours");
        }
    }
}

void after_pass() {
    check_outside_window();
    check_window();
    check(fuzz::display().tones == 0, "no tone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fds[FILES];
    static bool made = false;
    if (!made) {
        for (int k = 0; k < FILES; ++k) fds[k] = fuzz::scratch_file(file_name(k));
        made = true;
    }
    // Per file: a byte of length and flags (bit 7: the record begins
    // "SAUCE"; bits 0-6: bytes before the record, 127 for a 5-byte file),
    // then the record's 128 bytes. The rest of the input: keys.
    std::size_t at = 0;
    for (int k = 0; k < FILES; ++k) {
        std::uint8_t flags = at < size ? data[at++] : 0;
        std::string bytes(flags & 0x7F, 'x');
        std::string record(RECORD, '\0');
        for (std::size_t j = 0; j < RECORD && at < size; ++j) record[j] = static_cast<char>(data[at++]);
        if (flags & 0x80) std::memcpy(record.data(), "SAUCE", 5);
        bytes += record;
        if ((flags & 0x7F) == 0x7F) bytes = record.substr(0, 5);
        sauce_expected[k] = bytes.size() > RECORD && bytes.compare(bytes.size() - RECORD, 5, "SAUCE") == 0;
        fuzz::rewrite(fds[k], reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    fuzz::power_on();
    auto& display = fuzz::display();
    for (; at < size; ++at) {
        static const keys::BiosKey MOVES[] = {
            {0, keys::SCAN_UP},   {0, keys::SCAN_DOWN}, {0, keys::SCAN_PGUP}, {0, keys::SCAN_PGDN},
            {0, keys::SCAN_HOME}, {0, keys::SCAN_END},  {0, keys::SCAN_F1},   {'H', 0x23},
        };
        display.keys.push_back(MOVES[data[at] % 8]);
    }
    platform::dos::start_in_host_directory();
    platform::dos::get_current_directory(services::session::state.start_directory);
    list::build_file_list();
    platform::pc::console::clear_screen();
    std::memcpy(before, platform::pc::video::state.text_memory, sizeof before);
    display.on_key_wait = after_pass;
    screen::run_browser();
    display.on_key_wait = nullptr;
    check(services::session::state.selected_name == std::string_view("*"), "Esc quits");
    return 0;
}
