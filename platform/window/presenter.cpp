#include "platform/window/presenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/pc/palette.h"

namespace platform::window::presenter {

using pc::display::TEXT_MEMORY_BYTES;

double row_height(int screen_width, bool four_by_three) {
    if (!four_by_three) return 1.0;
    return screen_width * 3.0 / 4.0 / raster::SCAN_LINES;
}

int whole_scale(int bounds_width, int bounds_height, int width, int height, double row_scale) {
    int by_width = bounds_width / width;
    auto by_height = static_cast<int>(std::floor(bounds_height / (height * row_scale) + 1e-9));
    return std::max(0, std::min(by_width, by_height));
}

SDL_Rect fit(int out_width, int out_height, int width, int height, double row_scale) {
    SDL_Rect rect{0, 0, 0, 0};
    int scale = whole_scale(out_width, out_height, width, height, row_scale);
    if (row_scale != 1.0) {
        // Rows of another height than a pixel's width: no whole scale keeps
        // the pixels square anyway, so the picture fills what its shape allows.
        double factor = std::min(static_cast<double>(out_width) / width, out_height / (height * row_scale));
        rect.w = std::max(1, static_cast<int>(width * factor + 1e-9));
        rect.h = std::max(1, static_cast<int>(height * row_scale * factor + 1e-9));
    } else if (scale >= 1) {
        rect.w = width * scale;
        rect.h = static_cast<int>(std::lround(height * row_scale * scale));
    } else {
        double factor = std::min(static_cast<double>(out_width) / width, out_height / (height * row_scale));
        rect.w = std::max(1, static_cast<int>(width * factor));
        rect.h = std::max(1, static_cast<int>(height * row_scale * factor));
    }
    rect.x = (out_width - rect.w) / 2;
    rect.y = (out_height - rect.h) / 2;
    return rect;
}

Presenter::~Presenter() { close(); }

bool Presenter::open(SDL_Window* window, const program::Calls& calls, const raster::Style& style, bool four_by_three,
                     std::string& error) {
    calls_ = calls;
    style_ = style;
    four_by_three_ = four_by_three;
    width_ = calls_.screen_width(style);
    row_scale_ = row_height(width_, four_by_three);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window, -1, 0);
    if (renderer_ == nullptr) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    set_colours(pc::palette::DEFAULT_COLOURS);
    if (!make_texture(width_)) {
        error = std::string("cannot make the window's texture: ") + SDL_GetError();
        close();
        return false;
    }
    return true;
}

bool Presenter::make_texture(int width) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    width_ = width;
    row_scale_ = row_height(width_, four_by_three_);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, raster::SCAN_LINES);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    auto pixels = static_cast<std::size_t>(width_) * raster::SCAN_LINES;
    indexes_.assign(pixels, 0);
    previous_.assign(pixels, 0);
    shown_memory_.assign(TEXT_MEMORY_BYTES, 0);
    have_shown_ = false;
    std::vector<std::uint32_t> black(pixels, colours_[0]);
    SDL_UpdateTexture(texture_, nullptr, black.data(), width_ * 4);
    return true;
}

void Presenter::set_colours(const pc::palette::Colours& colours) {
    palette_ = colours;
    for (int i = 0; i < pc::palette::COLOURS; ++i) {
        const pc::palette::Rgb& c = colours[i];
        colours_[i] = 0xFF000000u | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
    }
    // Two neighbouring pixels in one lookup: the first in the low half, as
    // the texture's 32-bit pixels lie in memory on a little-endian host.
    for (int pair = 0; pair < 256; ++pair) {
        std::uint64_t left = colours_[pair & 15];
        std::uint64_t right = colours_[pair >> 4];
        pairs_[pair] = SDL_BYTEORDER == SDL_LIL_ENDIAN ? left | right << 32 : left << 32 | right;
    }
}

void Presenter::close() {
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    sharp_ = nullptr;
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
}

bool Presenter::same_as_shown(const pc::display::Frame& frame) const {
    if (!have_shown_) return false;
    const pc::display::Frame& s = shown_;
    if (frame.start_address != s.start_address || frame.preset_row_scan != s.preset_row_scan || frame.rows != s.rows ||
        frame.row_pitch != s.row_pitch || frame.panning != s.panning || frame.char_width != s.char_width ||
        frame.char_height != s.char_height || frame.blink_enabled != s.blink_enabled ||
        frame.blink_visible != s.blink_visible || frame.cursor_visible != s.cursor_visible ||
        frame.font_generation != s.font_generation || frame.colours != s.colours)
        return false;
    if (frame.cursor_visible && (frame.cursor_column != s.cursor_column || frame.cursor_row != s.cursor_row ||
                                 frame.cursor_start != s.cursor_start || frame.cursor_end != s.cursor_end ||
                                 (frame.number / 8) % 2 != (s.number / 8) % 2))
        return false;
    return std::memcmp(frame.text_memory, shown_memory_.data(), TEXT_MEMORY_BYTES) == 0;
}

