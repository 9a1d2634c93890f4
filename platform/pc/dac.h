// The VGA's DAC: 256 colour registers of 6 bits a channel (0-63), which turn
// the attribute controller's colour index into the colour on the monitor.
// Written through port 3C8h (the index) and 3C9h (red, green and blue in
// turn, the index moving on after blue), read through 3C7h and 3C9h; port
// 3C6h masks the index.
#pragma once

#include <cstdint>

namespace platform::pc::dac {

constexpr int ENTRIES = 256;
constexpr std::uint8_t CHANNEL_MAX = 0x3F;

struct Entry {
    std::uint8_t red = 0;  // 0-63
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct DacState {
    Entry entries[ENTRIES] = {};
    std::uint8_t write_index = 0;    // port 3C8h
    std::uint8_t read_index = 0;     // port 3C7h
    std::uint8_t write_channel = 0;  // 0 red, 1 green, 2 blue: the next write of 3C9h
    std::uint8_t read_channel = 0;
    std::uint8_t pixel_mask = 0xFF;  // port 3C6h
};
extern DacState state;

void reset();  // power-on: the table a text mode set loads

// The table the BIOS loads for the text modes: the EGA's 64 colours (bits
// 0-2 blue, green and red at two thirds, bits 3-5 at one third), four times.
void load_default();

void write_pixel_mask(std::uint8_t mask);  // port 3C6h
void write_index(std::uint8_t index);      // port 3C8h
void write_data(std::uint8_t value);       // port 3C9h: bits 0-5 taken
void read_index(std::uint8_t index);       // port 3C7h
std::uint8_t read_data();                  // port 3C9h

// The colour shown for attribute-controller output `index`, through the pixel mask.
Entry colour(std::uint8_t index);

}  // namespace platform::pc::dac
