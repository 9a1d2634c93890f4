#include "platform/terminal/kitty.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/frontend/decimal.h"
#include "platform/png/png.h"

namespace platform::terminal::kitty {

namespace {

using pc::display::COLUMNS;
constexpr auto TEXT_BYTES = static_cast<int>(pc::display::TEXT_MEMORY_BYTES);
namespace decimal = frontend::decimal;
constexpr std::size_t FONT_TABLE_BYTES = 256 * pc::display::GLYPH_BYTES;  // one of a frame's two

void append_key(std::string& out, char key, std::uint64_t value) {
    if (out.back() != ';' && out.back() != 'G') out += ',';
    out += key;
    out += '=';
    decimal::append(out, value);
}

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, const std::uint8_t* data, std::size_t length) {
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        out += BASE64[v >> 18];
        out += BASE64[(v >> 12) & 63];
        out += BASE64[(v >> 6) & 63];
        out += BASE64[v & 63];
    }
    if (i < length) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (i + 1 < length) v |= std::uint32_t{data[i + 1]} << 8;
        out += BASE64[v >> 18];
        out += BASE64[(v >> 12) & 63];
        out += i + 1 < length ? BASE64[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// The pixels as a 4-bit palette PNG: a quarter of the bytes of zlib-compressed RGB.
std::string png_of(const fit::Pixels& pixels, const pc::palette::Colours& colours) {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* file = open_memstream(&buffer, &length);
    if (file == nullptr) return {};
    std::string error;
    bool written = png::write_png(file, pixels.data, pixels.width, pixels.height, pixels.stride, 1, error, colours);
    std::fclose(file);
    std::string png = written ? std::string(buffer, length) : std::string();
    std::free(buffer);
    return png;
}

// One command whose payload is `pixels`, in chunks; `keys` are the first
// chunk's keys (without m). kitty takes a chunk without an action for a
// transmission, and one of a=f without a frame number for a new frame, so
// every chunk of an edit says both.
void send_payload(std::string& out, const std::string& keys, const fit::Pixels& pixels,
                  const pc::palette::Colours& colours) {
    bool edit = keys.rfind("a=f", 0) == 0;
    std::string png = png_of(pixels, colours);
    std::string payload;
    payload.reserve((png.size() + 2) / 3 * 4);
    append_base64(payload, reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    std::size_t at = 0;
    bool first = true;
    do {
        std::size_t length = std::min(CHUNK_BYTES, payload.size() - at);
        bool more = at + length < payload.size();
        out += "\x1b_G";
        if (first)
            out += keys;
        else if (edit)
            out += "a=f,r=1";
        append_key(out, 'q', 2);
        append_key(out, 'm', more ? 1 : 0);
        out += ';';
        out.append(payload, at, length);
        out += "\x1b\\";
        at += length;
        first = false;
    } while (at < payload.size());
}

}  // namespace

void transmit(std::string& out, std::uint32_t id, const fit::Pixels& pixels, const pc::palette::Colours& colours) {
    std::string keys = "a=t";
    append_key(keys, 'i', id);
    append_key(keys, 'f', 100);
    send_payload(out, keys, pixels, colours);
}

void edit(std::string& out, std::uint32_t id, int x, int y, const fit::Pixels& pixels,
          const pc::palette::Colours& colours) {
    // Frame 1 is the image itself; X=1 replaces its pixels instead of blending.
    std::string keys = "a=f,r=1";
    append_key(keys, 'i', id);
    append_key(keys, 'x', static_cast<std::uint64_t>(x));
    append_key(keys, 'y', static_cast<std::uint64_t>(y));
    append_key(keys, 'f', 100);
    keys += ",X=1";
    send_payload(out, keys, pixels, colours);
}

void place(std::string& out, const Placement& p) {
    out += "\x1b[";
    decimal::append(out, static_cast<std::uint64_t>(p.row + 1));
    out += ';';
    decimal::append(out, static_cast<std::uint64_t>(p.column + 1));
    out += "H\x1b_Ga=p";
    append_key(out, 'i', p.image);
    append_key(out, 'p', PLACEMENT);
    append_key(out, 'x', static_cast<std::uint64_t>(p.source_x));
    append_key(out, 'y', static_cast<std::uint64_t>(p.source_y));
    append_key(out, 'w', static_cast<std::uint64_t>(p.width));
    append_key(out, 'h', static_cast<std::uint64_t>(p.height));
    append_key(out, 'X', static_cast<std::uint64_t>(p.offset_x));
    append_key(out, 'Y', static_cast<std::uint64_t>(p.offset_y));
    append_key(out, 'C', 1);
    append_key(out, 'q', 2);
    out += "\x1b\\";
}

void unplace(std::string& out, std::uint32_t id) {
    out += "\x1b_Ga=d,d=i";
    append_key(out, 'i', id);
    append_key(out, 'p', PLACEMENT);
    append_key(out, 'q', 2);
    out += "\x1b\\";
}

void remove(std::string& out, std::uint32_t id) {
    out += "\x1b_Ga=d,d=I";
    append_key(out, 'i', id);
    append_key(out, 'q', 2);
    out += "\x1b\\";
}

void append_remove_all(std::string& out) {
    // A string end first, in case the terminal is inside one we broke off.
    out += "\x1b\\";
    for (std::uint32_t id : {CANVAS_IMAGE, HIDDEN_IMAGE, SCREEN_IMAGE}) remove(out, id);
}

void Presenter::set_window(const fit::Window& window) {
    if (window == window_) return;
    window_ = window;
    must_reset_ = true;
}

void Presenter::invalidate() { must_reset_ = true; }

bool Presenter::fits(const pc::display::Frame& frame) const {
    int width = pc::display::COLUMNS * raster::char_width(frame, fixed_);
    return fit::fit(window_.width(), window_.height(), width, raster::SCAN_LINES).scale > 0;
}

void Presenter::leave(std::string& out) {
    for (std::uint32_t id : {CANVAS_IMAGE, HIDDEN_IMAGE, SCREEN_IMAGE}) remove(out, id);
    canvas_sent_ = hidden_sent_ = screen_sent_ = placed_ = false;
    must_reset_ = true;
}

void Presenter::reset(int canvas_height, std::string& out) {
    out += presenter::CLEAR_TO_BLACK;
    for (std::uint32_t id : {CANVAS_IMAGE, HIDDEN_IMAGE, SCREEN_IMAGE}) remove(out, id);
    canvas_sent_ = hidden_sent_ = screen_sent_ = placed_ = false;
    picture_width_ = pc::display::COLUMNS * char_width_;
    // The terminal takes images up to MAX_IMAGE_PIXELS high and wide: the
    // tall canvas, and a wide one, cap the scale.
    int scale_limit =
        std::max(1, std::min(MAX_IMAGE_PIXELS / canvas_height, MAX_IMAGE_PIXELS / (pitch_ * char_width_)));
    int width = window_.width();
    int height = window_.height();
    fit_ = fit::fit(std::min(width, picture_width_ * scale_limit), std::min(height, raster::SCAN_LINES * scale_limit),
                    picture_width_, raster::SCAN_LINES);
    if (fit_.height > 0) {
        fit_.left = (width - fit_.width) / 2;
        fit_.top = (height - fit_.height) / 2;
    }
    canvas_height_ = canvas_height;
    must_reset_ = false;
}

int Presenter::memory_rows() const { return (TEXT_BYTES / 2 + pitch_ - 1) / pitch_; }

bool Presenter::canvas_shows(const pc::display::Frame& frame) const {
    if (frame.cursor_visible) return false;
    // The screen's columns, and the one the panning brings in, within a row.
    int column = static_cast<int>(frame.start_address % pitch_);
    if (column + COLUMNS + (frame.panning > 0 ? 1 : 0) > pitch_) return false;
    // The canvas has room below text memory for one screen and a row.
    return static_cast<int>(frame.start_address / pitch_) <= memory_rows();
}

fit::Pixels Presenter::draw_scaled_rows(const std::uint8_t* memory, int first, int count, int& out_first) {
    int ch = char_height_;
    int source_height = count * ch;
    // A row of text memory is `pitch_` cells: as wide as the picture.
    int source_width = pitch_ * char_width_;
    int scaled_width = source_width * fit_.width / picture_width_;
    source_.resize(static_cast<std::size_t>(source_width) * static_cast<std::size_t>(source_height));
    const std::uint8_t* font[2] = {nullptr, nullptr};
    if (has_font_) {
        font[0] = font_.data();
        font[1] = font_.data() + FONT_TABLE_BYTES;
    }
    raster::Style style;
    style.char_width = char_width_;
    raster::draw_cells(memory, pitch_, TEXT_BYTES / 2, first, count, ch, blink_enabled_, style,
                       raster::Image{source_.data(), source_width, source_height, source_width}, font);
    out_first = fit::scaled_row(first * ch, fit_.height, raster::SCAN_LINES);
    int out_end = fit::scaled_row((first + count) * ch, fit_.height, raster::SCAN_LINES);
    int out_rows = out_end - out_first;
    scaled_.resize(static_cast<std::size_t>(scaled_width) * static_cast<std::size_t>(std::max(out_rows, 0)));
    fit::scale_rows(fit::Pixels{source_.data(), source_width, source_height, source_width}, first * ch,
                    raster::SCAN_LINES, fit_.height, scaled_.data(), scaled_width, scaled_width, out_first, out_rows);
    return fit::Pixels{scaled_.data(), scaled_width, out_rows, scaled_width};
}

namespace {

// Text memory with the blinking cells blank: the phase in which their
// foreground is hidden.
void blank_blinking(const std::uint8_t* memory, std::vector<std::uint8_t>& out) {
    out.assign(memory, memory + TEXT_BYTES);
    for (int i = 0; i < TEXT_BYTES; i += 2)
        if (out[static_cast<std::size_t>(i) + 1] & pc::display::BLINK_BIT)
            out[static_cast<std::size_t>(i)] = pc::display::BLANK_CHARACTER;
}

}  // namespace

void Presenter::send_canvas(const pc::display::Frame& frame, bool hidden, std::string& out) {
    std::uint32_t id = hidden ? HIDDEN_IMAGE : CANVAS_IMAGE;
    if (!hidden) {
        char_height_ = pc::display::char_height_of(frame);
        rows_ = frame.rows;
        blink_enabled_ = frame.blink_enabled;
        memory_.assign(frame.text_memory, frame.text_memory + TEXT_BYTES);
        has_font_ = frame.font[0] != nullptr && frame.font[1] != nullptr;
        if (has_font_) {
            font_.assign(frame.font[0], frame.font[0] + FONT_TABLE_BYTES);
            font_.insert(font_.end(), frame.font[1], frame.font[1] + FONT_TABLE_BYTES);
        }
        font_generation_ = frame.font_generation;
        colours_ = frame.colours;
        // The blink image belongs to the old canvas.
        if (hidden_sent_) remove(out, HIDDEN_IMAGE);
        hidden_sent_ = false;
    }
    if ((hidden && hidden_sent_) || (!hidden && canvas_sent_)) remove(out, id);
    if (placed_ && placement_.image == id) placed_ = false;
    if (placed_ && !hidden && placement_.image == HIDDEN_IMAGE) placed_ = false;
    const std::uint8_t* memory = memory_.data();
    if (hidden) {
        blank_blinking(memory_.data(), blanked_);
        memory = blanked_.data();
    }
    int out_first = 0;
    fit::Pixels pixels = draw_scaled_rows(memory, 0, memory_rows() + rows_ + 1, out_first);
    transmit(out, id, pixels, colours_);
    (hidden ? hidden_sent_ : canvas_sent_) = true;
}

void Presenter::send_rows(const pc::display::Frame& frame, int first, int count, std::string& out) {
    std::size_t row_bytes = static_cast<std::size_t>(pitch_) * 2;
    std::size_t from = static_cast<std::size_t>(first) * row_bytes;
    std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(first + count) * row_bytes, TEXT_BYTES);
    std::memcpy(memory_.data() + from, frame.text_memory + from, to - from);
    int out_first = 0;
    fit::Pixels pixels = draw_scaled_rows(memory_.data(), first, count, out_first);
    edit(out, CANVAS_IMAGE, 0, out_first, pixels, colours_);
    if (hidden_sent_) {
        blank_blinking(memory_.data(), blanked_);
        pixels = draw_scaled_rows(blanked_.data(), first, count, out_first);
        edit(out, HIDDEN_IMAGE, 0, out_first, pixels, colours_);
    }
}

void Presenter::send_screen(const pc::display::Frame& frame, std::string& out) {
    std::size_t size = static_cast<std::size_t>(picture_width_) * raster::SCAN_LINES;
    source_.resize(size);
    raster::Style style;
    style.char_width = char_width_;
    raster::draw_frame(frame, style, raster::Image{source_.data(), picture_width_, raster::SCAN_LINES, picture_width_});
    if (screen_sent_ && screen_colours_ == frame.colours && screen_.size() == size &&
        std::memcmp(screen_.data(), source_.data(), size) == 0)
        return;
    screen_.assign(source_.begin(), source_.end());
    screen_colours_ = frame.colours;
    scaled_.resize(static_cast<std::size_t>(fit_.width) * static_cast<std::size_t>(fit_.height));
    fit::scale_nearest(fit::Pixels{screen_.data(), picture_width_, raster::SCAN_LINES, picture_width_}, scaled_.data(),
                       fit_.width, fit_.height, fit_.width);
    fit::Pixels pixels{scaled_.data(), fit_.width, fit_.height, fit_.width};
    if (screen_sent_) {
        edit(out, SCREEN_IMAGE, 0, 0, pixels, screen_colours_);
    } else {
        transmit(out, SCREEN_IMAGE, pixels, screen_colours_);
        screen_sent_ = true;
    }
}

void Presenter::show(const Placement& placement, std::string& out) {
    if (placed_ && placement_ == placement) return;
    place(out, placement);
    if (placed_ && placement_.image != placement.image) unplace(out, placement_.image);
    placement_ = placement;
    placed_ = true;
}

presenter::Drawn Presenter::present(const pc::display::Frame& frame, const raster::Style& style, std::string& out) {
    presenter::Drawn result;
    std::size_t before = out.size();
    // The character width the style fixes, else the frame's (the
    // sequencer's, as the picture asks); the row pitch the frame's.
    int char_width = raster::char_width(frame, style);
    int pitch = frame.row_pitch == 0 ? COLUMNS : frame.row_pitch;
    if (char_width != char_width_ || pitch != pitch_) {
        char_width_ = char_width;
        pitch_ = pitch;
        must_reset_ = true;
    }
    int ch = pc::display::char_height_of(frame);
    int canvas_height = (memory_rows() + frame.rows + 1) * ch;
    if (must_reset_ || canvas_height != canvas_height_) reset(canvas_height, out);
    if (fit_.height == 0 || frame.text_memory == nullptr) {
        result.drew = out.size() > before;
        return result;
    }
    bool blinking = pc::display::any_blinking(frame, 0, pc::display::TEXT_MEMORY_CELLS);
    Placement p;
    p.width = fit_.width;
    p.height = fit_.height;
    fit::CellPosition corner = fit::cell_position(window_, fit_.left, fit_.top);
    p.column = corner.column;
    p.row = corner.row;
    p.offset_x = corner.offset_x;
    p.offset_y = corner.offset_y;
    if (canvas_shows(frame)) {
        if (!canvas_sent_ || ch != char_height_ || frame.rows != rows_ || frame.blink_enabled != blink_enabled_ ||
            frame.font_generation != font_generation_ || frame.colours != colours_) {
            send_canvas(frame, false, out);
        } else {
            int first = -1;
            int last = -1;
            std::size_t row_bytes = static_cast<std::size_t>(pitch_) * 2;
            for (int row = 0; row < memory_rows(); ++row) {
                std::size_t at = static_cast<std::size_t>(row) * row_bytes;
                std::size_t length = std::min<std::size_t>(row_bytes, TEXT_BYTES - at);
                if (std::memcmp(memory_.data() + at, frame.text_memory + at, length) != 0) {
                    if (first < 0) first = row;
                    last = row;
                }
            }
            if (first >= 0) send_rows(frame, first, last - first + 1, out);
        }
        if (blinking && !hidden_sent_) send_canvas(frame, true, out);
        int shift = std::min<int>(frame.preset_row_scan & 0x1f, char_height_ - 1);
        int scan_line = static_cast<int>(frame.start_address / pitch_) * char_height_ + shift;
        p.source_y = fit::scaled_row(scan_line, fit_.height, raster::SCAN_LINES);
        int dot = static_cast<int>(frame.start_address % pitch_) * char_width_ +
                  std::min<int>(frame.panning, char_width_ - 1);
        p.source_x = dot * fit_.width / picture_width_;
        p.image = blinking && !frame.blink_visible ? HIDDEN_IMAGE : CANVAS_IMAGE;
        result.blinking = blinking;
    } else {
        send_screen(frame, out);
        p.image = SCREEN_IMAGE;
        result.blinking = blinking || frame.cursor_visible;
    }
    show(p, out);
    result.drew = out.size() > before;
    return result;
}

}  // namespace platform::terminal::kitty
