// libFuzzer target: any file through the picture loader, as the viewer
// reads it, against a plain byte-by-byte reading of the same bytes by the
// reading rules: both must draw the same canvas, leave the same cursor,
// furthest row and colours, and no error pending; a picture that names
// 24-bit colours drawn again in the registers chosen for them, by both. A
// file whose SAUCE record names another format is read by its reader
// within the picture's bounds (its own target checks the cells). The file is one scratch
// file rewritten in place each run, on a memory file system when there is
// one, so that no file is created per run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ansi/canvas.h"
#include "ansi/colours.h"
#include "ansi/commands.h"
#include "ansi/music.h"
#include "ansi/parser.h"
#include "formats/dispatch.h"
#include "fuzz/support/fuzz_display.h"
#include "fuzz/support/scratch.h"
#include "platform/dos/dos.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "services/picture.h"
#include "viewer/loader.h"

namespace {

using fuzz::check;

// The reading rules over bytes in memory, the physical end at `end`.
struct Reader {
    const std::uint8_t* data;
    std::size_t end;
    std::size_t position = 0;
    bool at_end() const { return position >= end || data[position] == 0x1A; }
    bool at_line_end() const { return at_end() || data[position] == 0x0D; }
    std::uint8_t read_char() { return position >= end ? 0x1A : data[position++]; }
    void skip_line() {
        while (position < end && data[position] != 0x1A) {
            if (data[position++] == 0x0D) {
                if (position < end && data[position] == 0x0A) ++position;
                return;
            }
        }
    }
};

// Where the picture ends: before a SAUCE record at the end of the file, and
// before its comment block when it names one that is there.
std::size_t picture_end(const std::uint8_t* data, std::size_t size) {
    if (size <= 128 || std::memcmp(data + size - 128, "SAUCE", 5) != 0) return size;
    std::size_t end = size - 128;
    std::size_t lines = data[size - 128 + 104];
    std::size_t comment = 5 + 64 * lines;
    if (lines > 0 && comment <= end && std::memcmp(data + end - comment, "COMNT", 5) == 0) end -= comment;
    return end;
}

void reference_draw(const std::uint8_t* data, std::size_t size) {
    auto& canvas = ansi::canvas::state;
    Reader in{data, picture_end(data, size)};
    platform::pc::console::set_foreground(7);
    platform::pc::console::set_background(0);
    canvas.highest_row = 0;
    ansi::canvas::set_cursor(1, 1);
    ansi::parser::Chunk chunk;
    while (!in.at_end() && canvas.highest_row < 255) {
        chunk.clear();
        for (;;) {
            std::uint8_t b = in.read_char();
            if (b != 0x0C && !chunk.full()) chunk.push(static_cast<char>(b));
            if (in.at_line_end() || b == ' ' || b == 'm') break;
        }
        ansi::parser::feed_chunk(chunk);
        if (in.at_line_end() && !in.at_end()) {
            ansi::parser::end_music_string();  // a music string ends at a line end
            in.skip_line();
            ++canvas.cursor_y;
            canvas.cursor_x = 1;
        }
    }
    ansi::parser::end_music_string();
}

// What the SAUCE record at the end says: its format, and blink off.
formats::dispatch::Format format_of(const std::uint8_t* data, std::size_t size, bool& ice) {
    formats::dispatch::Described described;
    ice = false;
    if (size > 128 && std::memcmp(data + size - 128, "SAUCE", 5) == 0) {
        const std::uint8_t* r = data + size - 128;
        described = {true, r[94], r[95], static_cast<std::uint16_t>(r[96] | r[97] << 8)};
        ice = (r[94] == 1 || r[94] == 5) && (r[105] & 1) != 0;
    }
    return formats::dispatch::identify(described, "PIC.ANS", data, static_cast<std::uint32_t>(size));
}

// Drawn once; again, silently and from a fresh start, in the registers
// chosen when the first drawing named 24-bit colours.
void reference_load(const std::uint8_t* data, std::size_t size, bool ice) {
    ansi::colours::begin_counting(ice);
    reference_draw(data, size);
    if (ansi::colours::choose()) {
        services::picture::begin(0);
        ansi::parser::reset_parser();
        ansi::commands::reset();
        ansi::music::reset();
        ansi::music::state.muted = true;
        ansi::colours::begin_mapping();
        reference_draw(data, size);
        ansi::music::state.muted = false;
    }
    ansi::colours::end();
}

struct Outcome {
    std::uint8_t memory[platform::pc::video::TEXT_MEMORY_BYTES];
    std::uint16_t cursor_x;
    std::uint32_t cursor_y, highest_row;
    std::uint8_t attribute;
    std::uint64_t tones;
};
Outcome loaded, expected;

void take(Outcome& out) {
    std::memcpy(out.memory, platform::pc::video::state.text_memory, sizeof out.memory);
    out.cursor_x = ansi::canvas::state.cursor_x;
    out.cursor_y = ansi::canvas::state.cursor_y;
    out.highest_row = ansi::canvas::state.highest_row;
    out.attribute = platform::pc::console::state.text_attribute;
    out.tones = fuzz::display().tones;
}

bool same(const Outcome& a, const Outcome& b) {
    return std::memcmp(a.memory, b.memory, sizeof a.memory) == 0 && a.cursor_x == b.cursor_x &&
           a.cursor_y == b.cursor_y && a.highest_row == b.highest_row && a.attribute == b.attribute &&
           a.tones == b.tones;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool ice = false;
    static const int fd = fuzz::scratch_file("PIC.ANS");
    fuzz::rewrite(fd, data, size);
    if (format_of(data, size, ice) != formats::dispatch::Format::ANSI) {
        // Another format by its SAUCE record: read through the picture's
        // store as the viewer reads it, within its bounds, leaving no error.
        fuzz::power_on();
        platform::dos::start_in_host_directory();
        viewer::loader::load_picture("PIC.ANS");
        check(platform::dos::pending_io_error() == 0, "no error left pending");
        const auto& picture = services::picture::state;
        check(picture.rows <= picture.row_limit, "the picture within the store's rows");
        check(picture.width >= 1 && picture.width <= services::picture::MAX_WIDTH, "the width within the bounds");
        return 0;
    }

    fuzz::power_on();
    // The seed's canvas: both drawings are compared in text memory.
    services::picture::set_seed_canvas(true);
    platform::dos::start_in_host_directory();
    viewer::loader::load_picture("PIC.ANS");
    check(platform::dos::pending_io_error() == 0, "no error left pending");
    take(loaded);

    fuzz::power_on();
    services::picture::set_seed_canvas(true);
    reference_load(data, size, ice);
    take(expected);
    check(same(loaded, expected), "the loader draws what the reading rules give");
    return 0;
}
