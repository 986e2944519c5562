// The copy-queue page: what the copy thread's messages show, and the operator's actions on a
// real copy thread's held list, including a line whose operation is already gone.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/gui.h"
#include "engine/mainthread.h"
#include "engine/pump.h"
#include "engine/threadcopy.h"
#include "recorder/copyqueuepage.h"
#include "recorder/recorderstrings.h"
#include "support/fixture.h"

namespace kv {
namespace {

TGUIMessage Msg(GuiType type, bool add = false, std::string text = {}, std::uintptr_t tag = 0) {
    TGUIMessage m;
    m.Type = type;
    m.Add = add;
    m.Active = add;
    m.Text = std::move(text);
    m.Tag = tag;
    return m;
}

template <class W>
W* Child(QWidget& page, const char* name) {
    auto* w = page.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(CopyQueuePageMessages, ListsCountersCaptionAndProgress) {
    installRecorderStrings();
    TCopyQueuePage page;
    auto* good = Child<QListWidget>(page, "GoodCopyListBox");
    auto* held = Child<QListWidget>(page, "BadCopyListBox");
    auto* resume = Child<QPushButton>(page, "BtnCopyResume");
    auto* clear = Child<QPushButton>(page, "BtnCopyClear");
    auto* cancel = Child<QPushButton>(page, "BtnCancelCopyOp");
    auto* bar = Child<QProgressBar>(page, "ProgressBarCopyOp");
    auto* progress = Child<QLabel>(page, "LabelCurrentCopyProgress");

    page.Deliver(Msg(GuiType::GoodCopy, true, "a -> b"));
    page.Deliver(Msg(GuiType::GoodCopy, true, "c -> d"));
    page.Deliver(Msg(GuiType::GoodCopy));  // the first line goes
    ASSERT_EQ(good->count(), 1);
    EXPECT_EQ(good->item(0)->text(), "c -> d");
    EXPECT_EQ(Child<QLabel>(page, "LabelGoodCopyQueueCount")->text(), "1");
    // Each drive's copies are taken in their own order: a named line goes, wherever it is.
    page.Deliver(Msg(GuiType::GoodCopy, true, "e -> f", 5));
    page.Deliver(Msg(GuiType::GoodCopy, true, "g -> h", 6));
    page.Deliver(Msg(GuiType::GoodCopy, false, {}, 6));
    ASSERT_EQ(good->count(), 2);
    EXPECT_EQ(good->item(1)->text(), "e -> f");
    page.Deliver(Msg(GuiType::GoodCopy));
    page.Deliver(Msg(GuiType::GoodCopy));

    page.Deliver(Msg(GuiType::BadCopy, true, "x -> y", 11));
    page.Deliver(Msg(GuiType::BadCopy, true, "z -> w", 22));
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_FALSE(resume->isEnabled());  // no line selected yet
    held->setCurrentRow(1);
    EXPECT_TRUE(resume->isEnabled());
    page.Deliver(Msg(GuiType::BadCopy, false, {}, 99));  // unknown tag: nothing
    page.Deliver(Msg(GuiType::BadCopy, false, {}, 22));
    ASSERT_EQ(held->count(), 1);
    EXPECT_EQ(held->item(0)->text(), "x -> y");
    EXPECT_FALSE(resume->isEnabled());
    page.Deliver(Msg(GuiType::BadCopy, false, {}, 11));
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(Child<QLabel>(page, "LabelBadCopyQueueCount")->text(), "0");

    CopyCancel = true;
    page.Deliver(Msg(GuiType::CopyCaption, true, "a -> b"));
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_FALSE(CopyCancel.load());
    EXPECT_EQ(Child<QLabel>(page, "LabelCurrentCopyOp")->text(), "Копируем: a -> b");
    auto step = Msg(GuiType::CopyProgress);
    step.Done = 3;
    step.Total = 4;
    page.Deliver(step);
    EXPECT_EQ(bar->value(), 75);
    EXPECT_EQ(progress->text(), "Скопировано 3 из 4");
    // An unknown total is never divided by and changes nothing.
    for (std::int64_t total : {0, -1}) {
        step.Total = total;
        page.Deliver(step);
        EXPECT_EQ(bar->value(), 75);
        EXPECT_EQ(progress->text(), "Скопировано 3 из 4");
    }
    page.Deliver(Msg(GuiType::CopyCaption));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(progress->text(), "-");
}

// Forwards what the GUI thread delivers to the page, as the main window does.
struct PageSink : GuiSink {
    TCopyQueuePage* page = nullptr;
    void DeliverMessage(const TGUIMessage& m) override { page->Deliver(m); }
};

// Runs each task on a thread of its own and waits for it, as the copy thread runs its copies.
class OneThread {
public:
    OneThread() : thread_([this] { loop(); }) {}
    ~OneThread() {
        Do({});
        thread_.join();
    }
    void Do(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        task_ = std::move(task);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !pending_; });
    }

private:
    void loop() {
        for (bool end = false; !end;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return pending_; });
            end = !task_;
            if (task_) task_();
            pending_ = false;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool pending_ = false;
    std::thread thread_;
};

TEST(CopyQueuePageCancel, CancelActsOnTheCopyShownNotOnOneThePageHasNotShownYet) {
    installRecorderStrings();
    TCopyQueuePage page;
    PageSink sink;
    sink.page = &page;
    TThreadGUI gui(&sink);
    auto* label = Child<QLabel>(page, "LabelCurrentCopyOp");
    OneThread copier;
    copier.Do([] { TThreadGUI::PostCopyCaption("c:\\a -> e:\\a"); });
    ASSERT_TRUE(test::pumpUntil([&] { return label->text().endsWith("e:\\a"); }));

    // Copy a ends and b begins before the page has heard of it: the operator cancels a.
    copier.Do([] {
        TThreadGUI::PostCopyIdle();
        TThreadGUI::PostCopyCaption("c:\\b -> e:\\b");
    });
    page.BtnCancelCopyOpClick();
    bool goesOn = false;
    copier.Do([&] { goesOn = TThreadGUI::CopyProgressRoutine(1, 2); });
    EXPECT_TRUE(goesOn);

    // Once b is shown, Cancel ends b.
    ASSERT_TRUE(test::pumpUntil([&] { return label->text().endsWith("e:\\b"); }));
    page.BtnCancelCopyOpClick();
    copier.Do([&] { goesOn = TThreadGUI::CopyProgressRoutine(2, 2); });
    EXPECT_FALSE(goesOn);
    gui.Stop();
    ASSERT_TRUE(gui.WaitFor(std::chrono::seconds(10)));
    CopyCancel = false;
}

class CopyQueuePageActions : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        page_ = std::make_unique<TCopyQueuePage>();
        sink_.page = page_.get();
        gui_ = std::make_unique<TThreadGUI>(&sink_);
        GuiThread = gui_.get();
        copies_ = std::make_unique<TThreadCopy>();
        page_->SetAsk([this](const QString& text, const QString&) {
            asked_.push_back(text);
            return answer_;
        });
        held_ = page_->findChild<QListWidget*>("BadCopyListBox");
        // With immediate copying off, new operations wait in the held list.
        page_->findChild<QCheckBox*>("CheckBoxEnableGoodCopyQueue")->click();
        ASSERT_FALSE(copies_->EnableGoodCopyQueue.load());
        copies_->AddCopy("c:\\2004.03.15  14.05\\0315_140509.0103", "e:\\one");
        copies_->AddCopy("c:\\2004.03.15  14.05\\0315_140510.0103", "e:\\two");
        ASSERT_TRUE(test::pumpUntil([&] { return held_->count() == 2; }));
    }
    void TearDown() override {
        copies_.reset();
        gui_.reset();
        GuiThread = nullptr;
        page_.reset();
        StationTest::TearDown();
    }
    std::unique_ptr<TCopyQueuePage> page_;
    PageSink sink_;
    std::unique_ptr<TThreadGUI> gui_;
    std::unique_ptr<TThreadCopy> copies_;
    QListWidget* held_ = nullptr;
    QStringList asked_;
    bool answer_ = false;
};

