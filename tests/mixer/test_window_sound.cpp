// What the listener hears from the real Mixer window through a real sound server when the
// sound is reset: at a loop's wrap, on Play after Pause and on Play after Stop the sound goes
// on within a block, from the right sample. The window's own timer drives the playback.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>

#include "mixer/core/mixer.h"
#include "mixer/mainwindow.h"
#include "mixer/mixergrid.h"
#include "mixer/windowui.h"
#include "mixer_support.h"
#include "platform/registry.h"
#include "soundserver.h"

namespace kv {
namespace {

using mixer::BlockSamples;
using test::At;

constexpr std::size_t RecordSamples = 4 * 8000;

// A stretch of sound between two silences: where in the record it starts and ends.
struct Stretch {
    long first = 0, last = 0;       // record sample indices
    std::size_t silenceBefore = 0;  // samples of silence before it
    bool contiguous = true;         // every sample follows the one before in the record
};

class WindowSound : public test::SoundServerTest {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto& registry = sys::Registry::instance();
        registry.writeInt("Software\\Harkwell\\Mixer\\Messages", "0", 0);
        registry.writeInt("Software\\Harkwell\\Mixer\\Messages", "1", 0);
        shownBoxes_ = TWindowUi::MessageBox;
        TWindowUi::MessageBox = [](QWidget*, const QString&, const QString&, bool) {};
        mixer::TMixerOutputs outputs;
        outputs.SoundDevice = "default";  // ALSA's default device, which reaches the server
        outputs.RecorderRunning = &recorderRunning_;
        window_ = std::make_unique<TFormKV7KMixer>(outputs);
        window_->resize(900, 500);
        window_->show();
        QApplication::processEvents();
        ASSERT_TRUE(window_->Engine().HasSoundCard());

        record_ = test::Ramp(RecordSamples);
        for (std::size_t i = 0; i < record_.size(); ++i) index_[record_[i]] = static_cast<long>(i);
        ASSERT_EQ(window_->AddFiles({voice("0315_140509.0103", record_, At(0))}), 1);
        // A selection in the middle of the record, made with the mouse: what is mixed after
        // its end is sound too, so any silence heard is the reset's.
        auto& grid = window_->Grid();
        const int from = grid.TimeToX(At(0.5)), to = grid.TimeToX(At(2.0));
        QTest::mousePress(&grid, Qt::LeftButton, {}, {from, 20});
        QTest::mouseMove(&grid, {to, 20});
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, {to, 20});
        const auto& engine = window_->Engine();
        selFirst_ = std::lround((engine.SelStart() - At(0)) * SecondsPerDay * 8000);
        ASSERT_GT(selFirst_, 3000);
        ASSERT_LT(selFirst_, 5000);
        selLast_ = std::lround((engine.SelEnd() - At(0)) * SecondsPerDay * 8000) - 1;
    }
    void TearDown() override {
        window_.reset();
        if (shownBoxes_) TWindowUi::MessageBox = shownBoxes_;
        SoundServerTest::TearDown();
    }

    QAction* action(const char* name) const { return window_->findChild<QAction*>(name); }
    void waitUntil(const std::function<bool()>& done, int limitMs = 15000) {
        for (int waited = 0; waited < limitMs && !done(); waited += 20) QTest::qWait(20);
    }

    // The stretches of sound in what the server played, each checked against the record.
    std::vector<Stretch> runs(const std::vector<std::int16_t>& heard) const {
        std::vector<Stretch> found;
        std::size_t i = 0, silence = 0;
        while (i < heard.size()) {
            if (heard[i] == 0) {
                ++silence, ++i;
                continue;
            }
            Stretch run;
            run.silenceBefore = silence;
            const auto at = index_.find(heard[i]);
            run.first = run.last = at == index_.end() ? -1 : at->second;
            for (++i; i < heard.size() && heard[i] != 0; ++i) {
                const auto next = index_.find(heard[i]);
                const long k = next == index_.end() ? -1 : next->second;
                if (k != run.last + 1) run.contiguous = false;
                run.last = k;
            }
            found.push_back(run);
            silence = 0;
        }
        return found;
    }

    const bool recorderRunning_ = true;  // the board stays out of these tests
    decltype(TWindowUi::MessageBox) shownBoxes_;
    std::unique_ptr<TFormKV7KMixer> window_;
    std::vector<std::int16_t> record_;
    std::map<std::int16_t, long> index_;
    long selFirst_ = 0, selLast_ = 0;
};

TEST_F(WindowSound, ResetsGoOnWithinABlockFromTheRightSample) {
    enum class From { SelectionStart, WhereItWas };
    struct Case {
        const char* name;
        std::function<void()> act;  // from playing to playing again
        From resumes;
        bool firstPassWhole;  // the first pass was played to the selection's end
    };
    const std::vector<Case> cases = {
        {"loop wrap",
         [this] {
             auto& engine = window_->Engine();
             action("ActionLoop")->trigger();
             // Into the second pass: past the selection's end and back before its middle.
             waitUntil([&] { return engine.HeardPosition() > engine.SelEnd() - 0.2 * OneSecond; });
             waitUntil(
                 [&] { return engine.HeardPosition() < engine.SelStart() + 0.5 * OneSecond; });
             action("ActionLoop")->trigger();
         },
         From::SelectionStart, true},
        {"Pause then Play",
         [this] {
             action("ActionPause")->trigger();
             action("ActionPlay")->trigger();
         },
         From::WhereItWas, false},
        {"Stop then Play",
         [this] {
             action("ActionStop")->trigger();
             action("ActionPlay")->trigger();
         },
         From::SelectionStart, false},
    };
    auto& engine = window_->Engine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server_->startCapture());
        action("ActionPlay")->trigger();
        waitUntil([&] { return engine.HeardPosition() > engine.SelStart() + 0.6 * OneSecond; });
        c.act();
        waitUntil([&] { return !engine.Playing(); });
        QTest::qWait(300);
        const auto found = runs(server_->stopCapture());

        ASSERT_EQ(found.size(), 2u) << "heard as two stretches of sound";
        const auto& before = found[0];
        const auto& after = found[1];
        for (const auto& run : found)
            EXPECT_TRUE(run.contiguous) << "not the record's sound in order";
        // A pass ends at the selection's end or after it, never before.
        EXPECT_GE(after.last, selLast_);
        if (c.firstPassWhole) {
            EXPECT_GE(before.last, selLast_);
        }
        EXPECT_GE(before.first, selFirst_);
        EXPECT_LT(before.first, selFirst_ + static_cast<long>(BlockSamples));
        EXPECT_LE(after.silenceBefore, BlockSamples) << "silence around the reset";
        if (c.resumes == From::SelectionStart) {
            EXPECT_GE(after.first, selFirst_);
            EXPECT_LT(after.first, selFirst_ + static_cast<long>(BlockSamples));
        } else {
            // Heard again from the last whole block heard before the pause, no further back.
            EXPECT_LE(after.first, before.last + 1);
            EXPECT_GT(after.first, before.last + 1 - static_cast<long>(BlockSamples));
        }
    }
}

}  // namespace
}  // namespace kv
