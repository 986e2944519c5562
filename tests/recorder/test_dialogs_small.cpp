#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QKeyEvent>
#include <QTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "engine/disklog.h"
#include "engine/options.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "recorder/login.h"
#include "recorder/meminfo.h"
#include "recorder/memorywarning.h"
#include "recorder/recorderstrings.h"
#include "recorder/texts.h"
#include "recorder/timesetup.h"
#include "recorder/userrights.h"
#include "support/fixture.h"

namespace kv {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

sys::MemoryStatus status(std::uint64_t usedPhysicalMiB, std::uint64_t availablePageFile) {
    sys::MemoryStatus s;
    s.totalPhysical = 1024 * MiB;
    s.availablePhysical = s.totalPhysical - usedPhysicalMiB * MiB;
    s.totalPageFile = 2048 * MiB;
    s.availablePageFile = availablePageFile;
    s.totalVirtual = 128 * MiB;
    s.availableVirtual = 32 * MiB;
    return s;
}

class SmallDialogTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        installMainWindowStrings();
    }
};

// ---- Memory dialogs ----

TEST(MemoryFigures, UsedPercentNeverDividesByZero) {
    struct Case {
        std::uint64_t total, available;
        int percent;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{99, 0, 0}, Case{100, 0, 100}, Case{1000, 500, 50},
                          Case{1000, 1000, 0}, Case{1000, 5000, 0}, Case{1099, 9, 100}}) {
        EXPECT_EQ(MemoryUsedPercent(c.total, c.available), c.percent)
            << c.total << " " << c.available;
    }
    EXPECT_EQ(MemoryChangeText(100, 250), "+ 150");
    EXPECT_EQ(MemoryChangeText(250, 250), "+ 0");
    EXPECT_EQ(MemoryChangeText(250, 100), "- 150");
}

TEST_F(SmallDialogTest, MemoryDialogShowsOldFiguresUntilRefreshedAndComparesWithTheBaseline) {
    std::vector<sys::MemoryStatus> snapshots = {status(400, 900 * MiB), status(300, 10 * MiB)};
    std::size_t taken = 0;
    TFormMemInfo form(nullptr, [&] { return snapshots.at(taken++); });
    EXPECT_EQ(taken, 1u);  // baseline and current are one snapshot

    form.show();
    EXPECT_EQ(taken, 1u);  // showing takes none
    EXPECT_EQ(form.CellText(1, 3), "+ 0");
    EXPECT_EQ(form.AdviceText(), QStr(RStr::MemInfoNormal));

    form.Refresh();
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(form.CellText(0, 0), QStr(RStr::MemInfoUse));
    EXPECT_EQ(form.CellText(1, 0), QStr(RStr::MemInfoRowPhysical));
    EXPECT_EQ(form.CellText(1, 1), "409600");
    EXPECT_EQ(form.CellText(1, 2), "307200");
    EXPECT_EQ(form.CellText(1, 3), "- 102400");
    EXPECT_EQ(form.GaugePosition(0), 30);
    EXPECT_EQ(form.GaugeText(0), QStringLiteral("741376 из\n1048576 кб"));
    EXPECT_EQ(form.GaugePosition(2), 75);
    EXPECT_EQ(form.AdviceText(), QStr(RStr::MemInfoPageFileLow));

    form.StoreCurrent();
    EXPECT_EQ(form.CellText(1, 1), "307200");
    EXPECT_EQ(form.CellText(1, 3), "+ 0");
}

TEST_F(SmallDialogTest, MemoryDialogOfASystemThatToldNothing) {
    TFormMemInfo form(nullptr, [] { return sys::MemoryStatus{}; });
    form.show();
    for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(form.GaugePosition(kind), 0);
    EXPECT_EQ(form.AdviceText(), QStr(RStr::MemInfoNormal));
}

TEST_F(SmallDialogTest, WarningAppearsOnlyBelowFiftyMebibytesOfPageFile) {
    EXPECT_FALSE(IsPageFileLow(status(0, LowPageFileLimit)));
    EXPECT_TRUE(IsPageFileLow(status(0, LowPageFileLimit - 1)));
    EXPECT_FALSE(IsPageFileLow(sys::MemoryStatus{}));  // unknown is no shortage

    TFormMemoryWarning box;
    EXPECT_FALSE(box.ShowIfLow(status(0, LowPageFileLimit)));
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(box.ShowIfLow(status(0, 0)));
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.isModal());
    EXPECT_TRUE(box.ShowIfLow(status(0, 0)));  // a second check keeps the one box open
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
}

// ---- Time setup ----

