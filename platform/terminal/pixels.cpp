#include "platform/terminal/pixels.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/frontend/clock.h"
#include "platform/frontend/decimal.h"
#include "platform/raster/raster.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/output.h"
#include "platform/terminal/sixel.h"

namespace platform::terminal::pixels {

namespace {

struct PixelsState {
    Pixels requested = Pixels::AUTO;
    Pixels chosen = Pixels::OFF;
    query::Reader reader;
    bool filtering = false;  // answers may still come
    std::int64_t filter_until_ns = 0;
    std::string typeahead;
    int start_columns = 80;  // the window's cells when the start asked
    int start_rows = 25;
    fit::Window window;  // as last measured
    kitty::Presenter kitty;
    sixel::Presenter sixel;
};
PixelsState state;

using frontend::clock::now_ns;

}  // namespace

void request(Pixels pixels) { state.requested = pixels; }

void start(int input_fd, int output_fd, const char* term) {
    state.chosen = Pixels::OFF;
    if (state.requested == Pixels::OFF) return;
    bool multiplexer = query::under_multiplexer(term, std::getenv("TMUX"), std::getenv("STY"));
    // tmux and screen answer for themselves and pass on neither kind of
    // image; the Linux console would print the question.
    if (state.requested == Pixels::AUTO && (multiplexer || query::text_only(term))) return;
    output::write_all(output_fd, query::QUERY, sizeof query::QUERY - 1);
    std::int64_t deadline = now_ns() + std::int64_t{QUERY_WAIT_MS} * 1'000'000;
    while (!state.reader.answers().attributes) {
        std::int64_t left = deadline - now_ns();
        if (left <= 0) break;
        pollfd fd{input_fd, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>((left + 999'999) / 1'000'000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(fd.revents & POLLIN)) break;
        char bytes[512];
        ssize_t n = ::read(input_fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        state.reader.feed(bytes, static_cast<std::size_t>(n), state.typeahead);
    }
    if (state.reader.answers().attributes) {
        state.reader.flush(state.typeahead);
    } else {
        state.filtering = true;
        state.filter_until_ns = now_ns() + std::int64_t{LATE_ANSWERS_MS} * 1'000'000;
    }
    state.chosen = query::choose(state.requested, state.reader.answers(), multiplexer);
    // Without a cell's size in pixels nothing can be fitted: text cells.
    winsize size{};
    bool sized = ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    if (sized) {
        state.start_columns = size.ws_col;
        state.start_rows = size.ws_row;
    }
    const query::Answers& answers = state.reader.answers();
    bool measured = sized && size.ws_xpixel > 0 && size.ws_ypixel > 0;
    if (!measured && answers.cell_width <= 0 && !(sized && answers.area_width > 0)) state.chosen = Pixels::OFF;
}

Pixels chosen() { return state.chosen; }
bool active() { return state.chosen != Pixels::OFF; }
void use_text_cells() { state.chosen = Pixels::OFF; }

std::string leave_sequence() {
    std::string out;
    if (state.chosen == Pixels::KITTY) {
        kitty::append_remove_all(out);
    } else if (state.chosen == Pixels::SIXEL) {
        // Ends a sixel string broken off.
        out += "\x1b\\";
    }
    return out;
}

std::string take_typeahead() {
    std::string keys;
    keys.swap(state.typeahead);
    return keys;
}

void filter_input(const char* bytes, std::size_t length, std::string& passed) {
    if (!state.filtering) {
        passed.append(bytes, length);
        return;
    }
    state.reader.feed(bytes, length, passed);
    // A terminal writes an answer whole, so an ESC that ends a read is the
    // Esc key, which must not wait for the next one.
    if (state.reader.holding_escape()) state.reader.flush(passed);
    if (state.reader.answers().attributes || now_ns() >= state.filter_until_ns) {
        state.filtering = false;
        state.reader.flush(passed);
    }
}

fit::Window measure(const query::Answers& answers, int columns, int rows, int width_pixels, int height_pixels,
                    int start_columns, int start_rows) {
    std::int64_t cell_width = 0;
    std::int64_t cell_height = 0;
    if (width_pixels > 0 && height_pixels > 0 && columns > 0 && rows > 0) {
        cell_width = width_pixels / columns;
        cell_height = height_pixels / rows;
    } else if (answers.cell_width > 0 && answers.cell_height > 0) {
        cell_width = answers.cell_width;
        cell_height = answers.cell_height;
    } else if (answers.area_width > 0 && answers.area_height > 0 && columns > 0 && rows > 0 && start_columns > 0 &&
               start_rows > 0) {
        // The text area at start, over the cells it held then.
        cell_width = answers.area_width / start_columns;
        cell_height = answers.area_height / start_rows;
    }
    return fit::bounded(columns, rows, cell_width, cell_height);
}

void set_window(int columns, int rows, int width_pixels, int height_pixels) {
    const query::Answers& answers = state.reader.answers();
    fit::Window window =
        measure(answers, columns, rows, width_pixels, height_pixels, state.start_columns, state.start_rows);
    state.kitty.set_window(window);
    state.sixel.set_window(window);
    // The largest image the terminal allows, where it tells it: the size in
    // force at start may be the window's then, and the window may grow.
    if (answers.sixel_max_width > 0 && answers.sixel_max_height > 0)
        state.sixel.set_limit(answers.sixel_max_width, answers.sixel_max_height);
    else
        state.sixel.set_limit(answers.sixel_width, answers.sixel_height);
    state.window = window;
}

presenter::Presenter* presenter() {
    switch (state.chosen) {
    case Pixels::KITTY: return &state.kitty;
    case Pixels::SIXEL: return &state.sixel;
    default: return nullptr;
    }
}

std::string too_small_note() {
    using frontend::decimal::append;
    auto size = [](std::string& out, int width, int height) {
        append(out, static_cast<std::uint64_t>(width));
        out += 'x';
        append(out, static_cast<std::uint64_t>(height));
    };
    int width = raster::screen_width(raster::Style{});
    std::string note = "b800: text cells: pixels need ";
    size(note, width, raster::SCAN_LINES);
    int window_height = state.window.height();
    if (state.chosen == Pixels::SIXEL) {
        // Sixel images stay above the last row.
        window_height = fit::Window{state.window.columns, std::max(0, state.window.rows - 1), state.window.cell_width,
                                    state.window.cell_height}
                            .height();
        const query::Answers& answers = state.reader.answers();
        bool largest = answers.sixel_max_width > 0 && answers.sixel_max_height > 0;
        int limit_width = largest ? answers.sixel_max_width : answers.sixel_width;
        int limit_height = largest ? answers.sixel_max_height : answers.sixel_height;
        if (limit_width > 0 && limit_height > 0 && (limit_width < width || limit_height < raster::SCAN_LINES)) {
            note += ", this terminal's images ";
            size(note, limit_width, limit_height);
            note += " at most";
            return note;
        }
    }
    note += ", this window has ";
    size(note, state.window.width(), window_height);
    return note;
}

void reset() { state = PixelsState{}; }

}  // namespace platform::terminal::pixels
