// The seven rights against the real main window on a simulated board: users holding one
// right each, and one holding none, try every guarded action through its menu or tool bar
// action, its shortcut or its pop-up menu, and again with its control enabled behind the
// rights' back (as the spoken disk alarm re-enables the playback buttons). Each may do what
// its right allows and nothing else. A logout, the automatic one included, closes the
// dialogs and leaves the page that needed the lost right.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/channelsgrid.h"
#include "controls/filefindlistview.h"
#include "engine/boards.h"
#include "engine/mainthread.h"
#include "engine/options.h"
#include "engine/threadcopy.h"
#include "engine/threadplayback.h"
#include "recorder/alertwindow.h"
#include "recorder/archivepage.h"
#include "recorder/login.h"
#include "recorder/mainwindow.h"
#include "recorder/options.h"
#include "recorder/playbackbar.h"
#include "recorder/quicksetup.h"
#include "recorder/recorderstrings.h"
#include "recorder/texts.h"
#include "recorder/userrights.h"
#include "pump_events.h"
#include "main_window.h"
#include "support/fixture.h"
#include "foundation/record.h"

// The window's pictures live in a static library: their resources are registered by hand.
namespace kv {
namespace {

constexpr const char* Password = "пароль1";

class MainWindowRights : public test::MainWindowTest {
public:
    using MainWindowTest::window_;  // for the table of actions below

    void SetUp() override {
        MainWindowTest::SetUp();
        options_->Passwords[0] = HashPassword(Password);
        // One user per right, named after its bit, and one without any.
        for (int bit = -1; bit < 7; ++bit) {
            options_->UserNames.push_back(bit < 0 ? "никто" : "право" + std::to_string(bit));
            options_->Passwords.push_back(HashPassword(Password));
            options_->UserRights.push_back(bit < 0 ? 0 : 1 << bit);
        }
        record_ = WriteRecord();
        ASSERT_NO_FATAL_FAILURE(showWindow([](TFormKZ310Recorder& window) {
            InstallOptionsDialog(window, *new TFormOptions(&window));  // the window owns it
        }));
        ASSERT_NE(PlaybackThread, nullptr);
        grid_ = window_->findChild<TChannelsGrid*>("ChannelsGrid1");
        grid_->setCurrentCell(0, 0);
        refused_.clear();
        MissingRightBox = [this](QWidget*, const QString& text, const QString&) { refused_.push_back(text); };
        LogoutTo(1);
    }
    void TearDown() override {
        MissingRightBox = {};
        MainWindowTest::TearDown();
    }

    // Two seconds of sound in a record file of its own.
    std::string WriteRecord() {
        TFileInfo info;
        info.MachineID = 1;
        info.Compression = 5;
        std::uint8_t header[HeaderSize];
        EXPECT_TRUE(BuildHeader(info, header));
        const auto path = driveC_ / "record.kz";
        writeBytes(path, std::string(reinterpret_cast<const char*>(header), HeaderSize) + std::string(16000, '\x55'));
        return path.string();
    }

    // Runs what; every modal window that opens meanwhile is noted by its name and title,
    // and rejected.
    std::vector<QString> WithModals(const std::function<void()>& what) {
        std::vector<QString> seen;
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* w = QApplication::activeModalWidget()) {
                seen.push_back(w->objectName().isEmpty() ? w->windowTitle() : w->objectName());
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                else w->close();
            }
        });
        closer.start();
        what();
        closer.stop();
        return seen;
    }

    void LoginAs(int user) {
        auto* name = FormLogin->findChild<QComboBox*>("ComboBoxName");
        auto* pass = FormLogin->findChild<QLineEdit*>("EditPass");
        QTimer::singleShot(0, FormLogin, [=] {
            name->setCurrentIndex(user);
            pass->setText(Password);
            FormLogin->BitBtn1Click();
        });
        window_->ActionUserLogin->trigger();
        ASSERT_EQ(options_->CurrentUser.load(), user);
    }
    void LogoutTo(int) {
        if (options_->IsLoggedIn()) window_->ActionUserLogout->trigger();
        ASSERT_EQ(options_->CurrentUser.load(), 1);
    }

    QAction* GridAction(const char* name) {
        for (auto* a : grid_->actions())
            if (a->objectName() == name) return a;
        return nullptr;
    }
    QAction* MenuAction(const char* name) { return window_->menuBar()->findChild<QAction*>(name); }
    template <class T>
    T* Find(const char* name) {
        auto* w = window_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Key(int key, Qt::KeyboardModifiers modifiers) {
        QApplication::setActiveWindow(window_.get());  // a window shortcut needs it
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(window_.get(), &press);
    }
    bool Playing() { return PlaybackThread && !PlaybackThread->IsEmpty(); }
    void StopPlaying() {
        window_->PlaybackBar->ActionStopExecute();
        ASSERT_TRUE(test::pumpEventsUntil([this] { return !Playing(); }));
    }
    // Whether start plays the record that waits in the list, as a selection leaves it there.
    bool PlaysAfter(const std::function<void()>& start) {
        EXPECT_TRUE(PlaybackThread->SetPendingFile(record_, PendingRecordList, 0));
        start();
        const bool on = Playing();
        StopPlaying();
        return on;
    }

    TChannelsGrid* grid_ = nullptr;
    std::string record_;
    std::vector<QString> refused_;
};

