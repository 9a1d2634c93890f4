#include "host/sound.h"

namespace host::sound {

namespace {

namespace display = platform::pc::display;

class SoundDisplay : public display::Display {
public:
    SoundDisplay(std::unique_ptr<display::Display> inner, Speaker speaker)
        : inner_(std::move(inner)), speaker_(speaker) {}
    ~SoundDisplay() override { speaker_.close(speaker_.handle); }

    std::int64_t now_ns() override { return inner_->now_ns(); }
    void wait(std::int64_t deadline_ns, bool for_key) override { inner_->wait(deadline_ns, for_key); }
    void present(const display::Frame& frame) override { inner_->present(frame); }
    void event(display::Event kind, unsigned value) override {
        switch (kind) {
        case display::Event::TONE:
        case display::Event::NOTE: speaker_.tone(speaker_.handle, value); return;
        case display::Event::SILENCE: speaker_.tone(speaker_.handle, 0); break;
        case display::Event::EXIT: speaker_.tone(speaker_.handle, 0); break;
        default: break;
        }
        inner_->event(kind, value);
    }
    void powered_on(std::int64_t epoch_ns) override { inner_->powered_on(epoch_ns); }
    void shutdown(int exit_code) override {
        speaker_.tone(speaker_.handle, 0);
        inner_->shutdown(exit_code);
    }

private:
    std::unique_ptr<display::Display> inner_;
    Speaker speaker_;
};

}  // namespace

std::unique_ptr<display::Display> with_speaker(std::unique_ptr<display::Display> display, Speaker speaker) {
    return std::make_unique<SoundDisplay>(std::move(display), speaker);
}

}  // namespace host::sound
