#include "engine/threadplayback.h"

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "engine/alerts.h"
#include "engine/boards.h"
#include "engine/strings.h"
#include "foundation/common.h"
#include "foundation/exceptions.h"

namespace kv {

using namespace std::chrono_literals;

TThreadPlayBack* PlaybackThread = nullptr;

namespace {

constexpr auto BlockWait = 200ms;
// How often a play-out looks whether the board has played all it holds.
constexpr auto PlayOutPoll = 10ms;
// A cancelled transfer ends at once on the simulated bus and within a few milliseconds on
// libusb; past this we go on rather than hang the operator.
constexpr auto CancelLimit = 1000ms;

// Whole units of a position in days, forgiving the rounding of the days' fraction itself:
// 3.5 s must give byte 28000 and second 3, not 27999 and 2.
std::int64_t WholeUnits(double value) {
    return static_cast<std::int64_t>(std::floor(value + 1e-6));
}

TDateTime SinceDays(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count() / SecondsPerDay;
}

std::string ChannelLabel(const TFileInfo& info) {
    return info.ChannelName + " (#" + std::to_string(GlobalChannelNumber(info.MachineID, info.Channel)) + ")";
}

// The short date and the long time; the time left out at midnight exactly.
std::string DateTimeText(TDateTime t) {
    const auto c = decodeDateTime(t);
    if (!c) return {};
    if (c->hour == 0 && c->minute == 0 && c->second == 0 && c->millisecond == 0)
        return formatShortDate(t);
    return formatDateTime(t);
}

std::string ClockText(TDateTime t) {
    const auto c = decodeDateTime(t);
    if (!c) return "00:00:00";
    return fmt::format("{:02}:{:02}:{:02}", c->hour, c->minute, c->second);
}

}  // namespace

TThreadPlayBack::TThreadPlayBack() : TThread("Playback", ThreadPriority::Lower) {
    Start();
}

TThreadPlayBack::~TThreadPlayBack() {
    Terminate();
    WaitFor();
    std::lock_guard lock(PlayLock);
    File.reset();
}

void TThreadPlayBack::OnTerminate() {
    Wake.Set();
}

void TThreadPlayBack::SetActive(bool active) {
    std::lock_guard state(StateLock);
    Active = active;
}

void TThreadPlayBack::SetPosition(TDateTime position) {
    std::lock_guard state(StateLock);
    Position = position;
}

bool TThreadPlayBack::CompressionUnsupported() const {
    if (FileDataType != 0) return false;  // telemetry is not sound
    TRecorderKZ310* recorder = RecorderKZ310.load();
    if (!recorder || !recorder->Boards[0]) return false;
    const int model = recorder->Boards[0]->Model;
    // A dummy board plays nothing, so it has nothing to warn about.
    if (model < 0 || model > 1) return false;
    return FileCompression >= CompressionCount || !ModelCompressionSupport[model][FileCompression];
}

bool TThreadPlayBack::Open(const std::string& path) {
    Close(0);
    bool warn = false;
    {
        std::lock_guard lock(PlayLock);
        try {
            File = std::make_unique<TSignalFile>(path);
        } catch (const ERecorderException& e) {
            PostAlert(e.what(), e.Severity);
            return false;
        } catch (const std::exception& e) {
            PostAlert(LoadStr(EStr::PlaybackReadError) + path + ": " + e.what(), SevError);
            return false;
        }
        FileCompression = File->Compression;
        FileDataType = File->DataType;
        {
            std::lock_guard state(StateLock);
            Info = static_cast<const TFileInfo&>(*File);
            Duration = File->GetDuration();
        }
        warn = CompressionUnsupported();
    }
    if (warn) {
        const auto text = LoadStr(EStr::PlaybackCompression);
        const auto caption = LoadStr(EStr::PlaybackWarningCaption);
        if (ShowWarning) {
            ShowWarning(text, caption);
        } else {
            PostAlert(text, SevWarning);
        }
    }
    Play();
    return true;
}

void TThreadPlayBack::EmptyBlock() {
    Block.fill(0);
    Sent = Filled = 0;
}

bool TThreadPlayBack::SeekTo(TDateTime position) {
    if (position <= 0) return File->Seek(0);
    const double perByte = DaysPerByte(FileCompression);
    if (perByte <= 0 || !std::isfinite(position)) return false;
    return File->Seek(WholeUnits(position / perByte));
}

void TThreadPlayBack::Play() {
    std::lock_guard lock(PlayLock);
    if (Active || !File) return;
    EndOfFile = false;
    DurationSeconds = SecondsOfDay(File->GetDuration());
    TDateTime from = 0;
    {
        std::lock_guard state(StateLock);
        from = Position;
    }
    const bool placed = SeekTo(from);
    EmptyBlock();
    const bool sent = placed && SendNextBlock();
    {
        std::lock_guard state(StateLock);
        PlayStart = sys::clock().monotonic();
        Active = sent;
    }
    if (sent) Wake.Set();
}

void TThreadPlayBack::Pause() {
    std::lock_guard lock(PlayLock);
    const TDateTime at = GetPosition();
    Stop(0);
    SetPosition(at);
}

void TThreadPlayBack::CancelTransfer(TRecorderKZ310& recorder) {
    usb::Transfer* transfer = recorder.PlaybackContext.get();
    if (!transfer || !transfer->inFlight()) return;
    transfer->cancel();
    const auto until = std::chrono::steady_clock::now() + CancelLimit;
    while (transfer->inFlight() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
}

void TThreadPlayBack::Stop(int mode) {
    std::lock_guard lock(PlayLock);
    // A play-out that waits for the board ends here, and what the end of the last file
    // asked for is void: from now on the operator's command decides.
    ++Run;
    Wake.Set();
    ReplayRequested = false;
    NextRequested = false;
    if (!Active || !File) return;
    EndOfFile = false;
    if (TRecorderKZ310* recorder = RecorderKZ310.load()) {
        // Cutting at once: the block still waiting must not reach the emptied queue. Playing
        // out: it is part of what the board plays, so it goes only once the board is done.
        if (mode == 0) CancelTransfer(*recorder);
        recorder->EndPlayback(mode);
        CancelTransfer(*recorder);
    }
    EmptyBlock();
    std::lock_guard state(StateLock);
    Position = 0;
    Active = false;
}

void TThreadPlayBack::Close(int mode) {
    std::lock_guard lock(PlayLock);
    Stop(mode);
    if (File) {
        FileCompression = 0;
        FileDataType = 0;
        File.reset();
    }
    std::lock_guard state(StateLock);
    Info.reset();
    Duration = 0;
    Position = 0;
}

TDateTime TThreadPlayBack::GetPosition() {
    std::lock_guard state(StateLock);
    if (!Active) return Position;
    return Position + SinceDays(sys::clock().monotonic() - PlayStart);
}

int TThreadPlayBack::GetPositionSeconds() {
    const double seconds = GetPosition() * SecondsPerDay;
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    return static_cast<int>(WholeUnits(seconds));
}

void TThreadPlayBack::SetPositionSeconds(int seconds) {
    std::lock_guard lock(PlayLock);
    if (!File || Active) return;
    SetPosition(std::max(seconds, 0) * OneSecond);
}

bool TThreadPlayBack::IsEmpty() {
    std::lock_guard state(StateLock);
    return !Info;
}

std::string TThreadPlayBack::GetStatusText() {
    std::lock_guard state(StateLock);
    if (!Info) return LoadStr(EStr::NoPlayback);
    return ChannelLabel(*Info) + " " + DateTimeText(Info->Start);
}

std::string TThreadPlayBack::GetPositionText() {
    if (IsEmpty()) return "-";
    return ClockText(GetPosition());
}

std::string TThreadPlayBack::GetDurationText() {
    std::lock_guard state(StateLock);
    if (!Info) return "-";
    return ClockText(Duration);
}

std::string TThreadPlayBack::GetHintText() {
    std::optional<TFileInfo> info;
    {
        std::lock_guard state(StateLock);
        info = Info;
    }
    if (!info) return LoadStr(EStr::NoPlayback);
    return ChannelLabel(*info) + "\n" + formatLongDate(info->Start) + " " +
           formatLongTime(info->Start) + "\n" + ClockText(GetPosition());
}

bool TThreadPlayBack::SetPendingFile(const std::string& path, std::uint8_t kind, int index) {
    std::lock_guard lock(PlayLock);
    if (File) return false;
    TFileInfo info;
    if (!LoadFileInfo(info, path)) return false;
    PendingPath = path;
    PendingKind = kind;
    PendingIndex = index;
    PendingCaptionText = DateTimeText(info.Start) + " (#" +
                         std::to_string(GlobalChannelNumber(info.MachineID, info.Channel)) + ")";
    return true;
}

std::string TThreadPlayBack::PendingCaption() {
    std::lock_guard lock(PlayLock);
    return PendingCaptionText;
}

bool TThreadPlayBack::OpenPending() {
    std::string path;
    std::uint8_t kind = PendingNone;
    int index = 0;
    {
        std::lock_guard lock(PlayLock);
        path = PendingPath;
        kind = PendingKind;
        index = PendingIndex;
    }
    if (path.empty() || !Open(path)) return false;
    CurrentKind = kind;
    CurrentIndex = index;
    return true;
}

bool TThreadPlayBack::SendNextBlock() {
    EndOfFile = false;
    TRecorderKZ310* recorder = RecorderKZ310.load();
    if (!recorder) return false;
    recorder->PlaybackDone = false;
    DurationSeconds = SecondsOfDay(File->GetDuration());
    const bool telemetry = FileDataType == 1;

    int result = 0;
    if (Sent < Filled) {
        result = recorder->WritePcm(Block.data() + Sent, static_cast<std::size_t>(Filled - Sent),
                                    telemetry, FileCompression);
    } else {
        EmptyBlock();
        const auto n = File->Read(Block.data(), Block.size());
        if (n < 0) {
            PostAlert(LoadStr(EStr::PlaybackReadError) + File->Path, SevWarning);
            Filled = 0;
            return false;
        }
        if (n == 0) {
            // The end: one block of zeros, then the file is finished.
            EndOfFile = true;
            return recorder->WritePcm(Block.data(), Block.size(), telemetry, FileCompression) > 0;
        }
        Filled = static_cast<int>(n);
        result = recorder->WritePcm(Block.data(), static_cast<std::size_t>(n), telemetry,
                                    FileCompression);
    }
    if (result == -1) return false;
    Sent += result;
    return true;
}

void TThreadPlayBack::FinishFile(std::unique_lock<std::recursive_mutex>& lock) {
    TRecorderKZ310* recorder = RecorderKZ310.load();
    if (recorder) {
        // The board plays out what it holds, seconds of sound. That wait is made without
        // PlayLock, so that Stop, Pause or another record take effect at once and end it.
        const auto run = Run.load();
        recorder->StartPlayOut();
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + TRecorderKZ310::PlayOutLimit;
        while (!recorder->PlayedOut() && Run == run && !Terminated() &&
               std::chrono::steady_clock::now() < until) {
            Wake.Wait(PlayOutPoll);
        }
        lock.lock();
        if (Run != run || Terminated() || !Active || !File) return;  // the operator came first
        recorder->FinishPlayOut();
        CancelTransfer(*recorder);
        recorder->PlaybackDone = false;
    }
    EmptyBlock();
    EndOfFile = false;
    {
        std::lock_guard state(StateLock);
        Position = 0;
        Active = false;
    }
    if (LoopMode) {
        ReplayRequested = true;  // the file stays open at its start
    } else {
        Close(1);
        NextRequested = true;
    }
}

void TThreadPlayBack::Pass() {
    TRecorderKZ310* recorder = RecorderKZ310.load();
    usb::Transfer* transfer = recorder ? recorder->PlaybackContext.get() : nullptr;
    std::optional<usb::TransferResult> done;
    if (transfer && Active) {
        done = transfer->reap(BlockWait);
    } else {
        // Nothing in flight (or no board 0 to play on): sleep until a run begins.
        Wake.Wait(BlockWait);
    }
    if (Terminated()) return;

    std::unique_lock lock(PlayLock);
    if (!Active || !done || !File) return;
    // Our own Stop cancelled it, or it belongs to an earlier run and a newer block is on its
    // way: neither says the board took the current block.
    if (done->kind == usb::TransferResult::Kind::Cancelled || transfer->inFlight()) return;
    if (!done->ok()) {
        FinishFile(lock);  // the board is gone or refused the block
    } else if (recorder->RanDry()) {
        FinishFile(lock);  // the board ran dry before we could feed it
    } else if (!SendNextBlock() || EndOfFile) {
        FinishFile(lock);
    } else {
        DurationSeconds = SecondsOfDay(File->GetDuration());
    }
}

void TThreadPlayBack::Execute() {
    while (!Terminated()) {
        try {
            Pass();
        } catch (const std::exception& e) {
            // Whatever went wrong with this file, the thread goes on for the next one.
            PostAlert(std::string("TThreadPlayBack: ") + e.what(), SevError);
            try {
                std::lock_guard lock(PlayLock);
                Close(0);
            } catch (...) {
            }
        }
    }
    std::lock_guard lock(PlayLock);
    SetActive(false);
    if (TRecorderKZ310* recorder = RecorderKZ310.load()) {
        // Block goes with this object: no transfer may still be reading it.
        CancelTransfer(*recorder);
        recorder->EndPlayback(0);
    }
}

}  // namespace kv
