#pragma once
// Playback of a record through the line output of board 0. The thread keeps one block of the
// record in flight: when the board has taken it, the next is read and sent. After the last
// byte one block of zeros goes out, and the board is left to play out what it holds.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/sync.h"
#include "engine/thread.h"
#include "foundation/signalfile.h"

namespace kv {

class TRecorderKZ310;

/// Which list a pending file was chosen in.
enum PendingList : std::uint8_t { PendingNone = 0, PendingRecordList = 1, PendingHistoryList = 2 };

class TThreadPlayBack : public TThread {
public:
    static constexpr std::size_t BlockSize = 4096;

    /// Starts the thread; no file is open.
    TThreadPlayBack();
    /// Ends the thread (the output is cut) and closes the file.
    ~TThreadPlayBack() override;

    /// Closes what plays, opens a record and plays it from its start. A record that cannot be
    /// opened is reported and false returned, with no file open.
    bool Open(const std::string& path);
    /// Plays the open file from the kept position; nothing while playing.
    void Play();
    /// Stops and keeps the position.
    void Pause();
    /// Mode 0 cuts the output at once, mode 1 lets the board play out what it holds. The
    /// position goes back to the start.
    void Stop(int mode);
    /// Stop, then the file is closed.
    void Close(int mode);

    /// Play position in days, moving on the monotonic clock while playing.
    TDateTime GetPosition();
    int GetPositionSeconds();
    /// Ignored without a file or while playing.
    void SetPositionSeconds(int seconds);
    bool IsEmpty();
    bool IsPlaying() const { return Active.load(); }

    std::string GetStatusText();
    std::string GetPositionText();
    std::string GetDurationText();
    std::string GetHintText();

    /// Keeps a file chosen in a list for OpenPending; only while no file is open, and only a
    /// record whose header can be read.
    bool SetPendingFile(const std::string& path, std::uint8_t kind, int index);
    bool OpenPending();
    std::string PendingCaption();

    // The list item of the file opened from the pending one; the playback bar steps them.
    int CurrentIndex = 0;
    std::uint8_t CurrentKind = PendingNone;
    /// The open record's duration in whole seconds.
    std::atomic<int> DurationSeconds{0};
    /// At the end of a file: replay it (on) or ask for the next item (off).
    std::atomic<bool> LoopMode{false};
    /// Set by the thread at the end of a file; the playback bar's timer takes them.
    std::atomic<bool> ReplayRequested{false};
    std::atomic<bool> NextRequested{false};
    /// Shows Open's warning (text, caption) in a message box with the error icon; main thread
    /// only. The program binds it once, for every playback thread it makes (one per board
    /// re-open); unbound, the warning goes to the alerts.
    static inline std::function<void(const std::string& text, const std::string& caption)> ShowWarning;

protected:
    void Execute() override;
    void OnTerminate() override;

private:
    /// One pass of the thread: waits for the block in flight and sends the next.
    void Pass();
    bool SendNextBlock();
    /// The end of a file: lets the board play out, then stops at the start (loop on) or
    /// closes and asks for the next item. Returns with the lock held.
    void FinishFile(std::unique_lock<std::recursive_mutex>& lock);
    /// Ends the transfer in flight, so that Block may change and a new run may submit.
    void CancelTransfer(TRecorderKZ310& recorder);
    void EmptyBlock();
    bool SeekTo(TDateTime position);
    void SetActive(bool active);
    void SetPosition(TDateTime position);
    /// Whether board 0 cannot play the open file's compression (never for a dummy board).
    bool CompressionUnsupported() const;

    // Under PlayLock, which every change of the playback takes.
    std::recursive_mutex PlayLock;
    std::unique_ptr<TSignalFile> File;
    bool EndOfFile = false;
    std::array<std::uint8_t, BlockSize> Block{};
    std::uint8_t FileCompression = 0;
    std::uint8_t FileDataType = 0;
    int Sent = 0;
    int Filled = 0;
    std::string PendingPath;
    std::uint8_t PendingKind = PendingNone;
    int PendingIndex = 0;
    std::string PendingCaptionText;

    // What the playback bar reads, under StateLock: short and never held while waiting, so
    // that the bar goes on while a file plays out under PlayLock.
    mutable std::mutex StateLock;
    std::atomic<bool> Active{false};
    TDateTime Position = 0;
    std::chrono::steady_clock::duration PlayStart{};
    std::optional<TFileInfo> Info;  // the open file's header
    double Duration = 0;            // days

    Event Wake{Event::Reset::Automatic};  // a run began or was stopped, or the thread is to end
    std::atomic<std::uint64_t> Run{0};    // moved on by every Stop: a play-out of an older run is over
};

extern TThreadPlayBack* PlaybackThread;

}  // namespace kv