bool Presenter::update(const pc::display::Frame& frame) {
    if (texture_ == nullptr || frame.text_memory == nullptr) return false;
    // The character width the settings fix, else the frame's (the
    // sequencer's, which a picture's letter spacing sets): 720 or 640 dots.
    raster::Style style = style_;
    if (style.char_width == 0) style.char_width = frame.char_width == 8 ? 8 : 9;
    int width = calls_.screen_width(style);
    if (width != width_ && !make_texture(width)) return false;
    if (same_as_shown(frame)) return false;
    shown_ = frame;
    shown_.text_memory = nullptr;
    std::memcpy(shown_memory_.data(), frame.text_memory, TEXT_MEMORY_BYTES);
    have_shown_ = true;

    std::swap(indexes_, previous_);
    raster::Image image{indexes_.data(), width_, raster::SCAN_LINES, width_};
    calls_.draw_frame(frame, style, image);

    // Only the span of scan lines that changed is converted and uploaded:
    // a blink or a cursor touches a few; a scroll step most. The lines are
    // converted straight into the texture's memory, two pixels a lookup.
    int first = raster::SCAN_LINES;
    int last = -1;
    auto line_bytes = static_cast<std::size_t>(width_);
    if (frame.colours != palette_) {
        // Other colours for the same indexes: every line is converted anew.
        set_colours(frame.colours);
        first = 0;
        last = raster::SCAN_LINES - 1;
    }
    for (int y = 0; y < raster::SCAN_LINES; ++y) {
        if (std::memcmp(indexes_.data() + y * line_bytes, previous_.data() + y * line_bytes, line_bytes) == 0) continue;
        first = std::min(first, y);
        last = y;
    }
    if (last < first) return false;
    SDL_Rect lines{0, first, width_, last - first + 1};
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, &lines, &locked, &pitch) != 0) return false;
    for (int y = first; y <= last; ++y) {
        const std::uint8_t* in = indexes_.data() + y * line_bytes;
        auto* out = reinterpret_cast<std::uint64_t*>(static_cast<std::uint8_t*>(locked) + (y - first) * pitch);
        std::size_t x = 0;
        for (; x + 1 < line_bytes; x += 2) out[x / 2] = pairs_[(in[x] & 15) | (in[x + 1] & 15) << 4];
        if (x < line_bytes) reinterpret_cast<std::uint32_t*>(out)[x] = colours_[in[x] & 15];
    }
    SDL_UnlockTexture(texture_);
    ++statistics_.frames_drawn;
    statistics_.lines_uploaded += static_cast<std::uint64_t>(last - first + 1);
    return true;
}

void Presenter::present() {
    if (renderer_ == nullptr) return;
    int out_width = 0;
    int out_height = 0;
    SDL_GetRendererOutputSize(renderer_, &out_width, &out_height);
    SDL_Rect target = fit(out_width, out_height, width_, raster::SCAN_LINES, row_scale_);
    SDL_Texture* source = texture_;
    bool whole = target.w % width_ == 0 && target.h % raster::SCAN_LINES == 0 &&
                 target.w / width_ == target.h / raster::SCAN_LINES;
    bool smaller = target.w < width_ || target.h < raster::SCAN_LINES;
    if (!whole && !smaller) {
        // Sharp at any size: each pixel a whole number of pixels of a
        // picture at least as large as the target, which is then made
        // smaller smoothly.
        int wide = (target.w + width_ - 1) / width_;
        int tall = (target.h + raster::SCAN_LINES - 1) / raster::SCAN_LINES;
        if (SDL_Texture* sharp = sharp_texture(width_ * wide, raster::SCAN_LINES * tall)) {
            SDL_SetRenderTarget(renderer_, sharp);
            SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = sharp;
        }
    }
    // A whole scale shows each pixel as it is; any other size smoothly,
    // and below 1x so that no pixel row or column is dropped (moiré).
    SDL_SetTextureScaleMode(source, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &target);
    SDL_RenderPresent(renderer_);
    if (source == texture_ && !whole) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
}

SDL_Texture* Presenter::sharp_texture(int width, int height) {
    if (sharp_ != nullptr && sharp_width_ == width && sharp_height_ == height) return sharp_;
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    sharp_ = nullptr;
    if (!SDL_RenderTargetSupported(renderer_)) return nullptr;
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    sharp_width_ = width;
    sharp_height_ = height;
    return sharp_;
}

}  // namespace platform::window::presenter
