#include "platform/terminal/sixel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/frontend/decimal.h"
#include "platform/pc/palette.h"

namespace platform::terminal::sixel {

namespace {

constexpr int COLOURS = pc::palette::COLOURS;
constexpr int BAND = 6;  // pixel rows in one sixel

namespace decimal = frontend::decimal;

// `count` copies of sixel `c`, run-length coded where that is shorter.
void append_run(std::string& out, char c, int count) {
    if (count >= 4) {
        out += '!';
        decimal::append(out, count);
        out += c;
    } else {
        out.append(static_cast<std::size_t>(count), c);
    }
}

}  // namespace

Percent percent(int index, const pc::palette::Colours& colours) {
    const pc::palette::Rgb& c = colours[static_cast<std::size_t>(index & 0x0f)];
    auto to_percent = [](int v) { return (v * 100 + 127) / 255; };
    return {to_percent(c.red), to_percent(c.green), to_percent(c.blue)};
}

void encode(const fit::Pixels& pixels, int left, int top, std::string& out, const pc::palette::Colours& colours) {
    int width = pixels.width;
    int height = pixels.height;
    // DCS P1=0 P2=1 (pixels left unset stay as they are) q, then the raster
    // attributes: aspect 1:1 and the size.
    out += "\x1bP0;1;0q\"1;1;";
    decimal::append(out, left + width);
    out += ';';
    decimal::append(out, top + height);
    for (int c = 0; c < COLOURS; ++c) {
        Percent p = percent(c, colours);
        out += '#';
        decimal::append(out, c);
        out += ";2;";
        decimal::append(out, p.red);
        out += ';';
        decimal::append(out, p.green);
        out += ';';
        decimal::append(out, p.blue);
    }
    // The sixel bits of every colour in one band, column by column.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(COLOURS) * static_cast<std::size_t>(width));
    int total = top + height;
    for (int band_top = 0; band_top < total; band_top += BAND) {
        if (band_top > 0) out += '-';
        std::memset(bits.data(), 0, bits.size());
        bool used[COLOURS] = {};
        for (int r = 0; r < BAND; ++r) {
            int y = band_top + r - top;
            if (y < 0 || y >= height) continue;
            const std::uint8_t* row = pixels.data + static_cast<std::ptrdiff_t>(y) * pixels.stride;
            std::uint8_t bit = static_cast<std::uint8_t>(1u << r);
            for (int x = 0; x < width; ++x) {
                int colour = row[x] & 0x0f;
                bits[static_cast<std::size_t>(colour * width + x)] |= bit;
                used[colour] = true;
            }
        }
        bool first = true;
        for (int c = 0; c < COLOURS; ++c) {
            if (!used[c]) continue;
            if (!first) out += '$';
            first = false;
            out += '#';
            decimal::append(out, c);
            if (left > 0) append_run(out, '?', left);
            const std::uint8_t* line = bits.data() + static_cast<std::ptrdiff_t>(c) * width;
            // Trailing empty sixels are left out.
            int end = width;
            while (end > 0 && line[end - 1] == 0) --end;
            int x = 0;
            while (x < end) {
                std::uint8_t v = line[x];
                int run = 1;
                while (x + run < end && line[x + run] == v) ++run;
                append_run(out, static_cast<char>('?' + v), run);
                x += run;
            }
        }
    }
    out += "\x1b\\";
}

void Presenter::set_window(const fit::Window& window) {
    if (window == window_) return;
    window_ = window;
    must_reset_ = true;
}

void Presenter::set_limit(int max_width, int max_height) {
    if (max_width == max_width_ && max_height == max_height_) return;
    max_width_ = max_width;
    max_height_ = max_height;
    must_reset_ = true;
}

void Presenter::area(int& width, int& height, int& limit_width, int& limit_height) const {
    // An image that reaches the bottom row scrolls the screen (the cursor
    // goes below it), so the bottom row is left free.
    width = window_.width();
    height =
        fit::Window{window_.columns, std::max(0, window_.rows - 1), window_.cell_width, window_.cell_height}.height();
    limit_width = max_width_ > 0 ? std::min(width, max_width_) : width;
    limit_height = max_height_ > 0 ? std::min(height, max_height_) : height;
}

bool Presenter::fits(const pc::display::Frame& frame) const {
    int width = 0, height = 0, limit_width = 0, limit_height = 0;
    area(width, height, limit_width, limit_height);
    int picture_width = pc::display::COLUMNS * raster::char_width(frame, fixed_);
    return fit::fit(limit_width, limit_height, picture_width, raster::SCAN_LINES).scale > 0;
}

presenter::Drawn Presenter::present(const pc::display::Frame& frame, const raster::Style& style, std::string& out) {
    presenter::Drawn result;
    std::size_t before = out.size();
    // The character width the style fixes, else the frame's.
    int char_width = raster::char_width(frame, style);
    if (char_width != style_.char_width) {
        style_.char_width = char_width;
        must_reset_ = true;
    }
    if (must_reset_) {
        // The old image, which may be larger or elsewhere, goes.
        out += presenter::CLEAR_TO_BLACK;
        sent_ = false;
        picture_width_ = raster::screen_width(style_);
        int width = 0, height = 0, limit_width = 0, limit_height = 0;
        area(width, height, limit_width, limit_height);
        fit_ = fit::fit(limit_width, limit_height, picture_width_, raster::SCAN_LINES);
        // Centred in the window, even when the terminal's limit is smaller.
        if (fit_.height > 0) {
            fit_.left = (width - fit_.width) / 2;
            fit_.top = (height - fit_.height) / 2;
        }
        must_reset_ = false;
    }
    if (fit_.height == 0 || frame.text_memory == nullptr) {
        result.drew = out.size() > before;
        return result;
    }
    result.blinking = pc::display::any_blinking(frame, 0, pc::display::TEXT_MEMORY_CELLS) || frame.cursor_visible;
    std::size_t size = static_cast<std::size_t>(picture_width_) * raster::SCAN_LINES;
    drawn_.resize(size);
    raster::draw_frame(frame, style_, raster::Image{drawn_.data(), picture_width_, raster::SCAN_LINES, picture_width_});
    // The rows that differ from the image sent last; all of them at first.
    int first = 0;
    int end = raster::SCAN_LINES;
    if (sent_ && frame.colours == colours_) {
        auto row = [&](const std::vector<std::uint8_t>& v, int y) {
            return v.data() + static_cast<std::ptrdiff_t>(y) * picture_width_;
        };
        auto same = [&](int y) {
            return std::memcmp(row(shown_, y), row(drawn_, y), static_cast<std::size_t>(picture_width_)) == 0;
        };
        while (first < end && same(first)) ++first;
        if (first == end) {
            result.drew = out.size() > before;
            return result;
        }
        while (same(end - 1)) --end;
    }
    shown_.swap(drawn_);
    colours_ = frame.colours;
    sent_ = true;
    fit::Pixels pixels{shown_.data(), picture_width_, raster::SCAN_LINES, picture_width_};
    if (fit_.scale != 1) {
        scaled_.resize(static_cast<std::size_t>(fit_.width) * static_cast<std::size_t>(fit_.height));
        fit::scale_nearest(pixels, scaled_.data(), fit_.width, fit_.height, fit_.width);
        pixels = fit::Pixels{scaled_.data(), fit_.width, fit_.height, fit_.width};
    }
    // Only the text rows of the terminal that hold the rows that changed:
    // an image begins at the top of a text row, so it starts at the row
    // that holds the first changed pixel row, from its top.
    int scaled_first = fit::scaled_row(first, fit_.height, raster::SCAN_LINES);
    int scaled_end = std::min(fit_.height, fit::scaled_row(end, fit_.height, raster::SCAN_LINES));
    fit::CellPosition at = fit::cell_position(window_, fit_.left, fit_.top + scaled_first);
    int from = scaled_first - at.offset_y;  // the picture row at the top of that text row
    int pad = 0;
    if (from < 0) {
        pad = -from;
        from = 0;
    }
    fit::Pixels part{pixels.data + static_cast<std::ptrdiff_t>(from) * pixels.stride, pixels.width, scaled_end - from,
                     pixels.stride};
    out += "\x1b[";
    decimal::append(out, at.row + 1);
    out += ';';
    decimal::append(out, fit::cell_position(window_, fit_.left, 0).column + 1);
    out += 'H';
    encode(part, fit::cell_position(window_, fit_.left, 0).offset_x, pad, out, colours_);
    result.drew = true;
    return result;
}

}  // namespace platform::terminal::sixel
