// Animated PNGs of the rasteriser's pixels: 4-bit palette frames of the 16
// VGA colours, each a rectangle drawn over the frames before it and shown
// for its own delay. Written chunk by chunk (IHDR, PLTE, acTL, then fcTL
// with IDAT for the first frame and fcTL with fdAT for each later one),
// with zlib for the compression and the checksums: Debian's libpng has no
// APNG support. A reader without it shows the first frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc/palette.h"

namespace platform::png::animation {

struct Frame {
    int x = 0;  // where the rectangle goes, in unscaled pixels
    int y = 0;
    int width = 0;
    int height = 0;
    std::uint16_t delay_num = 0;  // shown for delay_num / delay_den seconds
    std::uint16_t delay_den = 1;
    std::vector<std::uint8_t> compressed;  // its zlib stream
};

// Frames are compressed as they are added, so that a long animation keeps
// only its compressed frames; the file is written at the end, when their
// number, which comes first in the file, is known.
class Animation {
public:
    // A canvas of `width` x `height` palette indices, each pixel drawn as a
    // `scale` x `scale` square.
    Animation(int width, int height, int scale);

    // A rectangle of `w` x `h` indices (`stride` bytes a row) at x, y. The
    // first frame must cover the whole canvas.
    void add(const std::uint8_t* pixels, int stride, int x, int y, int w, int h, std::uint16_t delay_num,
             std::uint16_t delay_den);
    // Changes the delay of the frame added last.
    void set_last_delay(std::uint16_t delay_num, std::uint16_t delay_den);

    std::size_t frame_count() const { return frames_.size(); }

    // `frames` of the VGA's 70.086 Hz as an APNG delay, num / den seconds.
    static void delay_of_frames(std::uint64_t frames, std::uint16_t& num, std::uint16_t& den);

    // `plays` 0 loops for ever. False, with a one-line `error`, when the file
    // cannot be written or there is nothing to write.
    bool write(std::FILE* file, std::uint32_t plays, std::string& error,
               const pc::palette::Colours& colours = pc::palette::DEFAULT_COLOURS) const;

private:
    int width_;
    int height_;
    int scale_;
    std::vector<Frame> frames_;
};

}  // namespace platform::png::animation
