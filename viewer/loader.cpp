#include "viewer/loader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ansi/canvas.h"
#include "ansi/colours.h"
#include "ansi/commands.h"
#include "ansi/dialect.h"
#include "ansi/music.h"
#include "ansi/parser.h"
#include "formats/dispatch.h"
#include "platform/dos/sauce.h"
#include "platform/pc/console.h"
#include "platform/pc/video.h"
#include "services/fonts.h"
#include "services/picture.h"
#include "viewer/binary.h"
#include "viewer/playback.h"
#include "viewer/text_window.h"

namespace viewer::loader {

LoaderState state;

void reset() { state = LoaderState{}; }

namespace {

namespace dos = platform::dos;

constexpr std::uint8_t FORM_FEED = 0x0C;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::uint8_t END_OF_FILE = 0x1A;
constexpr std::uint8_t BLANK = 0x20;
constexpr std::uint8_t LETTER_M = 0x6D;

// What a byte does to the chunk being built.
enum ByteClass : std::uint8_t {
    TAKEN,        // appended
    DROPPED,      // a form feed: read, never appended, ends nothing
    ENDS_BEFORE,  // a line end or the end-of-file mark: the chunk ends before it
    ENDS_AFTER,   // a blank or an "m": appended, and the chunk ends
};
constexpr std::array<std::uint8_t, 256> BYTE_CLASS = [] {
    std::array<std::uint8_t, 256> classes{};
    classes[FORM_FEED] = DROPPED;
    classes[CARRIAGE_RETURN] = ENDS_BEFORE;
    classes[END_OF_FILE] = ENDS_BEFORE;
    classes[BLANK] = ENDS_AFTER;
    classes[LETTER_M] = ENDS_AFTER;
    return classes;
}();

// The index of the first byte that ends a full chunk (0Dh, 1Ah, blank, "m"),
// or n. Sixteen bytes at a time, as one vector compare per byte value (GCC
// and Clang vectors): once a chunk is full, the bytes up to its end are only
// looked at, however many there are.
using Block = std::uint8_t __attribute__((vector_size(16)));
std::size_t find_chunk_end(const std::uint8_t* bytes, std::size_t n) {
    std::size_t i = 0;
    for (; i + sizeof(Block) <= n; i += sizeof(Block)) {
        Block block;
        std::memcpy(&block, bytes + i, sizeof block);
        auto hits = (block == CARRIAGE_RETURN) | (block == END_OF_FILE) | (block == BLANK) | (block == LETTER_M);
        std::uint64_t halves[2];
        std::memcpy(halves, &hits, sizeof halves);
        if ((halves[0] | halves[1]) != 0) break;
    }
    for (; i < n; ++i)
        if (BYTE_CLASS[bytes[i]] == ENDS_BEFORE || BYTE_CLASS[bytes[i]] == ENDS_AFTER) return i;
    return n;
}

void append(ansi::parser::Chunk& chunk, const std::uint8_t* bytes, std::size_t n) {
    std::memcpy(chunk.bytes + chunk.length, bytes, n);
    chunk.length += n;
    chunk.bytes[chunk.length] = '\0';
}

// Reads up to and including a blank or an "m", or up to a line end or the
// end of the picture; form feeds are dropped, bytes past 255 too. The first
// byte is taken whatever it is (a 0Dh there is one the loader did not
// perform); every later one is tested before it is read. The bytes are
// taken a buffer at a time, with the same results as reading them one by
// one and testing for the line end after each.
void read_chunk() {
    auto& stream = state.stream;
    auto& chunk = state.chunk;
    chunk.clear();
    bool first = true;
    for (;;) {
        const std::uint8_t* bytes = nullptr;
        std::size_t n = dos::buffered(stream, bytes);
        if (n == 0) return;  // the physical end, or a refill failed: both end the line
        std::size_t i = 0;
        while (i < n && !chunk.full()) {
            std::uint8_t b = bytes[i];
            std::uint8_t byte_class = BYTE_CLASS[b];
            if (byte_class == TAKEN) {
                // A run of plain bytes, as far as the chunk has room.
                std::size_t run_end = i + 1;
                std::size_t limit = std::min(n, i + (chunk.CAPACITY - chunk.length));
                while (run_end < limit && BYTE_CLASS[bytes[run_end]] == TAKEN) ++run_end;
                append(chunk, bytes + i, run_end - i);
                i = run_end;
                first = false;
                continue;
            }
            if (byte_class == ENDS_BEFORE && !first) {
                dos::consume(stream, i);
                return;
            }
            first = false;
            ++i;
            if (byte_class == DROPPED && !ansi::dialect::keeps_form_feeds()) continue;
            chunk.push(static_cast<char>(b));
            if (byte_class == ENDS_AFTER) {
                dos::consume(stream, i);
                (void)dos::at_line_end(stream);  // tested as after every byte: it may refill
                return;
            }
        }
        if (i < n) {
            // The chunk is full: the bytes up to its end are read and dropped.
            std::size_t at = find_chunk_end(bytes + i, n - i) + i;
            if (at < n) {
                if (BYTE_CLASS[bytes[at]] == ENDS_BEFORE) {
                    dos::consume(stream, at);
                    return;
                }
                dos::consume(stream, at + 1);
                (void)dos::at_line_end(stream);
                return;
            }
        }
        dos::consume(stream, n);
    }
}

constexpr std::uint8_t DATA_TYPE_BINARY_TEXT = formats::dispatch::DATA_TYPE_BINARY_TEXT;

// How a character picture's SAUCE record says it is drawn and seen: the
// width of an ANSI or ASCII picture (TInfo1, 0 for none), its iCE flag
// (TFlags bit 0) and its letter spacing (bits 1-2).
struct Look {
    std::uint16_t width = 0;
    bool ice = false;
    std::uint8_t char_width = 0;
};

Look look_of(const dos::sauce::Record& record) {
    Look look;
    // A BinaryText record's flags say the same; its width is its file type's.
    if (record.data_type != dos::sauce::DATA_TYPE_CHARACTER && record.data_type != DATA_TYPE_BINARY_TEXT) return look;
    if (record.file_type == dos::sauce::FILE_TYPE_ASCII || record.file_type == dos::sauce::FILE_TYPE_ANSI)
        look.width = dos::sauce::tinfo(record, 1);
    look.ice = dos::sauce::ice_colour(record);
    auto spacing = dos::sauce::letter_spacing(record);
    if (spacing == dos::sauce::SPACING_8_PIXEL) look.char_width = 8;
    if (spacing == dos::sauce::SPACING_9_PIXEL) look.char_width = 9;
    return look;
}

// The file's bytes the reading rules have taken so far.
std::uint64_t stream_offset(const dos::TextStream& stream) {
    return stream.taken - static_cast<std::uint64_t>(stream.count - stream.position);
}

}  // namespace

namespace {

// The reader for this picture: by its SAUCE record, its name, its first bytes.
formats::dispatch::Format format_of(std::string_view name) {
    formats::dispatch::Described described;
    if (state.has_sauce) {
        const auto& r = state.sauce.record;
        described = {true, r.data_type, r.file_type, dos::sauce::tinfo(r, 1)};
    }
    const std::uint8_t* first = nullptr;
    std::size_t n = dos::buffered(state.stream, first);  // read ahead, nothing taken
    return formats::dispatch::identify(described, name, first, static_cast<std::uint32_t>(n));
}

ansi::dialect::Dialect dialect_of(formats::dispatch::Format format) {
    if (format == formats::dispatch::Format::PCBOARD) return ansi::dialect::PCBOARD;
    if (format == formats::dispatch::Format::AVATAR) return ansi::dialect::AVATAR;
    return ansi::dialect::ANSI;
}

// A fresh store and interpreter for a drawing of the picture.
void begin_drawing(const Look& look, ansi::dialect::Dialect dialect) {
    auto& canvas = ansi::canvas::state;
    services::picture::begin(look.width);
    services::picture::state.ice = look.ice;
    services::picture::state.char_width = look.char_width;
    text_window::begin();

    platform::pc::console::set_foreground(7);
    platform::pc::console::set_background(0);
    canvas.highest_row = 0;
    ansi::canvas::set_cursor(1, 1);
    // What the last picture left in the parser and the saved cursor must not
    // change how this one is drawn.
    ansi::parser::reset_parser();
    ansi::commands::reset();
    ansi::music::reset();
    ansi::dialect::begin(dialect);

    if (playback::state.active) ansi::commands::state.screen_rows = playback::state.screen_rows;
}

void draw_text() {
    auto& stream = state.stream;
    auto& canvas = ansi::canvas::state;
    std::uint32_t row_limit = row_limit_now();
    while (!dos::at_end(stream) && canvas.highest_row < row_limit) {
        std::uint64_t first = stream_offset(stream);
        read_chunk();
        if (!playback::state.active)
            ansi::dialect::feed_chunk(state.chunk);
        else if (!playback::feed(state.chunk, first, stream_offset(stream)))
            break;  // the user left the playback
        if (dos::at_line_end(stream) && !dos::at_end(stream)) {
            // The loader's own line end: next row, column 1, nothing drawn.
            ansi::dialect::flush();
            ansi::parser::end_music_string();
            dos::skip_line(stream);
            ++canvas.cursor_y;
            canvas.cursor_x = 1;
        }
    }
    // A code or music string left open at the end is finished within this drawing, in its colours.
    ansi::dialect::flush();
    ansi::parser::end_music_string();
    services::picture::set_rows(canvas.highest_row);
}

void open_picture(std::string_view name) {
    dos::open_text(state.stream, name);
    if (state.has_sauce && dos::pending_io_error() == dos::ERROR_NONE)
        dos::limit_text(state.stream, state.sauce.picture_end);
}

}  // namespace

void load_picture(std::string_view picture) {
    auto& stream = state.stream;
    state.name.assign(picture);
    std::string_view name = state.name;

    dos::open_text(stream, name);
    state.error = dos::pending_io_error();
    // A SAUCE record is not part of the picture, even with no end-of-file
    // mark before it. Looked for, in the file just opened, only when the
    // open succeeded, so that an error the open left stays for the reads.
    // It gives the width the lines wrap at, and how the picture was made to
    // be seen.
    Look look;
    state.has_sauce = false;
    auto format = formats::dispatch::Format::ANSI;
    if (state.error == dos::ERROR_NONE) {
        state.has_sauce = platform::dos::sauce::find(dos::RawFile{stream.handle}, state.sauce);
        if (state.has_sauce) {
            dos::limit_text(stream, state.sauce.picture_end);
            services::fonts::load_for_sauce(state.sauce.record);  // the font it was drawn in
            look = look_of(state.sauce.record);
        }
        format = format_of(name);
    }
    if (formats::dispatch::is_binary(format)) {
        // A format of its own: read by its reader, not as text.
        dos::close_text(stream);
        (void)dos::take_pending_error();
        formats::dispatch::Described described;
        if (state.has_sauce) {
            const auto& r = state.sauce.record;
            described = {true, r.data_type, r.file_type, dos::sauce::tinfo(r, 1)};
        }
        if (binary::load(name, format, described, state.has_sauce ? state.sauce.picture_end : 0, look.ice,
                         look.char_width)) {
            state.error = binary::state.error;
            return;
        }
        open_picture(name);  // not of that format after all: text, as any other
    }

    // Drawn once; a picture that names 24-bit colours is drawn again in the
    // palette registers chosen for them (without playback, which draws it
    // as it arrives), silently, for its bells and tunes were heard the first time.
    begin_drawing(look, dialect_of(format));
    ansi::colours::begin_counting(look.ice);
    draw_text();
    if (!playback::state.active && state.error == dos::ERROR_NONE && ansi::colours::choose()) {
        dos::close_text(stream);
        (void)dos::take_pending_error();
        open_picture(name);
        begin_drawing(look, dialect_of(format));
        std::uint8_t rgb[48];
        const auto& palette = ansi::colours::palette();
        for (int i = 0; i < 16; ++i) {
            rgb[3 * i] = palette.colours[i].red;
            rgb[3 * i + 1] = palette.colours[i].green;
            rgb[3 * i + 2] = palette.colours[i].blue;
        }
        platform::pc::video::set_text_colours(rgb);
        ansi::music::state.muted = true;
        ansi::colours::begin_mapping();
        draw_text();
        ansi::music::state.muted = false;
    }
    ansi::colours::end();

    if (state.error == dos::ERROR_NONE) state.error = dos::pending_io_error();
    // The bytes read and never drawn (line ends, form feeds) arrive too.
    if (playback::state.active) (void)playback::arrive(stream_offset(stream));
    dos::close_text(stream);
    (void)dos::take_pending_error();  // no error of the picture outlives it
}

std::uint32_t row_limit_now() {
    return services::picture::state.seed_canvas ? PICTURE_ROW_LIMIT : services::picture::state.row_limit;
}

}  // namespace viewer::loader
