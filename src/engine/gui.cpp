#include "engine/gui.h"

#include <mutex>

#include "engine/mainthread.h"
#include "engine/sources.h"

namespace kv {

std::atomic<int> DirectControlChannel{-1};
std::atomic<bool> CopyCancel{false};
TThreadGUI* GuiThread = nullptr;

namespace {

constexpr std::size_t MaxTextCharacters = 256;

// Every copy caption gets the next number; a copying thread knows the number of its own copy.
std::atomic<std::uint64_t> lastCopy{0};
thread_local std::uint64_t runningCopy = 0;
// The copy the operator cancelled, as its caption named it.
std::atomic<std::uint64_t> cancelledCopy{0};

// The queue is shared while the thread object lives; a poster keeps its own reference so
// that a message racing the destructor is freed with the queue, undelivered.
std::mutex publishedMutex;
std::shared_ptr<TGUIQueue> published;

std::shared_ptr<TGUIQueue> publishedQueue() {
    std::lock_guard lock(publishedMutex);
    return published;
}

void publish(std::shared_ptr<TGUIQueue> queue) {
    std::lock_guard lock(publishedMutex);
    published = std::move(queue);
}

// At most 256 characters, cut between two UTF-8 sequences.
std::string cut(const std::string& text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == MaxTextCharacters) return text.substr(0, i);
    }
    return text;
}

std::unique_ptr<TGUIMessage> message(GuiType type) {
    auto m = std::make_unique<TGUIMessage>();
    m->Type = type;
    return m;
}

}  // namespace

TThreadGUI::TThreadGUI(GuiSink* sink)
    : TThread("gui", ThreadPriority::Idle),
      sink_(sink),
      queue_(std::make_shared<TGUIQueue>()) {
    publish(queue_);
    Start();
}

TThreadGUI::~TThreadGUI() {
    if (!Finished()) {
        Stop();
        WaitFor();
    }
    if (publishedQueue() == queue_) publish(nullptr);
    while (queue_->TryTake()) {
    }
}

void TThreadGUI::Stop() {
    Terminate();
}

void TThreadGUI::OnTerminate() {
    queue_->Put(nullptr);
}

void TThreadGUI::Execute() {
    std::vector<std::unique_ptr<TGUIMessage>> batch;
    while (!Terminated()) {
        auto entry = queue_->Take(Infinite);
        if (Terminated()) return;  // the message taken, if any, goes with it
        batch.clear();
        // What has queued up meanwhile goes along in the same turn of the main thread. Of
        // progress reports one after another only the newest is worth showing.
        for (;;) {
            if (entry && *entry) {
                auto& m = *entry;
                if (m->Type == GuiType::CopyProgress && !batch.empty() &&
                    batch.back()->Type == GuiType::CopyProgress) {
                    batch.back() = std::move(m);
                } else {
                    batch.push_back(std::move(m));
                }
            } else if (entry && Terminated()) {
                return;  // the wake-up entry of Stop
            }
            if (batch.size() >= MaxBatch) break;
            entry = queue_->TryTake();
            if (!entry) break;
        }
        if (batch.empty()) continue;
        std::size_t next = 0;
        // A message the window could not show must not end the thread, nor hold back the
        // rest of its batch.
        while (next < batch.size()) {
            bool ran = true;
            try {
                ran = mainthread::Synchronize([&] {
                    while (next < batch.size()) {
                        const TGUIMessage& m = *batch[next++];
                        // Every caption, the start of a copy or its end, begins without a cancel.
                        if (m.Type == GuiType::CopyCaption) CopyCancel.store(false);
                        if (sink_) sink_->DeliverMessage(m);
                    }
                });
            } catch (...) {
            }
            if (!ran || Terminated()) break;  // the main thread takes no more: the batch goes
        }
    }
}

void TThreadGUI::Post(std::unique_ptr<TGUIMessage> m) {
    if (auto queue = publishedQueue()) queue->Put(std::move(m));
}

void TThreadGUI::PostLevel(int source, int level) {
    auto m = message(GuiType::Level);
    m->Source = source;
    m->Level = level;
    Post(std::move(m));
}

void TThreadGUI::PostChannelState(int source) {
    if (!publishedQueue()) return;
    auto m = message(GuiType::ChannelState);
    m->Source = source;
    // The state as it is now, not as it will be when the window gets round to it.
    if (source >= 0 && source < static_cast<int>(ChannelSources.size())) {
        if (const TSourceBase* s = ChannelSources[static_cast<std::size_t>(source)].load()) {
            m->Recording = s->Recording.load();
            m->Alarm = s->Alarm.load();
        }
    }
    m->Direct = DirectControlChannel.load() == source;
    Post(std::move(m));
}

void TThreadGUI::PostGoodCopyAdded(const std::string& text, std::uintptr_t operation) {
    auto m = message(GuiType::GoodCopy);
    m->Add = true;
    m->Text = cut(text);
    m->Tag = operation;
    Post(std::move(m));
}

void TThreadGUI::PostGoodCopyRemoved(std::uintptr_t operation) {
    auto m = message(GuiType::GoodCopy);
    m->Tag = operation;
    Post(std::move(m));
}

void TThreadGUI::PostBadCopyAdded(const std::string& text, std::uintptr_t operation) {
    auto m = message(GuiType::BadCopy);
    m->Add = true;
    m->Text = cut(text);
    m->Tag = operation;
    Post(std::move(m));
}

void TThreadGUI::PostBadCopyRemoved(std::uintptr_t operation) {
    auto m = message(GuiType::BadCopy);
    m->Tag = operation;
    Post(std::move(m));
}

void TThreadGUI::PostCopyCaption(const std::string& text) {
    runningCopy = ++lastCopy;
    auto m = message(GuiType::CopyCaption);
    m->Active = true;
    m->Text = cut(text);
    m->Copy = runningCopy;
    Post(std::move(m));
}

void TThreadGUI::PostCopyIdle() {
    Post(message(GuiType::CopyCaption));
}

void TThreadGUI::PostCopyProgress(std::int64_t done, std::int64_t total) {
    auto m = message(GuiType::CopyProgress);
    m->Done = done;
    m->Total = total;
    Post(std::move(m));
}

void TThreadGUI::PostHistoryChanged(int source) {
    auto m = message(GuiType::HistoryChanged);
    m->Source = source;
    Post(std::move(m));
}

// The platform's copy syncs the destination itself; what is left is to report and to listen
// for a cancel.
bool TThreadGUI::CopyProgressRoutine(std::uint64_t done, std::uint64_t total) {
    if (!publishedQueue()) return false;
    PostCopyProgress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
    return !(CopyCancel.load() && cancelledCopy.load() == runningCopy);
}

void TThreadGUI::CancelCopy(std::uint64_t copy) {
    cancelledCopy.store(copy);
    CopyCancel.store(true);
}

}  // namespace kv
