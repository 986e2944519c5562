#include "mixer/core/mixer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "foundation/exceptions.h"
#include "platform/instance.h"

namespace kv::mixer {

namespace {

// The Recorder's main window, and its splash while it starts: while either is held, the
// boards are the Recorder's own.
constexpr const char* RecorderWindowClass = "TFormKZ310Recorder";
constexpr const char* RecorderSplashClass = "TFormKZ310SplashScr";
// The command the board gets on every tick while the Mixer plays, value 0.
constexpr std::uint8_t KeepPlaying = 0x0D;
// A meter's full scale is a little above the loudest 16-bit sample.
constexpr double MeterScale = 2.4414658561000025e-05;

}  // namespace

// ---- TMixerChannel

TMixerChannel::TMixerChannel(TKZ310Player* player) : BoardPlayer(player) {}

void TMixerChannel::AddPCMFile(std::unique_ptr<TPCMFile> file) {
    Files.push_back(std::move(file));
    if (Files.size() != 1) return;
    Info = &Files.front()->Info;
    Caption = fmt::format("{} {}", Info->Channel, Info->ChannelName);
}

TDateTime TMixerChannel::FirstStart() const {
    if (Files.empty()) return 0;
    TDateTime first = Files.front()->Start();
    for (const auto& file : Files) first = std::min(first, file->Start());
    return first;
}

TDateTime TMixerChannel::LastEnd() const {
    TDateTime last = 0;
    for (const auto& file : Files) last = std::max(last, file->End());
    return last;
}

void TMixerChannel::SetPosition(TDateTime t) {
    for (auto& file : Files) file->ReadPosition = t;
}

double TMixerChannel::GainFactor() const { return std::pow(10.0, Gain_ * 0.1); }

void TMixerChannel::SetGain(int decibels) {
    Gain_ = std::clamp(decibels, GainMin, GainMaxOfChannel());
    if (!IsTelemetry() || !BoardPlayer) return;
    // -40 to 0 dB gives the board's volume 0 to 255.
    const auto volume = static_cast<int>(GainFactor() * 255);
    BoardPlayer->SetVolume(volume & 0xFF);
}

void TMixerChannel::MixInto(TMixBlock& mix) {
    if (!Enabled) {
        // A channel switched off keeps its place, so that it comes back in step with the rest.
        for (auto& file : Files) file->ReadPosition.advance(BlockSamples);
        Meter = 0;
        return;
    }
    TSampleBlock block{};
    bool any = false;
    for (auto& file : Files) any = file->ReadVoiceBlock(block.data()) || any;
    std::int64_t peak = 0;
    if (any) {
        const double g = GainFactor();
        for (std::size_t i = 0; i < BlockSamples; ++i) {
            const auto v = static_cast<std::int64_t>(block[i] * g);
            peak = std::max(peak, v);
            mix[i] += v;
        }
    }
    Peaks[static_cast<std::size_t>(PeakIndex)] = static_cast<int>(std::min<std::int64_t>(peak, INT32_MAX));
    PeakIndex = (PeakIndex + 1) % 4;
    Meter = Peaks[static_cast<std::size_t>(PeakIndex)] * MeterScale;
}

void TMixerChannel::ReadTelemetry(std::uint8_t* buffer, std::size_t count) {
    std::fill_n(buffer, count, std::uint8_t{0});
    for (auto& file : Files) file->ReadTelemetryBlock(buffer, count);
}

// ---- TMixer

TMixer::TMixer(TMixerUi& ui, const TMixerOutputs& outputs) : Ui(ui) {
    try {
        WavePlayback = std::make_unique<TThreadWavePlayback>(outputs.SoundDevice);
    } catch (const std::exception&) {
        Ui.ShowPlaybackWarning(TMixerUi::Device::Sound);
    }
    const bool recorder = outputs.RecorderRunning ? *outputs.RecorderRunning
                                                  : sys::findWindow(RecorderWindowClass) != 0 ||
                                                        sys::findWindow(RecorderSplashClass) != 0;
    if (recorder) {
        Ui.ShowMessage(text(MStr::RecorderRunning), text(MStr::ErrorCaption), TMixerUi::Icon::Stop);
        return;
    }
    try {
        if (!outputs.Bus) throw EIOError(TKZ310Player::NoBoardsText, SevCritical, 2);
        Player = std::make_unique<TKZ310Player>(*outputs.Bus);
        Player->SetVolume(255);
        // A board that did not take its set-up cannot play either.
        if (Player->Gone()) throw EIOError(TKZ310Player::NoBoardsText, SevCritical, 2);
    } catch (const std::exception&) {
        Player.reset();
        Ui.ShowPlaybackWarning(TMixerUi::Device::Telemetry);
    }
}

TMixer::~TMixer() {
    Playing_ = Paused_ = false;
    // The channels first: their files go, and a telemetry channel no longer sees the player.
    Channels.clear();
    WavePlayback.reset();
    Player.reset();
}

void TMixer::Refuse(MStr message, TMixerUi::Icon icon) {
    Ui.ShowMessage(text(message), text(MStr::ErrorCaption), icon);
}

bool TMixer::AddFile(const std::string& path) {
    auto file = std::make_unique<TPCMFile>(Ui);
    // No temporary file can be made at all: that goes to the caller, which tells it once
    // and tries no further record.
    if (!file->LoadRecord(path)) return false;
    if (file->IsTelemetry() && !Player) {
        Refuse(MStr::NoBoardForTelemetry, TMixerUi::Icon::Stop);
        return false;
    }
    if (!file->IsTelemetry() && !WavePlayback) {
        Refuse(MStr::NoSoundCard, TMixerUi::Icon::Stop);
        return false;
    }
    const TDateTime start = file->Start();
    const TDateTime end = file->End();
    auto join = [&](TMixerChannel& channel) { channel.AddPCMFile(std::move(file)); };
    auto fresh = [&](bool front) {
        auto channel = std::make_unique<TMixerChannel>(Player.get());
        channel->AddPCMFile(std::move(file));
        Channels.insert(front ? Channels.begin() : Channels.end(), std::move(channel));
    };
    const TFileInfo& info = file->Info;
    if (Channels.empty()) {
        fresh(true);
    } else if (file->IsTelemetry()) {
        auto& first = *Channels.front();
        if (!first.IsTelemetry()) {
            fresh(true);
        } else if (first.Info->MachineID == info.MachineID && first.Info->Channel == info.Channel) {
            join(first);
        } else {
            Ui.ShowMessage(text(MStr::TwoTelemetryChannels), text(MStr::ErrorCaption),
                           TMixerUi::Icon::None);
            return false;
        }
    } else {
        auto same = std::find_if(Channels.begin(), Channels.end(), [&](const auto& channel) {
            return channel->Info->DataType == info.DataType &&
                   channel->Info->MachineID == info.MachineID &&
                   channel->Info->Channel == info.Channel;
        });
        if (same != Channels.end()) {
            join(**same);
        } else {
            fresh(false);
        }
    }
    UpdateSpan();
    TimeGrid_.Add(start, end);
    return true;
}

void TMixer::RemoveChannel(int index) {
    if (index < 0 || index >= ChannelCount()) return;
    Channels.erase(Channels.begin() + index);
    UpdateSpan();
    TimeGrid_.Clear();
    for (const auto& channel : Channels) {
        for (const auto& file : channel->Files) TimeGrid_.Add(file->Start(), file->End());
    }
}

void TMixer::UpdateSpan() {
    if (Channels.empty()) {
        SelStart_ = SelEnd_ = SpanStart_ = SpanEnd_ = 0;
        Position_ = 0;
        return;
    }
    SpanStart_ = Channels.front()->FirstStart();
    SpanEnd_ = Channels.front()->LastEnd();
    for (const auto& channel : Channels) {
        SpanStart_ = std::min(SpanStart_, channel->FirstStart());
        SpanEnd_ = std::max(SpanEnd_, channel->LastEnd());
    }
    SetSelStart(SelStart_);
    SetSelEnd(SelEnd_);
    if (Position_ < SelStart_ || Position_ > SelEnd_) Position_ = SelStart_;
    SetPosition(Position_.value());
}

void TMixer::SetSelStart(TDateTime t) { SelStart_ = std::clamp(t, SpanStart_, SpanEnd_); }

void TMixer::SetSelEnd(TDateTime t) { SelEnd_ = std::clamp(t, SpanStart_, SpanEnd_); }

void TMixer::SetPosition(TDateTime t) {
    Position_ = t;
    for (auto& channel : Channels) channel->SetPosition(t);
}

void TMixer::Play() {
    if (!Paused_) SetPosition(SelStart_);
    Playing_ = true;
    Paused_ = false;
}

void TMixer::Stop() {
    Playing_ = Paused_ = false;
    const int queued = WavePlayback ? WavePlayback->QueuedCount() : 0;
    SetPosition(Position_ - queued * BlockDays);
    if (WavePlayback) WavePlayback->Reset();
    if (Player) Player->Stop();
    for (auto& channel : Channels) channel->Meter = 0;
}

void TMixer::Pause() {
    Stop();
    Paused_ = true;
}

bool TMixer::TelemetryOnly() const {
    return Channels.size() == 1 && Channels.front()->IsTelemetry();
}

TDateTime TMixer::HeardPosition() const {
    if (Player && TelemetryOnly()) {
        return Position_ - std::max(Player->QueuedCount(), 0) * SamplePeriodDays;
    }
    const int queued = WavePlayback ? WavePlayback->QueuedCount() : 0;
    return Position_ - queued * BlockDays;
}

int TMixer::TimeToX(TDateTime t, int left, int width) const {
    return mixer::TimeToX(TimeGrid_, Axis(left, width), t);
}

TDateTime TMixer::XToTime(int x, int left, int width) const {
    return mixer::XToTime(TimeGrid_, Axis(left, width), x);
}

void TMixer::FeedSoundCard() {
    // Never more than the card's four buffers in one tick, even from a card that seems to
    // take everything at once.
    for (int n = 0; n < TThreadWavePlayback::BufferCount && WavePlayback->HasRoom(); ++n) {
        Mix.fill(0);
        // Every voice channel counts, a disabled one too: switching one off makes the rest
        // no louder.
        std::int64_t voices = 0;
        for (auto& channel : Channels) {
            if (channel->IsTelemetry()) continue;
            channel->MixInto(Mix);
            ++voices;
        }
        if (!WavePlayback->WriteBlock(Mix, std::max<std::int64_t>(voices, 1))) {
            // The card refused the block: nothing was queued, and waiting for it would only
            // freeze the position. Playback ends where the listener is.
            Stop();
            return;
        }
        Position_.advance(BlockSamples);
    }
}

void TMixer::FeedBoard() {
    Player->Pump();
    Player->SendCommand(KeepPlaying, 0);
    if (Channels.empty() || !Channels.front()->IsTelemetry()) return;
    if (Player->Gone()) {
        // The board stopped answering: what it still holds is unknown, so the feed ends.
        if (TelemetryOnly()) Stop();
        return;
    }
    Telemetry.resize(TelemetryFeedBytes);
    for (;;) {
        const int queued = Player->QueuedCount();
        if (queued == -1 || queued > TelemetryQueueLimit) break;
        Channels.front()->ReadTelemetry(Telemetry.data(), Telemetry.size());
        if (!Player->Send(Telemetry.data(), Telemetry.size())) break;
        if (TelemetryOnly()) Position_.advance(TelemetryFeedBytes);
    }
}

void TMixer::EndStep() {
    if (!Loop) {
        Stop();
        return;
    }
    SetPosition(SelStart_);
    if (WavePlayback) WavePlayback->Reset();
    if (Player) Player->Stop();
}

void TMixer::Pump() {
    if (!Playing_) return;
    try {
        // Nothing loaded, nothing to play: without a sound card no position would move on
        // to end it, and a record loaded later would start by itself.
        if (Channels.empty()) {
            Stop();
            return;
        }
        if (WavePlayback && !TelemetryOnly()) FeedSoundCard();
        if (!Playing_) return;
        if (Player) FeedBoard();
        if (!Playing_) return;

        const TDateTime p = HeardPosition();
        const int count = TimeGrid_.Count();
        for (int k = 0; k + 1 < count; ++k) {
            const TDateTime next = TimeGrid_.IntervalStart(k + 1);
            // Jump once: after the jump the mixing is already in the next record, while the
            // listener still hears the sound queued before it.
            if (p > TimeGrid_.IntervalEnd(k) && p < next - GapToleranceDays && Position_ < next) {
                SetPosition(next);
                break;
            }
        }
        const bool pastAll = count > 0 && p > TimeGrid_.IntervalEnd(count - 1);
        if (pastAll || (SelEnd_ != SelStart_ && p > SelEnd_) || p > SpanEnd_) EndStep();
    } catch (const std::exception&) {
        Stop();
    }
}

}  // namespace kv::mixer
