#include "platform/png/animation.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/palette.h"

namespace platform::png::animation {

namespace {

// As for still PNGs: zlib's fastest level, no row filters.
constexpr int COMPRESSION_LEVEL = 1;
constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t BIT_DEPTH = 4;
constexpr std::uint8_t COLOUR_TYPE_PALETTE = 3;
constexpr std::uint8_t DISPOSE_OP_NONE = 0;  // the frame stays for the next to be drawn over
constexpr std::uint8_t BLEND_OP_SOURCE = 0;  // the rectangle replaces what was there

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Length, type, data and the CRC of type and data.
void chunk(std::vector<std::uint8_t>& out, const char type[5], const std::uint8_t* data, std::size_t size) {
    put32(out, static_cast<std::uint32_t>(size));
    std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size != 0) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(4 + size));
    put32(out, static_cast<std::uint32_t>(crc));
}
void chunk(std::vector<std::uint8_t>& out, const char type[5], const std::vector<std::uint8_t>& data) {
    chunk(out, type, data.data(), data.size());
}

}  // namespace

Animation::Animation(int width, int height, int scale) : width_(width), height_(height), scale_(scale) {}

void Animation::add(const std::uint8_t* pixels, int stride, int x, int y, int w, int h, std::uint16_t delay_num,
                    std::uint16_t delay_den) {
    Frame frame{x, y, w, h, delay_num, delay_den, {}};
    // Each scaled row: filter type 0 (none), then two pixels a byte.
    int out_width = w * scale_;
    std::size_t row_bytes = 1 + static_cast<std::size_t>(out_width + 1) / 2;
    std::vector<std::uint8_t> raw;
    raw.reserve(row_bytes * static_cast<std::size_t>(h * scale_));
    std::vector<std::uint8_t> row(row_bytes);
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* indices = pixels + static_cast<std::ptrdiff_t>(r) * stride;
        row[0] = 0;
        for (int px = 0; px < out_width; px += 2) {
            auto high = static_cast<std::uint8_t>(indices[px / scale_] & 0x0F);
            auto low = static_cast<std::uint8_t>(px + 1 < out_width ? indices[(px + 1) / scale_] & 0x0F : 0);
            row[1 + static_cast<std::size_t>(px / 2)] = static_cast<std::uint8_t>(high << 4 | low);
        }
        for (int copy = 0; copy < scale_; ++copy) raw.insert(raw.end(), row.begin(), row.end());
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> scratch(size);
    compress2(scratch.data(), &size, raw.data(), static_cast<uLong>(raw.size()), COMPRESSION_LEVEL);
    // Kept at its size, not the bound's: a film keeps thousands of them.
    frame.compressed.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(size));
    frames_.push_back(std::move(frame));
}

void Animation::set_last_delay(std::uint16_t delay_num, std::uint16_t delay_den) {
    if (frames_.empty()) return;
    frames_.back().delay_num = delay_num;
    frames_.back().delay_den = delay_den;
}

void Animation::delay_of_frames(std::uint64_t frames, std::uint16_t& num, std::uint16_t& den) {
    // A frame is 1000/70086 s = 500/35043 s exactly; past what 16 bits hold,
    // milliseconds, then seconds.
    if (frames * 500 <= UINT16_MAX) {
        num = static_cast<std::uint16_t>(frames * 500);
        den = 35043;
        return;
    }
    std::uint64_t ms = (frames * 1'000'000 + 35043) / 70086;
    if (ms <= UINT16_MAX) {
        num = static_cast<std::uint16_t>(ms);
        den = 1000;
        return;
    }
    std::uint64_t s = (ms + 500) / 1000;
    num = static_cast<std::uint16_t>(s < UINT16_MAX ? s : UINT16_MAX);
    den = 1;
}

bool Animation::write(std::FILE* file, std::uint32_t plays, std::string& error,
                      const pc::palette::Colours& colours) const {
    if (frames_.empty() || frames_[0].x != 0 || frames_[0].y != 0 || frames_[0].width != width_ ||
        frames_[0].height != height_) {
        error = "nothing to write";
        return false;
    }
    std::vector<std::uint8_t> out(SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    std::vector<std::uint8_t> data;
    put32(data, static_cast<std::uint32_t>(width_ * scale_));
    put32(data, static_cast<std::uint32_t>(height_ * scale_));
    data.insert(data.end(), {BIT_DEPTH, COLOUR_TYPE_PALETTE, 0, 0, 0});
    chunk(out, "IHDR", data);
    data.clear();
    for (const pc::palette::Rgb& colour : colours) data.insert(data.end(), {colour.red, colour.green, colour.blue});
    chunk(out, "PLTE", data);
    data.clear();
    put32(data, static_cast<std::uint32_t>(frames_.size()));
    put32(data, plays);
    chunk(out, "acTL", data);

    // One sequence of numbers over every fcTL and fdAT.
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const Frame& frame = frames_[i];
        data.clear();
        put32(data, sequence++);
        put32(data, static_cast<std::uint32_t>(frame.width * scale_));
        put32(data, static_cast<std::uint32_t>(frame.height * scale_));
        put32(data, static_cast<std::uint32_t>(frame.x * scale_));
        put32(data, static_cast<std::uint32_t>(frame.y * scale_));
        put16(data, frame.delay_num);
        put16(data, frame.delay_den);
        data.insert(data.end(), {DISPOSE_OP_NONE, BLEND_OP_SOURCE});
        chunk(out, "fcTL", data);
        if (i == 0) {
            chunk(out, "IDAT", frame.compressed);
        } else {
            data.clear();
            put32(data, sequence++);
            data.insert(data.end(), frame.compressed.begin(), frame.compressed.end());
            chunk(out, "fdAT", data);
        }
        // Written as it goes, so that only one frame's chunks are held twice.
        if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
            error = std::strerror(errno);
            return false;
        }
        out.clear();
    }
    chunk(out, "IEND", nullptr, 0);
    if (std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fflush(file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace platform::png::animation