TEST_F(MainWindowRights, EachRightAllowsItsOwnActionsAndNoOther) {
    using Try = std::function<bool(MainWindowRights&)>;
    struct Guarded {
        const char* what;
        Right right;
        Try attempt;
    };
    const std::vector<Guarded> table = {
        {"quick setup from the grid's pop-up menu", RightSetup,
         [](MainWindowRights& t) {
             auto* item = t.GridAction("MenuFastChannelSetup");
             const auto seen = t.WithModals([&] { item->trigger(); });
             return seen == std::vector<QString>{"FormFastSetup"};
         }},
        {"quick setup with its item enabled regardless", RightSetup,
         [](MainWindowRights& t) {
             auto* item = t.GridAction("MenuFastChannelSetup");
             item->setEnabled(true);
             const auto seen = t.WithModals([&] { item->trigger(); });
             return seen == std::vector<QString>{"FormFastSetup"};
         }},
        {"the settings dialog from the tool bar, enabled regardless", RightSetup,
         [](MainWindowRights& t) {
             t.window_->EditOptions->setEnabled(true);
             return t.WithModals([&] { t.window_->EditOptions->trigger(); }).size() == 1;
         }},
        {"direct control from the playback menu", RightListenChannels,
         [](MainWindowRights& t) {
             t.window_->ActionDirectControl->setEnabled(true);
             t.window_->ActionDirectControl->trigger();
             const bool on = DirectControlChannel == 0;
             if (on) t.window_->ActionDirectControl->trigger();
             return on;
         }},
        {"direct control from its check box", RightListenChannels,
         [](MainWindowRights& t) {
             auto* box = t.Find<QCheckBox>("CheckBoxDirectControl");
             box->click();
             const bool on = DirectControlChannel == 0;
             while (box->checkState() != Qt::Unchecked) box->click();
             return on;
         }},
        {"play from the tool bar", RightListenRecords,
         [](MainWindowRights& t) { return t.PlaysAfter([&] { t.window_->ActionPlay->trigger(); }); }},
        {"play from the record list's pop-up menu, enabled regardless", RightListenRecords,
         [](MainWindowRights& t) {
             QAction* play = nullptr;
             for (auto* a : t.window_->ArchivePage->FileFindListView()->PopupMenu()->actions())
                 if (a == t.window_->ActionPlay) play = a;
             EXPECT_NE(play, nullptr);
             play->setEnabled(true);
             return t.PlaysAfter([&] { play->trigger(); });
         }},
        {"auto-play of a new selection", RightListenRecords,
         [](MainWindowRights& t) {
             t.window_->ActionAutoPlay->setChecked(true);
             const bool on = t.PlaysAfter([&] { emit t.window_->ArchivePage->FileFindListView()->SelectionChanged(); });
             t.window_->ActionAutoPlay->setChecked(false);
             return on;
         }},
        {"releasing the position slider", RightListenRecords,
         [](MainWindowRights& t) {
             auto* slider = t.Find<QSlider>("PlayProgressSlider");
             slider->setEnabled(true);
             return t.PlaysAfter([&] { emit slider->sliderReleased(); });
         }},
        {"the copy-queue page's tab", RightControlCopyQueue,
         [](MainWindowRights& t) {
             auto* pages = t.Find<QTabWidget>("PageControl");
             return pages->isTabVisible(pages->indexOf(t.window_->findChild<QWidget*>("TabSheetCopyQueue")));
         }},
        {"clearing the held copies, button enabled regardless", RightControlCopyQueue,
         [](MainWindowRights& t) {
             auto* clear = t.Find<QAbstractButton>("BtnCopyClear");
             clear->setEnabled(true);
             return !t.WithModals([&] { clear->click(); }).empty();  // the question comes
         }},
        {"a time of day from the archive's time menu", RightComplexFilter,
         [](MainWindowRights& t) {
             auto* from = t.Find<QToolButton>("ButtonTimeFrom");
             auto* box = t.Find<QCheckBox>("CheckBoxDateFrom");
             box->setChecked(false);
             from->menu()->actions().front()->menu()->actions().front()->trigger();  // 00:00
             const bool ticked = box->isChecked();
             box->setChecked(false);
             return ticked && !t.Find<QWidget>("GroupBoxTime")->isHidden();
         }},
        {"leaving the program by its shortcut Alt+X", RightExit,
         [](MainWindowRights& t) {
             const auto seen = t.WithModals([&] { t.Key(Qt::Key_X, Qt::AltModifier); });
             EXPECT_EQ(seen.size(), 1u);
             // The question whether to close, or the box saying the right is missing.
             return !seen.empty() && seen.front() == Text(10370);
         }},
        {"the disk journal from the view menu", RightViewJournal,
         [](MainWindowRights& t) {
             const auto seen = t.WithModals([&] { t.MenuAction("ShowDiskLog")->trigger(); });
             return seen.size() == 1 && seen.front() != Text(10373);
         }},
    };

    for (int user = 2; user < 10; ++user) {
        const std::uint32_t held = static_cast<std::uint32_t>(options_->UserRights[static_cast<std::size_t>(user)]);
        LoginAs(user);
        SCOPED_TRACE(options_->GetUserName());
        // The controls follow the rights.
        EXPECT_EQ(GridAction("MenuFastChannelSetup")->isEnabled(), (held & RightSetup) != 0);
        EXPECT_EQ(window_->EditOptions->isEnabled(), (held & RightSetup) != 0);
        EXPECT_EQ(window_->ActionDirectControl->isEnabled(), (held & RightListenChannels) != 0);
        EXPECT_EQ(window_->ActionPlay->isEnabled(), (held & RightListenRecords) != 0);
        EXPECT_EQ(window_->ActionAutoPlay->isEnabled(), (held & RightListenRecords) != 0);
        for (const auto& row : table) {
            SCOPED_TRACE(row.what);
            refused_.clear();
            const bool allowed = (held & row.right) != 0;
            EXPECT_EQ(row.attempt(*this), allowed);
        }
        LogoutTo(1);
    }
}

