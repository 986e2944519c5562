#include <gtest/gtest.h>

#include <poll.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/gui.h"
#include "engine/mainthread.h"
#include "engine/sources.h"
#include "platform/text.h"
#include "pump.h"

using namespace std::chrono_literals;

namespace kv {
namespace {

struct RecordingSink : GuiSink {
    std::vector<TGUIMessage> messages;  // main thread only
    void DeliverMessage(const TGUIMessage& message) override {
        EXPECT_TRUE(mainthread::IsMainThread());
        messages.push_back(message);
        if (message.Type == GuiType::Level && message.Level < 0)
            throw std::runtime_error("bad level");
    }
};

class GuiTest : public ::testing::Test {
protected:
    void TearDown() override {
        CopyCancel = false;
        DirectControlChannel = -1;
    }
    RecordingSink sink;
};

TEST_F(GuiTest, DeliversEveryKindInOrderWithItsPayload) {
    TThreadGUI gui(&sink);
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "ж";
    DirectControlChannel = 2;
    std::thread producer([&] {
        TThreadGUI::PostLevel(3, -1);  // the window fails on this one; the rest still arrive
        TThreadGUI::PostLevel(3, 77);
        TThreadGUI::PostChannelState(2);
        TThreadGUI::PostGoodCopyAdded(longText);
        TThreadGUI::PostGoodCopyRemoved();
        TThreadGUI::PostBadCopyAdded("c:\\a -> e:\\a", 42);
        TThreadGUI::PostBadCopyRemoved(42);
        TThreadGUI::PostCopyCaption("c:\\a");
        TThreadGUI::PostCopyProgress(5'000'000'000, 10'000'000'000);
        TThreadGUI::PostCopyIdle();
        TThreadGUI::PostHistoryChanged(7);
    });
    producer.join();
    ASSERT_TRUE(test::pumpUntil([&] { return sink.messages.size() >= 11; }));
    gui.Stop();
    ASSERT_TRUE(gui.WaitFor(10s));

    const auto& m = sink.messages;
    ASSERT_EQ(m.size(), 11u);
    const std::vector<GuiType> types = {
        GuiType::Level,        GuiType::Level,       GuiType::ChannelState,  GuiType::GoodCopy,
        GuiType::GoodCopy,     GuiType::BadCopy,     GuiType::BadCopy,       GuiType::CopyCaption,
        GuiType::CopyProgress, GuiType::CopyCaption, GuiType::HistoryChanged};
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(m[i].Type, types[i]) << i;
    EXPECT_EQ(m[1].Source, 3);
    EXPECT_EQ(m[1].Level, 77);
    EXPECT_EQ(m[2].Source, 2);
    EXPECT_TRUE(m[2].Direct);
    EXPECT_TRUE(m[3].Add);
    EXPECT_EQ(sys::toCp1251(m[3].Text).size(),
              256u);  // cut to 256 characters, whole ones
    EXPECT_FALSE(m[4].Add);
    EXPECT_TRUE(m[5].Add);
    EXPECT_EQ(m[5].Tag, 42u);
    EXPECT_FALSE(m[6].Add);
    EXPECT_EQ(m[6].Tag, 42u);
    EXPECT_TRUE(m[7].Active);
    EXPECT_EQ(m[7].Text, "c:\\a");
    EXPECT_EQ(m[8].Done, 5'000'000'000);
    EXPECT_EQ(m[8].Total, 10'000'000'000);
    EXPECT_FALSE(m[9].Active);
    EXPECT_EQ(m[10].Source, 7);
}

TEST_F(GuiTest, CopyProgressCancelsWithoutTheThreadOrWhenAskedUntilTheNextCaption) {
    EXPECT_FALSE(TThreadGUI::CopyProgressRoutine(1, 2));
    TThreadGUI gui(&sink);
    EXPECT_TRUE(TThreadGUI::CopyProgressRoutine(1, 2));
    TThreadGUI::CancelCopy(0);  // this thread posted no caption: its copy is none
    EXPECT_FALSE(TThreadGUI::CopyProgressRoutine(2, 2));
    TThreadGUI::PostCopyIdle();
    ASSERT_TRUE(test::pumpUntil([&] {
        return !sink.messages.empty() && sink.messages.back().Type == GuiType::CopyCaption;
    }));
    EXPECT_FALSE(CopyCancel.load());
    ASSERT_GE(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[sink.messages.size() - 2].Done, 2);
    gui.Stop();
    ASSERT_TRUE(gui.WaitFor(10s));
}

// One turn of the main thread's loop: what the GUI thread hands over once it is waiting.
void Turn() {
    pollfd fd{mainthread::Descriptor(), POLLIN, 0};
    ::poll(&fd, 1, 2000);
    mainthread::RunPending();
}

TEST_F(GuiTest, ABurstReachesTheWindowInAFewTurnsWithTheNewestProgressLast) {
    TThreadGUI gui(&sink);
    constexpr int Steps = 3000;
    std::thread copier([] {
        TThreadGUI::PostCopyCaption("c:\\a -> e:\\a");
        for (int i = 1; i <= Steps; ++i) TThreadGUI::PostCopyProgress(i, Steps);
        TThreadGUI::PostGoodCopyRemoved();
        TThreadGUI::PostLevel(1, 3);
        TThreadGUI::PostCopyProgress(Steps, Steps);
    });
    copier.join();
    const auto& m = sink.messages;
    const auto all = [&] { return m.size() >= 2 && m[m.size() - 2].Type == GuiType::Level; };
    for (int turn = 0; turn < 4 && !all(); ++turn) Turn();
    ASSERT_GE(m.size(), 5u) << "still behind after four turns";
    EXPECT_EQ(m.front().Type, GuiType::CopyCaption);
    // The reports in between are folded, never reordered, and the last one is shown.
    std::int64_t done = 0;
    std::size_t i = 1;
    for (; i < m.size() && m[i].Type == GuiType::CopyProgress; ++i) {
        EXPECT_GT(m[i].Done, done);
        done = m[i].Done;
    }
    EXPECT_EQ(done, Steps);
    ASSERT_EQ(m.size(), i + 3);
    EXPECT_EQ(m[i].Type, GuiType::GoodCopy);
    EXPECT_EQ(m[i + 1].Type, GuiType::Level);
    EXPECT_EQ(m[i + 2].Done, Steps);
    gui.Stop();
    ASSERT_TRUE(gui.WaitFor(10s));
}

TEST_F(GuiTest, NothingIsDeliveredAfterStop) {
    {
        TThreadGUI gui(&sink);
        TThreadGUI::PostHistoryChanged(1);
        ASSERT_TRUE(test::pumpUntil([&] { return sink.messages.size() == 1; }));
        gui.Stop();
        ASSERT_TRUE(gui.WaitFor(10s));
        TThreadGUI::PostHistoryChanged(2);
    }
    TThreadGUI::PostHistoryChanged(3);
    mainthread::RunPending();
    EXPECT_EQ(sink.messages.size(), 1u);
}

}  // namespace
}  // namespace kv
