// The engine's model: which channel a record joins, what it refuses and says, and the span,
// selection and position on the axis. Voice goes to ALSA's null device here.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "mixer/core/mixer.h"
#include "mixer_support.h"
#include "platform/instance.h"
#include "simulator/simulated_bus.h"

namespace kv::mixer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::At;

class EngineTest : public test::MixerTest {
protected:
    void TearDown() override {
        mixer_.reset();
        bus_.reset();
        MixerTest::TearDown();
    }
    void start(bool sound = true, bool board = true, bool recorder = false) {
        recorder_ = recorder;
        if (board) bus_ = std::make_unique<sim::SimulatedBus>(sim::SimulatedBusOptions{.boards = 1, .speech = false});
        mixer_ = std::make_unique<TMixer>(
            ui_, TMixerOutputs{sound ? "null" : "no-such-device", bus_.get(), &recorder_});
    }
    std::size_t temporaryFiles() {
        const auto folder = TempFolder();
        if (folder.empty()) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    bool recorder_ = false;
    std::unique_ptr<sim::SimulatedBus> bus_;
    std::unique_ptr<TMixer> mixer_;
};

TEST_F(EngineTest, RecordsJoinTheChannelOfTheirMachineChannelAndKind) {
    start();
    ASSERT_TRUE(mixer_->HasSoundCard());
    ASSERT_TRUE(mixer_->HasBoard());
    const auto samples = test::Ramp(800);
    const std::string bytes(800, 'x');
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140509.0103", samples, At(0), 1, 3)));
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140510.0104", samples, At(0), 1, 4)));
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140609.0103", samples, At(60), 1, 3)));
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140511.0203", samples, At(0), 2, 3)));
    ASSERT_TRUE(mixer_->AddFile(telemetry("0315_140512.0103", bytes, At(0), 1, 3)));
    ASSERT_TRUE(mixer_->AddFile(telemetry("0315_140612.0103", bytes, At(60), 1, 3)));
    EXPECT_TRUE(ui_.messages.empty());

    // The telemetry channel comes first; voice channels in the order they appeared.
    ASSERT_EQ(mixer_->ChannelCount(), 4);
    struct Expected {
        bool telemetry;
        int machine, channel;
        std::size_t files;
    };
    const Expected expected[] = {{true, 1, 3, 2}, {false, 1, 3, 2}, {false, 1, 4, 1}, {false, 2, 3, 1}};
    for (int i = 0; i < 4; ++i) {
        auto& c = mixer_->Channel(i);
        EXPECT_EQ(c.IsTelemetry(), expected[i].telemetry) << i;
        EXPECT_EQ(c.Info->MachineID, expected[i].machine) << i;
        EXPECT_EQ(c.Info->Channel, expected[i].channel) << i;
        EXPECT_EQ(c.Files.size(), expected[i].files) << i;
    }
    EXPECT_EQ(mixer_->Channel(1).Caption, "3 Диспетчер");
    // A telemetry channel's gain only softens: it is the board's volume.
    mixer_->Channel(0).SetGain(10);
    EXPECT_EQ(mixer_->Channel(0).Gain(), 0);
    mixer_->Channel(0).SetGain(-10);
    EXPECT_EQ(bus_->board(0).commands().back(), (sim::BoardCommand{0x09, 25}));

    // A second telemetry channel cannot play: refused, and its temporary file is gone.
    const auto files = temporaryFiles();
    EXPECT_FALSE(mixer_->AddFile(telemetry("0315_140513.0104", bytes, At(0), 1, 4)));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, text(MStr::TwoTelemetryChannels));
    EXPECT_EQ(temporaryFiles(), files);
    EXPECT_EQ(mixer_->ChannelCount(), 4);

    // Closing the engine leaves no temporary file.
    const auto folder = TempFolder();
    mixer_.reset();
    EXPECT_FALSE(fs::exists(folder));
}

// A Recorder that is still starting holds only its splash's class; it has the boards too.
TEST_F(EngineTest, ARecorderHoldingEitherOfItsClassesKeepsTheBoards) {
    for (const char* held : {"", "TFormKZ310SplashScr", "TFormKZ310Recorder"}) {
        SCOPED_TRACE(held);
        sys::WindowClass recorder;
        if (*held) {
            ASSERT_TRUE(recorder.claim(held));
        }
        ui_ = {};
        mixer_.reset();
        bus_ = std::make_unique<sim::SimulatedBus>(sim::SimulatedBusOptions{.boards = 1, .speech = false});
        mixer_ = std::make_unique<TMixer>(ui_, TMixerOutputs{"null", bus_.get(), nullptr});
        const bool running = *held != 0;
        ASSERT_EQ(ui_.messages.size(), running ? 1u : 0u);
        if (running) {
            EXPECT_EQ(ui_.messages[0].text, text(MStr::RecorderRunning));
        }
        EXPECT_EQ(mixer_->AddFile(telemetry("0315_140510.0103", std::string(800, 'x'), At(0))), !running);
        mixer_.reset();
    }
}