TEST_F(MainWindowRights, ALogoutClosesWhatNeededTheRightAndLeavesItsPage) {
    LoginAs(0);  // the administrator: every right
    auto* pages = Find<QTabWidget>("PageControl");
    auto* queuePage = window_->findChild<QWidget*>("TabSheetCopyQueue");
    pages->setCurrentWidget(queuePage);

    // The quick setup is open with a changed gain when the operator logs out from the
    // keyboard's reach (here: the action, as the automatic logout runs it).
    int result = -1;
    QTimer::singleShot(0, [&] {
        FormFastSetup->findChild<QSpinBox*>("SpinEditGain")->setValue(10);
        window_->ActionUserLogout->trigger();
    });
    GridAction("MenuFastChannelSetup")->trigger();
    result = FormFastSetup->result();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(FormFastSetup->isVisible());
    EXPECT_EQ(options_->Board[0].Channel[0].RecordGain, 127) << "nothing of the dialog is kept";
    EXPECT_NE(pages->currentWidget(), queuePage);
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(queuePage)));

    // A question open over the dialog goes first, and the dialog after it.
    LoginAs(0);
    QTimer net;  // a safety net only: the logout closes both at once
    net.setSingleShot(true);
    net.setInterval(20000);
    QObject::connect(&net, &QTimer::timeout, [] {
        while (auto* w = QApplication::activeModalWidget()) w->close();
    });
    net.start();
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { window_->ActionUserLogout->trigger(); });
        QMessageBox::question(FormFastSetup, "?", "?");
    });
    GridAction("MenuFastChannelSetup")->trigger();
    EXPECT_TRUE(net.isActive()) << "the logout left a window open";
    net.stop();
    EXPECT_FALSE(FormFastSetup->isVisible());

    // The automatic logout: a second without the operator ends the session of a user who
    // was active before, and closes the journal dialog he had opened.
    options_->LogoffMinutes = 1;  // held in seconds
    LoginAs(0);
    bool journalClosedByLogout = false;
    QTimer::singleShot(0, [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &key);  // activity: the countdown begins
    });
    QTimer guard;
    guard.setSingleShot(true);
    guard.setInterval(20000);  // a safety net only: the logout comes after about two ticks
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* w = QApplication::activeModalWidget()) w->close();
    });
    guard.start();
    MenuAction("ShowDiskLog")->trigger();
    journalClosedByLogout = guard.isActive();
    guard.stop();
    EXPECT_TRUE(journalClosedByLogout);
    EXPECT_FALSE(options_->IsLoggedIn());
    EXPECT_TRUE(window_->ActionUserLogin->isEnabled());
}

}  // namespace
}  // namespace kv
