// The mix as a real sound server plays it: sample for sample, across a gap between records
// and with a gain set; and a sound server that goes away ends the playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "mixer/core/mixer.h"
#include "mixer_support.h"
#include "soundserver.h"

namespace kv::mixer {
namespace {

using namespace std::chrono_literals;
using test::At;

class SoundCardTest : public test::SoundServerTest {
protected:
    void TearDown() override {
        mixer_.reset();
        SoundServerTest::TearDown();
    }
    void start() {
        mixer_ = std::make_unique<TMixer>(ui_, TMixerOutputs{"default", nullptr, &noRecorder_});
        ASSERT_TRUE(mixer_->HasSoundCard());
    }
    // The timer of the window, faster: the engine refills the card as it plays.
    bool playToTheEnd(std::chrono::seconds limit = 30s) {
        mixer_->Play();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (mixer_->Playing()) {
            if (std::chrono::steady_clock::now() > end) return false;
            mixer_->Pump();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    const bool noRecorder_ = false;
    std::unique_ptr<TMixer> mixer_;
};

TEST_F(SoundCardTest, WhatTheServerPlaysIsTheMixAcrossAGapAndWithAGain) {
    // Channel 3: a second of sound, nine seconds of nothing, another second. Channel 4 at
    // -10 dB beside the first second.
    const auto a1 = test::Ramp(8000, 0), a2 = test::Ramp(8000, 5000), b = test::Ramp(8000, 20000);
    start();
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140509.0103", a1, At(0), 1, 3)));
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140519.0103", a2, At(10), 1, 3)));
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140510.0104", b, At(0), 1, 4)));
    ASSERT_EQ(mixer_->ChannelCount(), 2);
    mixer_->Channel(1).SetGain(-10);
    ASSERT_EQ(mixer_->TimeGrid().Count(), 2);

    // Both channels count, so every sum is halved; the second record plays alone.
    std::vector<std::int16_t> first(8000), second(8000);
    for (std::size_t i = 0; i < 8000; ++i) {
        first[i] = static_cast<std::int16_t>((a1[i] + static_cast<std::int64_t>(b[i] * 0.1)) / 2);
        second[i] = static_cast<std::int16_t>(a2[i] / 2);
    }

    ASSERT_TRUE(server_->startCapture());
    ASSERT_TRUE(playToTheEnd());
    std::this_thread::sleep_for(300ms);
    const auto heard = server_->stopCapture();

    // The server may leave out the very start of a stream: the first sound heard is some
    // sample early in the first block, and from there on every sample is the mix.
    const auto begin = std::find_if(heard.begin(), heard.end(), [](auto s) { return s != 0; });
    ASSERT_GE(heard.end() - begin, 8000) << "nothing was heard";
    std::size_t skipped = 0;
    while (skipped < BlockSamples && !std::equal(first.begin() + static_cast<long>(skipped),
                                                 first.begin() + static_cast<long>(skipped) + 100, begin))
        ++skipped;
    ASSERT_LT(skipped, BlockSamples) << "what was heard is not the mix";
    const auto length = static_cast<long>(8000 - skipped);
    EXPECT_TRUE(std::equal(begin, begin + length, first.begin() + static_cast<long>(skipped)));
    // Then whole blocks of the silence mixed before the jump, the second record once from
    // its start, and nothing after it.
    auto rest = begin + length;
    const auto resume = std::find_if(rest, heard.end(), [](auto s) { return s != 0; });
    ASSERT_NE(resume, heard.end()) << "the second record was not heard";
    const auto silence = static_cast<std::size_t>(resume - rest);
    EXPECT_GT(silence, 0u);
    EXPECT_EQ(silence % BlockSamples, 0u) << silence;
    EXPECT_LT(silence, 9 * 8000u) << "the gap was played, not jumped";
    ASSERT_GE(heard.end() - resume, 8000);
    const std::vector<std::int16_t> secondHeard(resume, resume + 8000);
    EXPECT_EQ(secondHeard, second);
    EXPECT_TRUE(std::all_of(resume + 8000, heard.end(), [](auto s) { return s == 0; }))
        << "the second record started over";
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(SoundCardTest, ASoundServerThatGoesAwayEndsThePlayback) {
    start();
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140509.0103", test::Ramp(8000 * 60), At(0))));
    mixer_->Play();
    for (int tick = 0; tick < 20; ++tick) {
        mixer_->Pump();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(mixer_->Playing());
    server_->kill();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (mixer_->Playing() && std::chrono::steady_clock::now() < end) {
        mixer_->Pump();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(mixer_->Playing());
    EXPECT_LT(mixer_->Position(), At(5));  // stopped near where the listener was
}

}  // namespace
}  // namespace kv::mixer
