#pragma once
// Small messages from the engine's threads to the main window: levels and states of the
// channels, the copy queue's lists, caption and progress, and history changes. One thread
// takes them in order and delivers each on the main thread; producers never wait.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/queue.h"
#include "engine/thread.h"

namespace kv {

enum class GuiType : std::int8_t {
    Level = 0,
    ChannelState = 1,
    GoodCopy = 2,
    BadCopy = 3,
    CopyCaption = 4,
    CopyProgress = 5,
    HistoryChanged = 7,
};

struct TGUIMessage {
    GuiType Type = GuiType::Level;
    std::int32_t Source = 0;
    std::int32_t Level = 0;
    bool Recording = false, Alarm = false, Direct = false;
    bool Add = false;     // copy lists: add a line (true) or remove one
    bool Active = false;  // copy caption
    std::string Text;     // at most 256 characters
    std::uintptr_t Tag = 0;
    std::int64_t Done = 0, Total = 0;
    std::uint64_t Copy = 0;  // copy caption: which copy it shows (CancelCopy takes it)
};

using TGUIQueue = TQueue<TGUIMessage>;

/// The main window's side: runs on the main thread.
class GuiSink {
public:
    virtual ~GuiSink() = default;
    virtual void DeliverMessage(const TGUIMessage& message) = 0;
};

/// The channel row heard directly on the board output, -1 for none.
extern std::atomic<int> DirectControlChannel;
/// Set by the operator to cancel the copy in progress; cleared by every caption message.
/// Set it through TThreadGUI::CancelCopy, which names the copy meant.
extern std::atomic<bool> CopyCancel;

class TThreadGUI : public TThread {
public:
    explicit TThreadGUI(GuiSink* sink);
    ~TThreadGUI() override;
    void Stop();

    // Each does nothing when the GUI thread does not exist.
    static void PostLevel(int source, int level);
    /// Reads Recording and Alarm of ChannelSources[source] (engine/sources.h) now.
    static void PostChannelState(int source);
    /// A line of the copy queue; the operation, when given, names the line that goes later.
    static void PostGoodCopyAdded(const std::string& text, std::uintptr_t operation = 0);
    /// Removes the line of the operation, or the first line when none is named.
    static void PostGoodCopyRemoved(std::uintptr_t operation = 0);
    static void PostBadCopyAdded(const std::string& text, std::uintptr_t operation);
    static void PostBadCopyRemoved(std::uintptr_t operation);
    /// The start of a copy by the calling thread, which then copies; the message names it.
    static void PostCopyCaption(const std::string& text);
    static void PostCopyIdle();
    static void PostCopyProgress(std::int64_t done, std::int64_t total);
    static void PostHistoryChanged(int source);

    /// The copy progress hook: posts progress; false (cancel) when no GUI thread exists, or
    /// CopyCancel is set for the copy the calling thread runs.
    static bool CopyProgressRoutine(std::uint64_t done, std::uint64_t total);
    /// Cancels the copy a caption message named, and only that one: a window that is behind
    /// its messages never cancels a copy it does not show yet.
    static void CancelCopy(std::uint64_t copy);

    /// Messages delivered to the main thread in one turn at most. A burst is shown in a few
    /// turns, not one turn per message, and the window stays responsive meanwhile.
    static constexpr std::size_t MaxBatch = 256;

protected:
    void Execute() override;
    void OnTerminate() override;

private:
    static void Post(std::unique_ptr<TGUIMessage> message);
    GuiSink* sink_;
    std::shared_ptr<TGUIQueue> queue_;
};

extern TThreadGUI* GuiThread;

}  // namespace kv