TEST_F(CopyQueuePageActions, DeleteAsksAndNoKeepsTheOperation) {
    held_->setCurrentRow(1);
    const auto text = held_->item(1)->text();
    page_->BtnCopyDeleteClick();
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_EQ(asked_[0], "Вы действительно хотите отменить операцию копирования\n" + text + " ?");
    EXPECT_EQ(copies_->HeldTexts().size(), 2u);

    answer_ = true;
    page_->BtnCopyDeleteClick();
    ASSERT_TRUE(test::pumpUntil([&] { return held_->count() == 1; }));
    EXPECT_NE(held_->item(0)->text(), text);
    EXPECT_EQ(copies_->HeldTexts().size(), 1u);
}

TEST_F(CopyQueuePageActions, ALineWhoseOperationIsGoneLeadsNowhere) {
    // A line the GUI thread has not removed yet: its operation left the held list meanwhile.
    // Neither its tag nor its text may reach the copy thread.
    page_->Deliver(Msg(GuiType::BadCopy, true, "c:\\gone -> e:\\gone", 0x1234));
    held_->setCurrentRow(2);
    answer_ = true;
    page_->BtnCopyDeleteClick();
    page_->BtnCopyResumeClick();
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_EQ(copies_->HeldTexts().size(), 2u);
    EXPECT_EQ(held_->count(), 3);
}

TEST_F(CopyQueuePageActions, ClearAsksAndEmptiesTheHeldList) {
    page_->BtnCopyClearClick();  // No
    EXPECT_EQ(copies_->HeldTexts().size(), 2u);
    answer_ = true;
    page_->BtnCopyClearClick();
    EXPECT_EQ(asked_.size(), 2);
    EXPECT_EQ(asked_[1], "Вы действительно хотите отменить ВСЕ операции копирования ?");
    ASSERT_TRUE(test::pumpUntil([&] { return held_->count() == 0; }));
    EXPECT_TRUE(copies_->HeldTexts().empty());
}

TEST_F(CopyQueuePageActions, SaveWritesTheHeldLinesInOrder) {
    const auto path = QString::fromStdString((home_ / "held.txt").string());
    page_->SetAskSavePath([&] { return path; });
    page_->BtnCopySaveClick();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], held_->item(0)->text());
    EXPECT_EQ(lines[1], held_->item(1)->text());
    EXPECT_TRUE(lines[0].contains(" -> "));
}

TEST_F(CopyQueuePageActions, WithoutTheRightNothingActs) {
    page_->SetCanControl(false);
    answer_ = true;
    held_->setCurrentRow(0);
    page_->BtnCopyDeleteClick();
    page_->BtnCopyClearClick();
    page_->BtnCancelCopyOpClick();
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_FALSE(CopyCancel.load());
    EXPECT_EQ(copies_->HeldTexts().size(), 2u);
    EXPECT_FALSE(page_->findChild<QPushButton*>("BtnCopyClear")->isEnabled());
}

}  // namespace
}  // namespace kv
