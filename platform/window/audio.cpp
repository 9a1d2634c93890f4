#include "platform/window/audio.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>

namespace platform::window::audio {

namespace {

// A quarter of full scale: a speaker's square wave is loud.
constexpr std::int16_t AMPLITUDE = 8192;
constexpr int SAMPLE_RATE = 48000;
constexpr Uint16 BUFFER_SAMPLES = 512;  // about 11 ms, so a 75 ms beep keeps its length

// ALSA's library reports a missing sound card on stderr by itself. A host
// without one has a silent speaker, which is no error: its reports go to a
// handler that drops them. SDL loads the library on its own; loading it
// first gives both the same instance, and a host without it has nothing to say.
void drop_alsa_report(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_errors() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) return;
    auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler == nullptr) return;
    set_handler(drop_alsa_report);
}

}  // namespace

Speaker::~Speaker() { close(); }

bool Speaker::open() {
    if (device_ != 0) return true;
    quiet_alsa_errors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = SAMPLE_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = BUFFER_SAMPLES;
    want.callback = callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate_ = have.freq;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void Speaker::close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void Speaker::fill(std::int16_t* samples, int count, int rate, unsigned hz, double& phase) {
    if (hz == 0 || rate <= 0 || hz * 2 > static_cast<unsigned>(rate)) {
        for (int i = 0; i < count; ++i) samples[i] = 0;
        return;
    }
    double step = static_cast<double>(hz) / rate;
    for (int i = 0; i < count; ++i) {
        samples[i] = phase < 0.5 ? AMPLITUDE : static_cast<std::int16_t>(-AMPLITUDE);
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
    }
}

void Speaker::callback(void* self, Uint8* stream, int length) {
    auto* speaker = static_cast<Speaker*>(self);
    fill(reinterpret_cast<std::int16_t*>(stream), length / 2, speaker->rate_,
         speaker->tone_hz_.load(std::memory_order_relaxed), speaker->phase_);
}

}  // namespace platform::window::audio
