#pragma once
// Spoken Russian for the simulated channels: a few short phrases with pauses, different on
// every channel, as 8 kHz samples. Phrases are synthesised once and kept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::sim {

/// A phrase as 8 kHz samples; synthesised on first use. Without a voice the phrase is a
/// voice-like warble of about the same length, so a channel still has signal and pauses.
std::shared_ptr<const std::vector<std::int16_t>> spokenPhrase(const std::string& text);
/// True when a Russian voice is installed, so that phrases are speech and not a warble.
bool speechAvailable();

/// Endless speech of one channel: its phrases in turn, each followed by a pause.
class SpeechScript {
public:
    SpeechScript(int board, int channel);
    /// Appends count samples.
    void take(std::size_t count, std::vector<std::int16_t>& out);

private:
    struct Line {
        std::string text;
        std::size_t pauseSamples;
    };
    std::vector<Line> lines_;
    std::size_t line_ = 0;
    std::size_t pos_ = 0;  // within the phrase, then within the pause
    std::shared_ptr<const std::vector<std::int16_t>> phrase_;
};

}  // namespace kv::sim