TEST_F(EngineTest, WithoutAnOutputItsRecordsAreRefused) {
    struct Case {
        const char* name;
        bool sound, board, recorder;
        bool voiceLoads, telemetryLoads;
        std::vector<TMixerUi::Device> warnings;
        std::size_t startMessages;  // the Recorder's running
    };
    const std::vector<Case> cases = {
        {"no sound card", false, true, false, false, true, {TMixerUi::Device::Sound}, 0},
        {"no board", true, false, false, true, false, {TMixerUi::Device::Telemetry}, 0},
        {"the Recorder has the board", true, true, true, true, false, {}, 1},
    };
    for (const auto& c : cases) {
        ui_ = {};
        mixer_.reset();
        bus_.reset();
        start(c.sound, c.board, c.recorder);
        EXPECT_EQ(ui_.warnings, c.warnings) << c.name;
        ASSERT_EQ(ui_.messages.size(), c.startMessages) << c.name;
        if (c.startMessages) {
            EXPECT_EQ(ui_.messages[0].text, text(MStr::RecorderRunning));
        }
        ui_.messages.clear();
        EXPECT_EQ(mixer_->AddFile(voice("0315_140509.0103", test::Ramp(800), At(0))), c.voiceLoads) << c.name;
        EXPECT_EQ(mixer_->AddFile(telemetry("0315_140510.0103", std::string(800, 'x'), At(0))),
                  c.telemetryLoads) << c.name;
        std::vector<std::string> said;
        for (const auto& m : ui_.messages) said.push_back(m.text);
        std::vector<std::string> expected;
        if (!c.voiceLoads) expected.push_back(text(MStr::NoSoundCard));
        if (!c.telemetryLoads) expected.push_back(text(MStr::NoBoardForTelemetry));
        EXPECT_EQ(said, expected) << c.name;
    }
}

TEST_F(EngineTest, SpanSelectionAndPositionFollowWhatIsLoaded) {
    start(true, false);
    const auto samples = test::Ramp(8000);  // 1 s
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140519.0103", samples, At(10), 1, 3)));
    EXPECT_NEAR(mixer_->SpanStart(), At(10), 1e-9);
    EXPECT_NEAR(mixer_->SpanEnd(), At(11), 1e-9);
    EXPECT_NEAR(mixer_->Position(), At(10), 1e-9);

    mixer_->SetSelStart(At(0));  // clamped into the span
    mixer_->SetSelEnd(At(30));
    EXPECT_NEAR(mixer_->SelStart(), At(10), 1e-9);
    EXPECT_NEAR(mixer_->SelEnd(), At(11), 1e-9);
    mixer_->SetSelStart(At(10.5));
    mixer_->SetSelEnd(At(10.5));
    mixer_->SetPosition(At(10.75));  // after the (empty) selection

    // A record that touches the first one: one interval, a wider span, and the position goes
    // back to the selection's start since it lay after the selection's end.
    ASSERT_TRUE(mixer_->AddFile(voice("0315_140520.0104", samples, At(11), 1, 4)));
    EXPECT_EQ(mixer_->TimeGrid().Count(), 1);
    EXPECT_NEAR(mixer_->SpanEnd(), At(12), 1e-9);
    EXPECT_NEAR(mixer_->Position(), At(10.5), 1e-9);

    mixer_->RemoveChannel(7);  // nothing there
    EXPECT_EQ(mixer_->ChannelCount(), 2);
    mixer_->RemoveChannel(0);
    EXPECT_EQ(mixer_->ChannelCount(), 1);
    EXPECT_NEAR(mixer_->SpanStart(), At(11), 1e-9);
    EXPECT_NEAR(mixer_->SelStart(), At(11), 1e-9);
    mixer_->RemoveChannel(0);
    EXPECT_EQ(mixer_->TimeGrid().Count(), 0);
    for (double v : {mixer_->SpanStart(), mixer_->SpanEnd(), mixer_->SelStart(), mixer_->SelEnd(),
                     mixer_->Position()})
        EXPECT_EQ(v, 0);
}

// The engine's states through the window's timer, with a sound device that takes all.
TEST_F(EngineTest, PlayPauseStopAndLoop) {
    // Play with nothing loaded comes back to a stop by itself, with a sound card or without.
    for (const bool sound : {false, true}) {
        mixer_.reset();
        start(sound, false);
        mixer_->Play();
        for (int tick = 0; tick < 5 && mixer_->Playing(); ++tick) {
            mixer_->Pump();
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_FALSE(mixer_->Playing()) << (sound ? "sound card" : "none");
    }

    ASSERT_TRUE(mixer_->AddFile(voice("0315_140509.0103", test::Ramp(8000 * 4), At(0))));
    mixer_->SetSelStart(At(1));
    mixer_->SetSelEnd(At(2));
    mixer_->Loop = true;
    mixer_->Play();
    EXPECT_NEAR(mixer_->Position(), At(1), 1e-9);
    TDateTime highest = 0;
    for (int tick = 0; tick < 200; ++tick) {
        mixer_->Pump();
        highest = std::max(highest, mixer_->Position());
        EXPECT_GE(mixer_->Position(), At(1) - 1e-9);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(mixer_->Playing()) << "the loop goes on";
    EXPECT_GT(highest, At(2));
    EXPECT_LT(highest, At(2) + 9 * BlockDays);  // back to the start soon after the end

    mixer_->Pause();
    EXPECT_TRUE(mixer_->Paused());
    EXPECT_FALSE(mixer_->Playing());
    const TDateTime paused = mixer_->Position();
    mixer_->Play();  // continues where it paused
    EXPECT_NEAR(mixer_->Position(), paused, 1e-12);
    mixer_->Loop = false;
    for (int tick = 0; tick < 400 && mixer_->Playing(); ++tick) {
        mixer_->Pump();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(mixer_->Playing());
    EXPECT_FALSE(mixer_->Paused());
}

}  // namespace
}  // namespace kv::mixer
