#include "viewer/binary.h"

#include "platform/pc/video.h"
#include "services/picture.h"
#include "viewer/text_window.h"

namespace viewer::binary {

BinaryState state;

void reset() { state = BinaryState{}; }

namespace {

namespace dos = platform::dos;
namespace sink = formats::sink;

constexpr std::uint8_t END_OF_FILE = 0x1A;
constexpr std::uint16_t READ_PIECE = 32768;

std::uint32_t read_at(std::uint32_t offset, std::uint8_t* buffer, std::uint32_t n) {
    if (state.failed) return 0;
    if (state.position != offset) {
        dos::seek_raw(state.file, offset);
        state.position = offset;
    }
    std::uint32_t done = 0;
    while (done < n) {
        auto piece = static_cast<std::uint16_t>(n - done < READ_PIECE ? n - done : READ_PIECE);
        std::uint16_t got = dos::read_raw(state.file, buffer + done, piece);
        done += got;
        state.position += got;
        if (got < piece || dos::pending_io_error() != dos::ERROR_NONE) {
            state.failed = true;
            break;
        }
    }
    return done;
}

const sink::Sink SINK = {
    [](std::uint16_t columns) {
        services::picture::begin(columns);
        services::picture::state.ice = state.ice;
        services::picture::state.char_width = state.char_width;
        text_window::begin();  // at the picture's own width
    },
    [](std::uint16_t column, std::uint32_t row, std::uint8_t character, std::uint8_t attribute) {
        services::picture::put_cell(static_cast<std::uint16_t>(column + 1), row + 1, character, attribute);
    },
    [](const sink::Palette& palette) {
        std::uint8_t rgb[sink::PALETTE_COLOURS * 3];
        for (int i = 0; i < sink::PALETTE_COLOURS; ++i) {
            rgb[3 * i] = palette.colours[i].red;
            rgb[3 * i + 1] = palette.colours[i].green;
            rgb[3 * i + 2] = palette.colours[i].blue;
        }
        platform::pc::video::set_text_colours(rgb);
    },
    [](const std::uint8_t* glyphs, std::uint8_t height, std::uint16_t count) {
        (void)platform::pc::video::load_font(glyphs, count, height);
    },
    [](bool on) { services::picture::state.ice = on; },
    [](std::uint32_t rows) { services::picture::set_rows(rows); },
};

}  // namespace

bool load(std::string_view name, formats::dispatch::Format format, const formats::dispatch::Described& sauce,
          std::uint64_t data_end, bool ice, std::uint8_t char_width) {
    reset();
    state.ice = ice;
    state.char_width = char_width;
    // An XBin's glyphs are 8 dots wide, its font's or the ROM's: the format
    // has no other width, and a ninth dot would part every glyph.
    if (format == formats::dispatch::Format::XBIN) state.char_width = 8;
    dos::open_raw(state.file, name, dos::ACCESS_READ);
    if (dos::take_pending_error() != dos::ERROR_NONE) return false;
    if (data_end == 0) data_end = dos::raw_size(state.file);
    if (data_end > UINT32_MAX) data_end = UINT32_MAX;
    auto length = static_cast<std::uint32_t>(data_end);
    // The end-of-file mark that precedes a SAUCE record frames it.
    std::uint8_t last = 0;
    if (sauce.present && length > 0 && read_at(length - 1, &last, 1) == 1 && last == END_OF_FILE) --length;
    formats::input::Source source{length, read_at};
    bool read = formats::dispatch::read(format, sauce, source, SINK);
    state.error = dos::take_pending_error();  // a read's failure, kept for the loader to report
    dos::close_raw(state.file);
    (void)dos::take_pending_error();  // no error of the picture outlives it
    return read;
}

}  // namespace viewer::binary