class TimeSetupTest : public SmallDialogTest {
protected:
    void SetUp() override {
        SmallDialogTest::SetUp();
        sys::setClock(&clock);
        form = std::make_unique<TFormTimeSetup>();
        form->SetClock = [this](TDateTime t) {
            set.push_back(t);
            return clockWorks;
        };
        form->Ask = [this](const QString& text, const QString&) {
            questions.push_back(text);
            return answer;
        };
        form->Report = [this](const QString& text) { reports.push_back(text); };
        form->show();
    }
    void TearDown() override {
        form.reset();
        sys::setClock(nullptr);
        SmallDialogTest::TearDown();
    }
    static TDateTime at(int day, int hour, int minute, int second) {
        return *encodeDateTime({2004, 3, day, hour, minute, second, 0});
    }

    sys::ManualClock clock{at(15, 23, 30, 0)};
    std::unique_ptr<TFormTimeSetup> form;
    std::vector<TDateTime> set;
    std::vector<QString> questions;
    std::vector<QString> reports;
    bool answer = false;
    bool clockWorks = true;
};

TEST_F(TimeSetupTest, OkWithoutTouchingAnythingLeavesTheClockAlone) {
    EXPECT_EQ(form->MessageText(), QStr(RStr::TimeSetupPrompt));
    clock.advance(std::chrono::seconds(5));
    form->Tick();
    EXPECT_EQ(form->EditorTime(), at(15, 23, 30, 5));  // the editor runs with the clock
    form->accept();
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TimeSetupTest, UpToAnHourEitherWayIsSetAtOnceAndMoreAsks) {
    struct Case {
        TDateTime t;
        bool asks;
    };
    const TDateTime now = clock.now();
    for (const Case& c : {Case{now + 1.0 / 24, false}, Case{now - 1.0 / 24, false},
                          Case{now + 1.0 / 24 + OneSecond, true},
                          Case{now - 1.0 / 24 - OneSecond, true}}) {
        set.clear();
        questions.clear();
        form->show();
        form->EditTime(c.t);
        EXPECT_TRUE(form->MessageText().startsWith(QStr(RStr::TimeSetupNewTime)));
        form->accept();
        EXPECT_EQ(questions.size(), c.asks ? 1u : 0u) << formatDateTime(c.t);
        EXPECT_EQ(set.size(), c.asks ? 0u : 1u) << formatDateTime(c.t);  // answered No
    }
    answer = true;
    set.clear();
    form->show();
    form->EditTime(now + 2.0 / 24);
    form->accept();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_DOUBLE_EQ(set[0], at(16, 1, 30, 0));
    EXPECT_TRUE(questions.back().contains(QStringLiteral("16 марта 2004 г. 01:30:00 ?")));
}

TEST_F(TimeSetupTest, AnotherDayAsksUnlessTheTimeMovesAnHourAtMostAcrossMidnight) {
    form->ChooseDate(QDate(2004, 3, 14));  // the time stays: a day back
    EXPECT_TRUE(form->Edited());
    EXPECT_EQ(form->MessageText(),
              QStr(RStr::TimeSetupNewTime) + QStringLiteral("14 марта 2004 г. 23:30:00"));
    form->accept();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(set.empty());

    form->show();
    form->EditTime(at(15, 0, 20, 0));
    form->ChooseDate(QDate(2004, 3, 16));  // 00:20 the next day: 50 minutes on
    form->accept();
    EXPECT_EQ(questions.size(), 1u);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_DOUBLE_EQ(set[0], at(16, 0, 20, 0));
}

// Moving between the editor's fields, a pause and Enter: the time shown was never changed, so
// the clock, which has run on meanwhile, is left alone.
TEST_F(TimeSetupTest, OnlyAChangedTimeCounts) {
    auto* editor = form->findChild<QTimeEdit*>("DateTimePicker1");
    editor->setFocus();
    for (int key : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Right}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
    }
    form->ChooseDate(QDate(2004, 3, 15));  // the day already shown
    EXPECT_FALSE(form->Edited());
    clock.advance(std::chrono::seconds(20));
    form->Tick();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);  // the editor has it first, then the dialog
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(set.empty());

    form->show();
    editor->setFocus();
    editor->setCurrentSection(QDateTimeEdit::HourSection);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(editor, &down);
    EXPECT_TRUE(form->Edited());
    form->accept();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_DOUBLE_EQ(set[0], at(15, 22, 30, 20));
}

