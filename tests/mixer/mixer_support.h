#pragma once
// What the Mixer's engine tests share: a window that notes what it was asked to show, and
// records of known samples.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/record.h"
#include "foundation/strings.h"
#include "mixer/core/mixerui.h"
#include "mixer/core/strings.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv::test {

struct NotingUi : mixer::TMixerUi {
    struct Message {
        std::string text, caption;
        Icon icon;
    };
    std::vector<Message> messages;
    std::vector<Device> warnings;
    int answer8x2 = 0;
    int asked8x2 = 0;
    std::int64_t cancelAt = -1;  // Progress says stop at or after this position
    int progressShown = 0, progressClosed = 0;

    void ShowMessage(const std::string& text, const std::string& caption, Icon icon) override {
        messages.push_back({text, caption, icon});
    }
    void ShowPlaybackWarning(Device device) override { warnings.push_back(device); }
    int Ask8x2Version() override {
        ++asked8x2;
        return answer8x2;
    }
    void BeginProgress(const std::string&, std::int64_t) override { ++progressShown; }
    bool Progress(std::int64_t position) override { return cancelAt < 0 || position < cancelAt; }
    void EndProgress() override { ++progressClosed; }
};

/// Samples as the bytes of a PCM record (compression 0), little-endian.
inline std::string PcmBytes(const std::vector<std::int16_t>& samples) {
    std::string bytes;
    for (auto s : samples) {
        bytes.push_back(static_cast<char>(s & 0xFF));
        bytes.push_back(static_cast<char>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
    }
    return bytes;
}

/// Samples that are never 0 and do not repeat within 60000, both signs.
inline std::vector<std::int16_t> Ramp(std::size_t n, int from = 0) {
    std::vector<std::int16_t> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        int v = static_cast<int>((static_cast<std::size_t>(from) + i * 7) % 60000) - 30000;
        samples[i] = static_cast<std::int16_t>(v >= 0 ? v + 1 : v);
    }
    return samples;
}

class MixerTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installFoundationStrings();
        mixer::installMixerCoreStrings();
    }

    /// A PCM voice record of station machine, channel channel starting at start.
    std::string voice(const std::string& name, const std::vector<std::int16_t>& samples,
                      TDateTime start, int machine = 1, int channel = 3) {
        auto info = SampleInfo(0);
        info.Start = start;
        info.MachineID = machine;
        info.Channel = channel;
        return WriteRecord(driveC_ / "2004.03.15  14.05" / name, info, PcmBytes(samples));
    }
    std::string telemetry(const std::string& name, const std::string& bytes, TDateTime start,
                          int machine = 1, int channel = 3) {
        auto info = SampleInfo(5);
        info.DataType = 1;
        info.Start = start;
        info.MachineID = machine;
        info.Channel = channel;
        return WriteRecord(driveC_ / "2004.03.15  14.05" / name, info, bytes);
    }

    NotingUi ui_;
};

/// 15 March 2004, 14:05:09, plus seconds.
inline TDateTime At(double seconds) {
    return SampleInfo().Start + seconds / 86400.0;
}

}  // namespace kv::test
