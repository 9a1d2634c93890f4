// libFuzzer target: the terminal's answers to the start's question are
// outside input. Any bytes as the answers (cut into reads anywhere), any
// window size in cells and pixels: every size taken from them stays within
// what a display can use, and the kitty, sixel and text presenters then
// draw a frame in bounded memory and output, never below 1:1, within the
// window, and say whether the window holds the picture.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_display.h"
#include "platform/terminal/fit.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/query.h"
#include "platform/terminal/render.h"
#include "platform/terminal/sixel.h"

namespace {

using fuzz::check;
namespace fit = platform::terminal::fit;
namespace query = platform::terminal::query;

// What one frame may write at most: a full sixel image at scale 8 is
// about 20 MB; kitty's tall canvas at its largest scale less.
constexpr std::size_t MOST_BYTES = 64u << 20;

std::vector<std::uint8_t> memory(32768, 0);

bool bounded(int value) { return value >= 0 && value <= query::MAX_SIZE; }

void check_fit(const fit::Fit& f, const fit::Window& window, bool fits, std::size_t written) {
    check(written <= MOST_BYTES, "a frame's bytes are bounded");
    if (!fits) return;
    check(f.scale >= 1 && f.scale <= fit::MAX_SCALE, "pixels at 1:1 or a whole scale up to the largest");
    check(f.left >= 0 && f.top >= 0 && f.left + f.width <= window.width() && f.top + f.height <= window.height(),
          "the picture within the window");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    // Bytes 0-7: the window in cells and pixels as TIOCGWINSZ gives them;
    // 8-9: the cells when the start asked; 10: the 50-line display, kitty
    // or sixel, and the length of the reads; then the answers.
    auto word = [&](std::size_t at) { return static_cast<int>(data[at] | data[at + 1] << 8); };
    int columns = word(0), rows = word(2), width_pixels = word(4), height_pixels = word(6);
    int start_columns = data[8] | 1, start_rows = data[9] | 1;
    bool fifty = (data[10] & 0x80) != 0;
    bool kitty_first = (data[10] & 0x40) != 0;
    std::size_t read = 1 + (data[10] & 0x3f);

    query::Reader reader;
    std::string passed;
    for (std::size_t at = 11; at < size; at += read) {
        std::size_t length = std::min(read, size - at);
        reader.feed(reinterpret_cast<const char*>(data + at), length, passed);
    }
    reader.flush(passed);
    const query::Answers& a = reader.answers();
    check(bounded(a.cell_width) && bounded(a.cell_height) && bounded(a.area_width) && bounded(a.area_height) &&
              bounded(a.sixel_width) && bounded(a.sixel_height) && bounded(a.sixel_max_width) &&
              bounded(a.sixel_max_height) && bounded(a.colour_registers),
          "every size answered is bounded");

    fit::Window window =
        platform::terminal::pixels::measure(a, columns, rows, width_pixels, height_pixels, start_columns, start_rows);
    check(window.columns <= fit::MAX_CELLS && window.rows <= fit::MAX_CELLS && window.cell_width <= fit::MAX_PIXELS &&
              window.cell_height <= fit::MAX_PIXELS && window.width() <= fit::MAX_PIXELS &&
              window.height() <= fit::MAX_PIXELS,
          "the window within the bounds");

    platform::pc::display::Frame frame;
    frame.text_memory = memory.data();
    frame.cursor_visible = false;
    if (fifty) {
        frame.rows = 50;
        frame.char_height = 8;
    }
    // One of the pixel presenters a run: a frame at a large scale takes long.
    std::string out;
    if (kitty_first) {
        platform::terminal::kitty::Presenter kitty;
        kitty.set_window(window);
        kitty.present(frame, out);
        check_fit(kitty.fit(), window, kitty.fits(frame), out.size());
    } else {
        platform::terminal::sixel::Presenter sixel;
        sixel.set_window(window);
        sixel.set_limit(a.sixel_max_width, a.sixel_max_height);
        sixel.present(frame, out);
        check_fit(sixel.fit(), window, sixel.fits(frame), out.size());
    }
    out.clear();
    platform::terminal::render::TextPresenter text{platform::terminal::render::Target{}};
    text.set_window(window);
    text.present(frame, out);
    check(out.size() <= MOST_BYTES, "text cells' bytes are bounded");
    return 0;
}