// Minimised and restored, the dialog keeps the day chosen; closed and opened, it starts anew.
TEST_F(TimeSetupTest, RestoringTheMinimisedDialogKeepsTheChosenDate) {
    form->ChooseDate(QDate(2004, 3, 14));
    form->setWindowState(Qt::WindowMinimized);
    clock.advance(std::chrono::seconds(5));
    form->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(form->Edited());
    EXPECT_EQ(form->EditorTime(), at(14, 23, 30, 0));
    form->reject();
    form->show();
    EXPECT_FALSE(form->Edited());
    EXPECT_EQ(form->EditorTime(), at(15, 23, 30, 5));
}

TEST_F(TimeSetupTest, AClockThatCouldNotBeSetIsReported) {
    clockWorks = false;
    form->EditTime(clock.now() + 60 * OneSecond);
    form->accept();
    ASSERT_EQ(set.size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].startsWith(QStr(RStr::TimeSetupFailed)));
}

// ---- Login, logout and rights ----

class LoginTest : public SmallDialogTest {
protected:
    void SetUp() override {
        SmallDialogTest::SetUp();
        options = std::make_unique<TOptions>();
        options->UserNames.push_back("Иванов");
        options->Passwords.push_back(HashPassword("secret"));
        options->UserRights.push_back(RightListenRecords | RightViewJournal);
        form = std::make_unique<TFormLogin>();
        form->SetOptions(options.get());
        form->MessageBox = [this](const QString& text, const QString&) { told.push_back(text); };
        journal = std::make_unique<TDiskLog>();
        DiskJournal = journal.get();
        login.setEnabled(true);
        logout.setEnabled(false);
    }
    void TearDown() override {
        DiskJournal = nullptr;
        journal.reset();
        form.reset();
        SmallDialogTest::TearDown();
    }
    QComboBox* names() const { return form->findChild<QComboBox*>("ComboBoxName"); }
    QLineEdit* password() const { return form->findChild<QLineEdit*>("EditPass"); }
    std::string journalText() const { return sys::fromCp1251(readBytes(home_ / "disklog.txt")); }
    // Runs the login action, doing what the operator does in the open dialog.
    bool runLogin(std::function<void()> inDialog) {
        QTimer::singleShot(0, form.get(), std::move(inDialog));
        return UserLoginExecute(*form, *options, &login, &logout, [this] { ++applied; });
    }

    std::unique_ptr<TOptions> options;
    std::unique_ptr<TFormLogin> form;
    std::unique_ptr<TDiskLog> journal;
    std::vector<QString> told;
    QAction login, logout;
    int applied = 0;
};

TEST_F(LoginTest, WrongPasswordKeepsTheDialogOpenAndRightOneLogsIn) {
    form->show();
    ASSERT_EQ(names()->count(), 3);
    EXPECT_EQ(names()->currentIndex(), 1);
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);

    names()->setCurrentIndex(2);
    password()->setText("Secret");
    form->BitBtn1Click();
    EXPECT_EQ(told, std::vector<QString>{QStr(RStr::LoginWrongPassword)});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(options->CurrentUser, 1);
    EXPECT_TRUE(password()->text().isEmpty());  // a tried password is not kept

    password()->setText("secret");
    form->BitBtn1Click();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(options->CurrentUser, 2);
    EXPECT_TRUE(password()->text().isEmpty());
}

TEST_F(LoginTest, CancelledLoginWritesOnlyTheAttemptAndStaysLoggedOut) {
    EXPECT_FALSE(runLogin([this] {
        password()->setText("secret");
        form->reject();
    }));
    const std::string text = journalText();
    EXPECT_NE(text.find("Попытка входа в систему"), std::string::npos);
    EXPECT_EQ(text.find("вошел"), std::string::npos);
    EXPECT_EQ(options->CurrentUser, 1);
    EXPECT_TRUE(login.isEnabled());
    EXPECT_FALSE(logout.isEnabled());
    EXPECT_EQ(applied, 0);
}

TEST_F(LoginTest, LoginAndLogoutSwitchTheActionsAndWriteTheJournal) {
    EXPECT_TRUE(runLogin([this] {
        names()->setCurrentIndex(2);
        password()->setText("secret");
        form->findChild<QPushButton*>("BitBtn1")->click();
    }));
    EXPECT_NE(journalText().find("Пользователь Иванов вошел в систему"), std::string::npos);
    EXPECT_FALSE(login.isEnabled());
    EXPECT_TRUE(logout.isEnabled());
    EXPECT_EQ(applied, 1);

    UserLogoutExecute(*options, &login, &logout, [this] {
        EXPECT_EQ(options->CurrentUser, 1);  // rights are those of the user after logout
        ++applied;
    });
    EXPECT_NE(journalText().find("Пользователь Иванов вышел из системы"), std::string::npos);
    EXPECT_TRUE(login.isEnabled());
    EXPECT_FALSE(logout.isEnabled());
    EXPECT_EQ(applied, 2);

    DiskJournal = nullptr;  // no journal: the actions still work
    UserLogoutExecute(*options, &login, &logout, {});
    EXPECT_TRUE(login.isEnabled());
}

class RightsTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        pages.addTab(&mainPage, "main");
        pages.addTab(&copyPage, "copy");
        directControl.setChecked(true);
        targets.Setup = {&setup};
        targets.DirectControl = &directControl;
        targets.ListenChannelsWidgets = {&group};
        targets.ListenChannelsActions = {&directAction};
        targets.EndDirectControl = [this] { steps.push_back("end direct"); };
        targets.StopPlayback = [this] {
            steps.push_back(play.isEnabled() ? "stop while enabled" : "stop");
        };
        targets.Playback = {&play};
        targets.Pages = &pages;
        targets.CopyQueuePage = &copyPage;
        targets.ComplexFilter = {&filter};
        targets.ResetComplexFilter = [this] {
            steps.push_back(filter.isVisibleTo(&window) ? "reset shown" : "reset");
        };
        targets.DisableListUpdate = [this](bool off) {
            steps.push_back(off ? "hold" : "release");
        };
    }
    void TearDown() override {
        // The pages are members here: the tab widget must not delete them.
        mainPage.setParent(nullptr);
        copyPage.setParent(nullptr);
        LoginTest::TearDown();
    }

    QWidget window, mainPage, copyPage;
    QWidget group{&window}, filter{&window};
    QCheckBox directControl{&window};
    QTabWidget pages;
    QAction setup, directAction, play;
    TRightsTargets targets;
    std::vector<std::string> steps;
};

TEST_F(RightsTest, RightsShowAndEnableTheirControlsAndTheirLossResetsThem) {
    options->UserRights[1] = -1;  // the user without password may do everything
    ApplyUserRights(*options, targets);
    EXPECT_TRUE(setup.isEnabled());
    EXPECT_TRUE(directControl.isVisibleTo(&window));
    EXPECT_TRUE(directControl.isChecked());
    EXPECT_TRUE(directAction.isEnabled());
    EXPECT_TRUE(play.isEnabled());
    EXPECT_TRUE(pages.isTabVisible(1));
    EXPECT_TRUE(filter.isVisibleTo(&window));
    EXPECT_EQ(steps, (std::vector<std::string>{"hold", "release"}));

    steps.clear();
    options->UserRights[1] = 0;
    ApplyUserRights(*options, targets);
    EXPECT_FALSE(setup.isEnabled());
    EXPECT_FALSE(directControl.isVisibleTo(&window));
    EXPECT_FALSE(directControl.isChecked());
    EXPECT_FALSE(group.isVisibleTo(&window));
    EXPECT_FALSE(directAction.isEnabled());
    EXPECT_FALSE(play.isEnabled());
    EXPECT_FALSE(pages.isTabVisible(1));
    EXPECT_TRUE(pages.isTabVisible(0));
    EXPECT_FALSE(filter.isVisibleTo(&window));
    // Playback stops before its controls go; the filter is reset hidden, in one rescan.
    EXPECT_EQ(steps, (std::vector<std::string>{"end direct", "stop while enabled", "hold",
                                               "reset", "release"}));
}

TEST_F(RightsTest, AnActionChecksItsRightWhenItRuns) {
    std::vector<QString> boxes;
    auto saved = MissingRightBox;
    MissingRightBox = [&](QWidget*, const QString& text, const QString& caption) {
        boxes.push_back(caption + "|" + text);
    };
    options->CurrentUser = 2;  // listen to records and view the journal
    EXPECT_TRUE(RequireRight(options.get(), RightViewJournal));
    EXPECT_TRUE(RequireRight(options.get(), RightListenRecords));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(RequireRight(options.get(), RightSetup));
    options->CurrentUser = 1;
    EXPECT_FALSE(RequireRight(options.get(), RightViewJournal));
    EXPECT_FALSE(RequireRight(nullptr, RightExit));  // no settings, no rights
    EXPECT_EQ(boxes, (std::vector<QString>{
                         Text(10373) + "|" + QStr(RStr::RightMissing),
                         Text(10373) + "|" + QStr(RStr::JournalViewDenied),
                         Text(10373) + "|" + QStr(RStr::RightMissing)}));
    MissingRightBox = saved;
}

}  // namespace
}  // namespace kv
