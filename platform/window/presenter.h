// The window's picture: latched frames rasterised into palette indexes,
// turned into the window's texture a changed scan line at a time, and shown
// letterboxed at a whole-number scale, sharp; with rows of a 4:3 monitor,
// as large as the window allows, drawn at a whole scale and made smaller
// smoothly; below 1x, smoothly.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/raster/raster.h"
#include "platform/window/program.h"

namespace platform::window::presenter {

// How tall one pixel row is shown, against the width of one pixel: 1 for
// square pixels; for a 4:3 monitor, the 400 lines fill three quarters of
// the width (1.35 for 720 dots a line, 1.2 for 640).
double row_height(int screen_width, bool four_by_three);

// Where a picture of `width` x `height` pixels, each row `row_scale` tall,
// goes in an output of `out_width` x `out_height`, centred: with square
// pixels (row_scale 1) the largest whole-number scale that fits, and in an
// output too small for scale 1 the largest size of the same proportions;
// with taller rows the largest size of the picture's shape that fits.
SDL_Rect fit(int out_width, int out_height, int width, int height, double row_scale);

// The largest whole-number scale at which the picture fits `bounds`.
int whole_scale(int bounds_width, int bounds_height, int width, int height, double row_scale);

struct Statistics {
    std::uint64_t frames_drawn = 0;    // frames that changed the picture
    std::uint64_t lines_uploaded = 0;  // scan lines converted and sent to the texture
};

class Presenter {
public:
    Presenter() = default;
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Makes the renderer (vsync where the host has it) and the texture.
    // `calls`: the rasteriser, the program's.
    bool open(SDL_Window* window, const program::Calls& calls, const raster::Style& style, bool four_by_three,
              std::string& error);
    void close();

    // Takes `frame` (its text memory is read now); false when its pixels
    // are those already in the texture, so there is nothing new to show.
    bool update(const pc::display::Frame& frame);

    // Shows the texture, letterboxed in the window's current size.
    void present();

    const Statistics& statistics() const { return statistics_; }
    SDL_Renderer* renderer() const { return renderer_; }

private:
    bool same_as_shown(const pc::display::Frame& frame) const;
    // The texture the picture is drawn into at a whole scale before it is
    // made smaller smoothly (null where the renderer has no such textures).
    SDL_Texture* sharp_texture(int width, int height);
    void set_colours(const pc::palette::Colours& colours);

    program::Calls calls_;
    raster::Style style_;
    // A texture `width` dots wide, black, nothing shown in it yet.
    bool make_texture(int width);

    int width_ = 720;
    double row_scale_ = 1.0;
    bool four_by_three_ = false;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* sharp_ = nullptr;
    int sharp_width_ = 0;
    int sharp_height_ = 0;
    pc::palette::Colours palette_ = pc::palette::DEFAULT_COLOURS;  // the colours the texture shows
    std::uint32_t colours_[16] = {};                               // the palette in the texture's format
    std::vector<std::uint8_t> indexes_;                            // the frame as rasterised
    std::vector<std::uint8_t> previous_;                           // the frame shown before
    std::uint64_t pairs_[256] = {};                                // two pixels' colours, by both indexes
    pc::display::Frame shown_;                                     // registers of the frame shown
    std::vector<std::uint8_t> shown_memory_;
    bool have_shown_ = false;
    Statistics statistics_;
};

}  // namespace platform::window::presenter
