#pragma once
// A sound server of the test's own: PulseAudio with one null sink at 8000 Hz mono, reached
// by ALSA's "default" device through the pulse plugin, and a recorder of what that sink
// plays. Nothing of the machine's own sound set-up is used or changed.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mixer_support.h"

namespace kv::test {

class SoundServer {
public:
    /// Empty when pulseaudio is not installed.
    static std::string Program();

    /// Starts the server in folder (its sockets, state and the capture live there) and points
    /// this process's sound clients at it. started() tells whether it came up.
    explicit SoundServer(const std::filesystem::path& folder);
    /// Ends the capture and the server, and restores the environment.
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool started() const { return server_ != 0; }
    /// Starts recording the sink; true once samples arrive.
    bool startCapture();
    /// Ends the recording and returns every sample it got.
    std::vector<std::int16_t> stopCapture();
    /// Ends the server at once, as when the sound system goes away.
    void kill();

private:
    std::filesystem::path folder_;
    pid_t server_ = 0;
    pid_t capture_ = 0;
    std::vector<std::pair<std::string, std::string>> saved_;  // environment before
};

/// A Mixer test that plays through a sound server of its own (skipped without pulseaudio).
class SoundServerTest : public MixerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<SoundServer> server_;
};

}  // namespace kv::test
