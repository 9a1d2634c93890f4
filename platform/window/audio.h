// The PC speaker through SDL audio: a square wave at the tone's frequency.
// Without an audio device the speaker is silent, and that is no error.
#pragma once

#include <atomic>

#include <SDL2/SDL_audio.h>

namespace platform::window::audio {

class Speaker {
public:
    Speaker() = default;
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Opens the default output device; false (and silence) when there is none.
    bool open();
    void close();
    bool is_open() const { return device_ != 0; }

    // From any thread: sound `hz` (0: silence).
    void set_tone(unsigned hz) { tone_hz_.store(hz, std::memory_order_relaxed); }

    // Fills `samples` signed 16-bit samples at `rate` Hz from `phase` (a
    // fraction of the period, kept between calls). Public for tests.
    static void fill(std::int16_t* samples, int count, int rate, unsigned hz, double& phase);

private:
    static void callback(void* self, Uint8* stream, int length);

    SDL_AudioDeviceID device_ = 0;
    int rate_ = 48000;
    double phase_ = 0;
    std::atomic<unsigned> tone_hz_{0};
};

}  // namespace platform::window::audio
