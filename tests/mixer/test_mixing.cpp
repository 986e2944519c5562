// Mixing of voice channels: the gain law, the divisor, clipping, and where a record's samples
// land in a block.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mixer/core/mixer.h"
#include "mixer_support.h"

namespace kv::mixer {
namespace {

using test::At;

TEST(ConvertBlock, DividesTowardZeroAndClips) {
    struct Case {
        std::int64_t sum, divisor;
        int expected;
    };
    for (const auto& c : std::vector<Case>{{100000, 2, 32767},
                                           {-40000, 1, -32768},
                                           {-7, 2, -3},
                                           {7, 2, 3},
                                           {5, 0, 5},  // no channel counted
                                           // seven full-scale channels at +40 dB: far beyond
                                           // 32 bits, and still the loudest sample
                                           {7LL * 32767 * 10000, 7, 32767},
                                           {-7LL * 32768 * 10000, 7, -32768}}) {
        TMixBlock mix{};
        mix.fill(c.sum);
        TSampleBlock out{};
        ConvertBlock(mix, c.divisor, out);
        EXPECT_EQ(out[0], c.expected) << c.sum << " / " << c.divisor;
        EXPECT_EQ(out[999], c.expected);
    }
}

class ChannelMix : public test::MixerTest {
protected:
    std::unique_ptr<TMixerChannel> channel(const std::vector<std::int16_t>& samples,
                                           TDateTime start, int number) {
        auto file = std::make_unique<TPCMFile>(ui_);
        EXPECT_TRUE(file->LoadRecord(
            voice("0315_1405" + std::to_string(10 + number) + ".0103", samples, start, 1, number)));
        auto c = std::make_unique<TMixerChannel>(nullptr);
        c->AddPCMFile(std::move(file));
        return c;
    }
};

TEST_F(ChannelMix, GainIsTenToATenthOfTheDecibelsAndClipsNeverWrap) {
    const std::vector<std::int16_t> loud(1000, 32767);
    std::vector<std::unique_ptr<TMixerChannel>> channels;
    for (int n = 0; n < 7; ++n) channels.push_back(channel(loud, At(0), n));

    struct Case {
        int gain;
        double factor;
    };
    for (const auto& c : std::vector<Case>{{0, 1}, {10, 10}, {-10, 0.1}, {40, 10000}}) {
        channels[0]->SetGain(c.gain);
        EXPECT_NEAR(channels[0]->GainFactor(), c.factor, c.factor * 1e-12) << c.gain;
    }
    channels[0]->SetGain(55);
    EXPECT_EQ(channels[0]->Gain(), GainMax);

    TMixBlock mix{};
    for (auto& c : channels) {
        c->SetGain(40);
        c->SetPosition(At(0));
        c->MixInto(mix);
    }
    EXPECT_EQ(mix[0], 7LL * 32767 * 10000);
    TSampleBlock out{};
    ConvertBlock(mix, 7, out);
    EXPECT_EQ(out[500], 32767);
}

TEST_F(ChannelMix, ADisabledChannelAddsNothingButCountsAndKeepsItsPlace) {
    const auto a = test::Ramp(4000, 0), b = test::Ramp(4000, 100), c = test::Ramp(4000, 200);
    auto ca = channel(a, At(0), 0), cb = channel(b, At(0), 1), cc = channel(c, At(0), 2);
    for (auto* ch : {ca.get(), cb.get(), cc.get()}) ch->SetPosition(At(0));

    cb->Enabled = false;
    TMixBlock mix{};
    for (auto* ch : {ca.get(), cb.get(), cc.get()}) ch->MixInto(mix);
    EXPECT_EQ(cb->Meter, 0);
    TSampleBlock out{};
    ConvertBlock(mix, 3, out);  // the engine's divisor counts the disabled one
    for (std::size_t i = 0; i < BlockSamples; ++i) ASSERT_EQ(out[i], (a[i] + c[i]) / 3) << i;

    // Switched on again, it plays the second block, in step with the others.
    cb->Enabled = true;
    mix.fill(0);
    cb->MixInto(mix);
    for (std::size_t i = 0; i < BlockSamples; ++i) ASSERT_EQ(mix[i], b[1000 + i]) << i;
}

TEST_F(ChannelMix, ARecordStartingInsideABlockFillsOnlyItsOwnPart) {
    const auto samples = test::Ramp(2000);
    auto c = channel(samples, At(0), 0);
    // The block begins 0.05 s (400 samples) before the record.
    c->SetPosition(At(-0.05));
    TMixBlock mix{};
    c->MixInto(mix);
    for (std::size_t i = 0; i < 400; ++i) ASSERT_EQ(mix[i], 0) << i;
    for (std::size_t i = 400; i < 1000; ++i) ASSERT_EQ(mix[i], samples[i - 400]) << i;
}

TEST_F(ChannelMix, TheMeterShowsThePeakOfTheBlockMixedThreeBlocksBefore) {
    std::vector<std::int16_t> samples(6000, -100);
    for (std::size_t i = 0; i < 1000; ++i) samples[i] = 16000;  // only the first block is loud
    auto c = channel(samples, At(0), 0);
    c->SetPosition(At(0));
    std::vector<double> meter;
    for (int block = 0; block < 5; ++block) {
        TMixBlock mix{};
        c->MixInto(mix);
        meter.push_back(c->Meter);
    }
    // Negative samples never raise the peak.
    EXPECT_EQ(meter[0], 0);
    EXPECT_EQ(meter[2], 0);
    EXPECT_NEAR(meter[3], 16000 * 2.4414658561000025e-05, 1e-9);
    EXPECT_EQ(meter[4], 0);
}

}  // namespace
}  // namespace kv::mixer
