#include "platform/sound.h"

#include <alsa/asoundlib.h>

#include <cerrno>

#include <fmt/format.h>

namespace kv::sys {

namespace {

constexpr unsigned BufferMicroseconds = 250'000;
constexpr unsigned PeriodMicroseconds = 50'000;

// ALSA reports its problems on standard error unless told otherwise; the callers report them.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

struct SoundOutput::Handle {
    snd_pcm_t* pcm = nullptr;
    ~Handle() {
        if (pcm) snd_pcm_close(pcm);
    }
};

std::unique_ptr<SoundOutput> SoundOutput::open(const std::string& device, unsigned rate,
                                               std::string* error) {
    snd_lib_error_set_handler(Quiet);
    // ALSA keeps its configuration from the first open, and with it whether a sound server
    // was running then. Reading it afresh lets a card or server that came since be found.
    snd_config_update_free_global();
    auto fail = [&](const char* step, int rc) -> std::unique_ptr<SoundOutput> {
        if (error) *error = fmt::format("{} {}: {}", device, step, snd_strerror(rc));
        return nullptr;
    };
    auto handle = std::make_unique<Handle>();
    int rc = snd_pcm_open(&handle->pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        handle->pcm = nullptr;
        return fail("open", rc);
    }
    snd_pcm_t* pcm = handle->pcm;

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned exact = rate;
    unsigned buffer = BufferMicroseconds, period = PeriodMicroseconds;
    if ((rc = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
        (rc = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0 ||
        (rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (rc = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
        (rc = snd_pcm_hw_params_set_channels(pcm, hw, 1)) < 0 ||
        (rc = snd_pcm_hw_params_set_rate_near(pcm, hw, &exact, nullptr)) < 0 ||
        (rc = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr)) < 0 ||
        (rc = snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, nullptr)) < 0 ||
        (rc = snd_pcm_hw_params(pcm, hw)) < 0)
        return fail("format", rc);
    if (exact != rate) return fail("rate", -EINVAL);

    // Start with the first samples rather than once the buffer is full, so that a short
    // sound is heard too.
    snd_pcm_uframes_t periodFrames = 0;
    snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((rc = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
        (rc = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1)) < 0 ||
        (rc = snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames)) < 0 ||
        (rc = snd_pcm_sw_params(pcm, sw)) < 0 || (rc = snd_pcm_prepare(pcm)) < 0)
        return fail("start", rc);

    std::unique_ptr<SoundOutput> output(new SoundOutput());
    output->handle_ = std::move(handle);
    output->rate_ = rate;
    return output;
}

SoundOutput::~SoundOutput() {
    if (handle_ && handle_->pcm && !lost_) snd_pcm_drop(handle_->pcm);
}

long SoundOutput::writeSome(const std::int16_t* samples, std::size_t count) {
    if (lost_) return -1;
    snd_pcm_t* pcm = handle_->pcm;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples, count);
        if (n >= 0) return static_cast<long>(n);
        if (n == -EAGAIN) return 0;
        // An underrun (the card ran dry) or a suspend is recovered from; anything else means
        // the device is gone.
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
    }
    lost_ = true;
    return -1;
}

bool SoundOutput::waitForRoom(std::chrono::milliseconds timeout) {
    if (lost_) return true;
    return snd_pcm_wait(handle_->pcm, static_cast<int>(timeout.count())) != 0;
}

std::size_t SoundOutput::delay() {
    if (lost_) return 0;
    snd_pcm_sframes_t frames = 0;
    if (snd_pcm_state(handle_->pcm) != SND_PCM_STATE_RUNNING) {
        // Prepared but not started (or run dry): what is written is all still to come.
        if (snd_pcm_state(handle_->pcm) != SND_PCM_STATE_PREPARED) return 0;
    }
    if (snd_pcm_delay(handle_->pcm, &frames) < 0 || frames < 0) return 0;
    return static_cast<std::size_t>(frames);
}

void SoundOutput::drop() {
    if (lost_) return;
    if (snd_pcm_drop(handle_->pcm) < 0 || snd_pcm_prepare(handle_->pcm) < 0) lost_ = true;
}

}  // namespace kv::sys
