// The settings dialog through its controls: what OK stores, what Cancel leaves, the boards it
// copes with, the users page and the automatic logon.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/options.h"
#include "foundation/record.h"
#include "platform/autologon.h"
#include "platform/autostart.h"
#include "platform/registry.h"
#include "recorder/edituser.h"
#include "recorder/options.h"
#include "recorder/optionsstrings.h"
#include "recorder/recorderstrings.h"
#include "recorder/texts.h"
#include "recorder/userrights.h"
#include "support/fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// System actions are simulated: the autostart entry stays in the station folder, and the logon
// files are under a scratch root of the test's own.
constexpr const char* TwoRemovable = R"(
[drives.c]
path = "drives/c"
[drives.d]
path = "drives/d"
[drives.e]
type = "removable"
path = "drives/e"
[drives.f]
type = "removable"
path = "drives/f"
[simulation]
system = true
)";

class OptionsDialogTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        installMainWindowStrings();
        for (const char* d : {"d", "e", "f"}) fs::create_directories(home_ / "drives" / d);
        writeMachine(TwoRemovable);
        root_ = home_ / "system-root";
        fs::create_directories(root_ / "etc/lightdm");
    }

    // A dialog made after the machine is described: it lists the drives once.
    std::unique_ptr<TFormOptions> Dialog(TRunningBoards boards = {}) {
        auto d = std::make_unique<TFormOptions>();
        d->RunningBoards = [boards] { return boards; };
        d->SystemRoot = root_;
        d->ProgramPath = "/opt/kv 7000/Recorder";
        d->StopBox = [this](const QString& text, const QString&) { stops_.push_back(text); };
        d->EditUserDialog().MessageBox = d->StopBox;
        d->QuestionBox = [](const QString&, const QString&) { return true; };
        d->RunAutoenter = [this](const std::vector<std::string>& args, const std::string& input) {
            helperRuns_.push_back(args);
            helperInput_ = input;
            return helperResult_;
        };
        return d;
    }

    std::string Registry() { return readBytes(home_ / "registry.toml"); }

    fs::path root_;
    std::vector<QString> stops_;
    std::vector<std::vector<std::string>> helperRuns_;
    std::string helperInput_;
    int helperResult_ = sys::logon::Done;
};

// The dialog's controls by their names.
struct Controls {
    QWidget* dialog;
    template <class T>
    T* get(const char* name) const {
        auto* w = dialog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
#define KV_CONTROL(type, name) \
    type* name = get<type>(#name)
    KV_CONTROL(QLineEdit, EditMachineName);
    KV_CONTROL(QSpinBox, SpinEditMachineID);
    KV_CONTROL(QSpinBox, SpinEditNumBoardsInstalled);
    KV_CONTROL(QSpinBox, SpinEditAutoLogoff);
    KV_CONTROL(QSpinBox, SpinEditPacketSize);
    KV_CONTROL(QComboBox, ComboBoxABOCT);
    KV_CONTROL(QCheckBox, CheckBoxTimeAutoCorr);
    KV_CONTROL(QComboBox, ComboCOMPort);
    KV_CONTROL(QCheckBox, CheckBoxWatchHang);
    KV_CONTROL(QCheckBox, CheckBoxFloppyAlert);
    KV_CONTROL(QCheckBox, CheckBoxFloppyBeep);
    KV_CONTROL(QCheckBox, CheckBoxFilesAutoRefresh);
    KV_CONTROL(QListWidget, ListBoxDevices);
    KV_CONTROL(QListWidget, ListBoxHDD);
    KV_CONTROL(QSpinBox, SpinEditHDDReserve);
    KV_CONTROL(QSpinBox, SpinEditFolderLimit);
    KV_CONTROL(QComboBox, ComboBoxFloppy);
    KV_CONTROL(QComboBox, ComboBoxMirror);
    KV_CONTROL(QRadioButton, RadioLazyWrite0);
    KV_CONTROL(QRadioButton, RadioMirrorMode1);
    KV_CONTROL(QCheckBox, CheckBoxLock1);
    KV_CONTROL(QCheckBox, CheckBoxEject2);
    KV_CONTROL(QSpinBox, SpinEditDiskOverlapMin);
    KV_CONTROL(QSpinBox, SpinEditDiskOverlapItems);
    KV_CONTROL(QSpinBox, SpinEditFlushDelay);
    KV_CONTROL(QTabWidget, PageControlDevices);
    KV_CONTROL(QTabBar, TabControlBoards);
    KV_CONTROL(QTabBar, TabControlChannels);
    KV_CONTROL(QListWidget, ListBoxKZ310Channels);
    KV_CONTROL(QComboBox, ComboBoxCompMethod);
    KV_CONTROL(QSpinBox, SpinEditPreRecord);
    KV_CONTROL(QCheckBox, CheckBoxLevelStart);
    KV_CONTROL(QComboBox, ComboBoxStartLevel);
    KV_CONTROL(QSpinBox, SpinEditStartLen);
    KV_CONTROL(QSpinBox, SpinEditStopLen);
    KV_CONTROL(QCheckBox, CheckBoxAGC);
    KV_CONTROL(QSpinBox, SpinEditGain);
    KV_CONTROL(QSpinBox, SpinEditDaysToStore);
    KV_CONTROL(QSpinBox, SpinEditSplitMin);
    KV_CONTROL(QSpinBox, SpinEditOverlapSec);
    KV_CONTROL(QSpinBox, SpinEditTimeOut);
    KV_CONTROL(QComboBox, ComboBoxChanType);
    KV_CONTROL(QComboBox, ComboBoxCOMSpeed);
    KV_CONTROL(QLineEdit, EditChannelName);
    KV_CONTROL(QPlainTextEdit, MemoAutoNote);
    KV_CONTROL(QPushButton, ButtonForAll);
    KV_CONTROL(QListWidget, ListBoxUsers);
    KV_CONTROL(QListWidget, ListBoxUserRights);
    KV_CONTROL(QCheckBox, CheckBoxAutoLogon);
    KV_CONTROL(QLineEdit, EditBootName);
    KV_CONTROL(QLineEdit, EditBootPass);
    KV_CONTROL(QCheckBox, CheckBoxAutoStart);
    KV_CONTROL(QTabWidget, PageControl1);
#undef KV_CONTROL
};

// ---- Saving and cancelling ----

TEST_F(OptionsDialogTest, EverySettingSurvivesOkAndAReload) {
    struct Case {
        const char* what;
        std::function<void(const Controls&)> edit;
        std::function<bool(const TOptions&)> stored;
    };
    const std::vector<Case> cases = {
        {"machine name", [](auto& f) { f.EditMachineName->setText("Пост 7"); },
         [](auto& o) { return o.MachineName == "Пост 7"; }},
        {"machine number", [](auto& f) { f.SpinEditMachineID->setValue(42); },
         [](auto& o) { return o.MachineID == 42; }},
        {"boards", [](auto& f) { f.SpinEditNumBoardsInstalled->setValue(3); },
         [](auto& o) { return o.NumberOfBoards == 3; }},
        {"logoff", [](auto& f) { f.SpinEditAutoLogoff->setValue(25); },
         [](auto& o) { return o.LogoffMinutes == 25 * 60; }},
        {"packet", [](auto& f) { f.SpinEditPacketSize->setValue(4); },
         [](auto& o) { return o.PacketSize == 4 * 1024; }},
        {"fatal reaction", [](auto& f) { f.ComboBoxABOCT->setCurrentIndex(2); emit f.ComboBoxABOCT->activated(2); },
         [](auto& o) { return o.ABOCTAction == 2; }},
        {"clock", [](auto& f) { f.CheckBoxTimeAutoCorr->setChecked(true); emit f.ComboCOMPort->activated(2); },
         [](auto& o) { return o.TimeAutoCorrection && o.TimeDeviceCOMPort == 3; }},
        {"switches", [](auto& f) {
             f.CheckBoxWatchHang->setChecked(true);
             f.CheckBoxFloppyAlert->setChecked(true);
             f.CheckBoxFloppyBeep->setChecked(false);
             f.CheckBoxFilesAutoRefresh->setChecked(true);
         },
         [](auto& o) { return o.WatchForHang && o.FloppyAlert && !o.FloppyBeep && o.FilesRefresh; }},
        {"hard disk reserve", [](auto& f) { f.ListBoxHDD->setCurrentRow(1); f.ListBoxHDD->item(1)->setCheckState(Qt::Checked); f.SpinEditHDDReserve->setValue(300); },
         [](auto& o) { return o.Device[0].Drives == "cd" && o.Device[0].Limit[3] == 300; }},
        {"folder limit and overlap", [](auto& f) {
             f.SpinEditFolderLimit->setValue(700);
             f.SpinEditDiskOverlapMin->setValue(3);
             f.SpinEditDiskOverlapItems->setValue(7);
             f.SpinEditFlushDelay->setValue(20);
         },
         [](auto& o) { return o.FilesInFolderLimit == 700 && o.OverlapMinutes == 3 && o.OverlapItems == 7 && o.FlushCacheDelay == 20; }},
        {"removable drives", [](auto& f) {
             f.ListBoxDevices->item(2)->setCheckState(Qt::Checked);
             f.RadioLazyWrite0->setChecked(true);
             f.RadioMirrorMode1->setChecked(true);
             f.CheckBoxLock1->setChecked(false);
             f.CheckBoxEject2->setChecked(false);
         },
         [](auto& o) {
             return o.Device[1].CanUse && o.Device[1].Drives == "e" && o.Device[2].Drives == "f" &&
                    o.NoLazyWrite && o.SequentalMode && !o.Device[1].Lock && !o.Device[2].Eject;
         }},
        {"board", [](auto& f) { f.SpinEditPreRecord->setValue(4); emit f.ComboBoxCompMethod->activated(2); },
         [](auto& o) { return o.Board[0].PrerecordSec == 4 && o.Board[0].CompressionMethod == 6; }},
        {"channel", [](auto& f) {
             f.TabControlChannels->setCurrentIndex(2);
             f.CheckBoxLevelStart->setChecked(true);
             f.ComboBoxStartLevel->setCurrentIndex(1);
             emit f.ComboBoxStartLevel->activated(1);
             f.SpinEditStartLen->setValue(217);
             f.SpinEditStopLen->setValue(63);
             f.CheckBoxAGC->setChecked(false);
             f.SpinEditGain->setValue(10);
             f.SpinEditDaysToStore->setValue(60);
             f.SpinEditSplitMin->setValue(60);
             f.SpinEditOverlapSec->setValue(0);
             f.SpinEditTimeOut->setValue(1440);
             f.EditChannelName->setText("Диспетчер");
             f.MemoAutoNote->setPlainText("смена А");
         },
         [](auto& o) {
             const auto& ch = o.Board[0].Channel[2];
             return ch.StartByLevel && ch.StartLevel == 1 && ch.StartLen == 31 && ch.StopLen == 63 &&
                    !ch.AGC && ch.RecordGain == 0 && ch.DaysToStore == 60 && ch.SplitMinutes == 60 &&
                    ch.OverlapSeconds == 0 && ch.TimeoutSeconds == 86400 && ch.Name == "Диспетчер" &&
                    ch.AutoNote == "смена А";
         }},
        {"telemetry", [](auto& f) { emit f.ComboBoxChanType->activated(1); emit f.ComboBoxCOMSpeed->activated(4); },
         [](auto& o) { return o.Board[0].Channel[0].Type == 1 && o.Board[0].Channel[0].COMSpeed == 4; }},
    };
    for (const auto& c : cases) {
        fs::remove(home_ / "registry.toml");
        auto dialog = Dialog();
        dialog->show();
        c.edit(Controls{dialog.get()});
        dialog->BitBtn1Click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.what;
        EXPECT_TRUE(c.stored(TOptions())) << c.what;
    }
}

TEST_F(OptionsDialogTest, CancelAndAnUntouchedOkChangeNothing) {
    {
        auto dialog = Dialog();
        dialog->show();
        dialog->BitBtn1Click();
    }
    const std::string saved = Registry();
    TOptions before;

    auto dialog = Dialog();
    dialog->show();
    Controls{dialog.get()}.EditMachineName->setText("другое");
    Controls{dialog.get()}.SpinEditGain->setValue(0);
    Controls{dialog.get()}.ListBoxDevices->item(1)->setCheckState(Qt::Checked);
    Controls{dialog.get()}.ListBoxDevices->item(2)->setCheckState(Qt::Checked);
    dialog->reject();
    EXPECT_EQ(Registry(), saved);
    EXPECT_EQ(dialog->EditedOptions, nullptr);  // the copy goes with the close

    dialog->show();
    EXPECT_EQ(Controls{dialog.get()}.EditMachineName->text().toStdString(), before.MachineName);
    dialog->BitBtn1Click();
    TOptions after;
    EXPECT_EQ(after.MachineName, before.MachineName);
    EXPECT_EQ(after.Board[0].Channel[0].RecordGain, before.Board[0].Channel[0].RecordGain);
    // The ticks left from the cancelled showing switch no drive on.
    EXPECT_EQ(after.Device[1].CanUse, before.Device[1].CanUse);
    EXPECT_EQ(after.Device[2].CanUse, before.Device[2].CanUse);
    EXPECT_TRUE(helperRuns_.empty());  // the logon was not touched
}

// Minimised and restored, the dialog is the same opening: nothing the operator typed is lost.
TEST_F(OptionsDialogTest, RestoringTheMinimisedDialogKeepsTheUnsavedEdits) {
    auto dialog = Dialog();
    dialog->show();
    const Controls f{dialog.get()};
    const auto before = f.EditMachineName->text();
    f.EditMachineName->setText("не сохранено");
    f.SpinEditGain->setValue(0);
    dialog->setWindowState(Qt::WindowMinimized);
    dialog->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(f.EditMachineName->text(), "не сохранено");
    EXPECT_EQ(f.SpinEditGain->value(), 0);
    dialog->BitBtn1Click();
    EXPECT_EQ(TOptions().MachineName, "не сохранено");
    // The next opening reads the settings again.
    TOptions stored;
    stored.MachineName = "снова";
    stored.Save();
    dialog->show();
    EXPECT_EQ(f.EditMachineName->text(), "снова");
}

// A logout while OK waits for Autoenter closes the dialog: that OK reports nothing to the
// logged-out user, does no more and offers no restart.
TEST_F(OptionsDialogTest, ALogoutWhileOkWaitsForAutoenterCancelsTheOk) {
    TOptions live;
    live.CurrentUser = 0;
    auto dialog = Dialog();
    SetRequiredRight(dialog.get(), RightSetup);
    int waited = 0;
    std::size_t toldBefore = 0;
    dialog->RunAutoenter = [&](const std::vector<std::string>&, const std::string&) {
        ++waited;
        toldBefore = stops_.size();
        live.CurrentUser = 1;  // the automatic logout comes while the helper works
        CloseWindowsWithoutRight(live);
        return int(sys::logon::NotAuthorized);
    };
    QTimer::singleShot(0, dialog.get(), [&] {
        const Controls f{dialog.get()};
        f.CheckBoxAutoLogon->setChecked(true);
        f.EditBootName->setText("kvop");
        f.EditBootPass->setText("pw");
        f.CheckBoxAutoStart->setChecked(true);
        dialog->findChild<QPushButton*>("BitBtn1")->click();
    });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(stops_.size(), toldBefore) << stops_.back().toStdString();
    EXPECT_FALSE(sys::readAutostart()) << "the rest of the logon step was not done";
}

TEST_F(OptionsDialogTest, ShownValuesCarryTheirQuantisation) {
    writeBytes(home_ / "registry.toml", R"(
[Software.Harkwell."Recorder 1".Board0.Channel0]
RecordGain = 60
TimeoutSeconds = 90
[Software.Harkwell."Recorder 1".Board0.Channel1]
RecordGain = 127
TimeoutSeconds = 90
)");
    auto dialog = Dialog();
    dialog->show();
    const Controls f{dialog.get()};
    EXPECT_EQ(f.SpinEditGain->value(), -2);
    f.TabControlChannels->setCurrentIndex(1);
    EXPECT_EQ(f.SpinEditGain->value(), -8);   // between 145 and 115
    EXPECT_EQ(f.SpinEditTimeOut->value(), 1);
    f.SpinEditStartLen->setValue(70);
    dialog->BitBtn1Click();
    TOptions o;
    EXPECT_EQ(o.Board[0].Channel[1].RecordGain, 145);  // the code of the step shown
    EXPECT_EQ(o.Board[0].Channel[1].StartLen, 10);
    // The second channel showed the minute the first had shown already: nothing changed it.
    EXPECT_EQ(o.Board[0].Channel[1].TimeoutSeconds, 90);
    EXPECT_EQ(o.Board[0].Channel[0].TimeoutSeconds, 60);
}

// ---- Boards ----

TEST_F(OptionsDialogTest, BoardsWithoutALiveModelGetTheFormatsOfRealBoardsAndKeepTheirOwn) {
    writeBytes(home_ / "registry.toml", R"(
[Software.Harkwell."Recorder 1"]
NumberOfBoards = 2
[Software.Harkwell."Recorder 1".Board1]
CompressionMethod = 2
)");
    TRunningBoards dummies;
    dummies.Exists = true;  // every slot a dummy board
    TRunningBoards oneReal = dummies;
    oneReal.Model[0] = 1;
    struct Case {
        const char* what;
        TRunningBoards boards;
    } cases[] = {{"no board set", {}}, {"dummy boards", dummies}, {"more boards than running", oneReal}};
    for (const auto& c : cases) {
        auto dialog = Dialog(c.boards);
        dialog->show();
        const Controls f{dialog.get()};
        f.SpinEditNumBoardsInstalled->setValue(4);
        ASSERT_EQ(f.TabControlBoards->count(), 4) << c.what;
        EXPECT_EQ(f.ListBoxKZ310Channels->count(), 16) << c.what;
        for (int board : {1, 3}) {
            f.TabControlBoards->setCurrentIndex(board);
            QStringList offered;
            for (int i = 0; i < f.ComboBoxCompMethod->count(); ++i) offered << f.ComboBoxCompMethod->itemText(i);
            EXPECT_EQ(offered, (QStringList{CompressionTable[4].Name, CompressionTable[5].Name, CompressionTable[6].Name}))
                << c.what;
        }
        f.TabControlBoards->setCurrentIndex(1);
        EXPECT_EQ(f.ComboBoxCompMethod->currentIndex(), -1) << c.what;  // 2 is not offered
        dialog->BitBtn1Click();
        TOptions o;
        EXPECT_EQ(o.NumberOfBoards, 4) << c.what;
        EXPECT_EQ(o.Board[1].CompressionMethod, 2) << c.what;  // not changed by the operator
        EXPECT_EQ(o.Board[0].CompressionMethod, 5) << c.what;
    }
}

TEST_F(OptionsDialogTest, ApplyToAllCopiesTheChannelThenTheBoard) {
    auto dialog = Dialog();
    dialog->show();
    const Controls f{dialog.get()};
    f.SpinEditNumBoardsInstalled->setValue(2);
    EXPECT_TRUE(f.ButtonForAll->isHidden());
    f.SpinEditDaysToStore->setValue(30);
    f.EditChannelName->setText("Первый");
    ASSERT_FALSE(f.ButtonForAll->isHidden());
    f.ButtonForAll->click();
    EXPECT_EQ(f.ButtonForAll->text(), QStr(OStr::ForAllBoards));
    f.ButtonForAll->click();
    EXPECT_TRUE(f.ButtonForAll->isHidden());
    dialog->BitBtn1Click();
    TOptions o;
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(o.Board[b].Channel[c].DaysToStore, 30) << b << c;
    EXPECT_EQ(o.Board[0].Channel[0].Name, "Первый");
    EXPECT_NE(o.Board[1].Channel[0].Name, "Первый");  // names stay each channel's own
    EXPECT_EQ(o.Board[2].Channel[0].DaysToStore, 1);  // beyond the boards installed
}

// ---- Storage ----

TEST_F(OptionsDialogTest, StorageRulesKeepARecordDriveAndTwoDifferentRemovables) {
    auto dialog = Dialog();
    dialog->show();
    const Controls f{dialog.get()};
    // The last record drive cannot be unticked.
    f.ListBoxHDD->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(dialog->EditedOptions->Device[0].Drives, "c");
    f.ListBoxHDD->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(f.ListBoxHDD->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(dialog->EditedOptions->Device[0].Drives, "c");
    ASSERT_EQ(stops_.size(), 1u);
    EXPECT_EQ(stops_[0], QStr(OStr::OneDriveNeeded));
    // Drive 2 needs drive 1, and the hard disk stays on.
    f.ListBoxDevices->item(0)->setCheckState(Qt::Unchecked);
    f.ListBoxDevices->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(f.ListBoxDevices->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(f.ListBoxDevices->item(1)->checkState(), Qt::Checked);
    f.ListBoxDevices->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(f.ListBoxDevices->item(1)->checkState(), Qt::Checked);
    // Choosing for drive 1 the drive of drive 2 moves drive 2 on.
    f.ComboBoxFloppy->setCurrentIndex(1);
    emit f.ComboBoxFloppy->activated(1);
    EXPECT_EQ(dialog->EditedOptions->Device[1].Drives, "f");
    EXPECT_EQ(dialog->EditedOptions->Device[2].Drives, "e");
    EXPECT_EQ(f.ComboBoxMirror->currentIndex(), 0);
}

TEST_F(OptionsDialogTest, WithoutRemovableDrivesOnlyTheHardDiskCanBeTicked) {
    writeMachine("[drives.c]\npath = \"drives/c\"\n[simulation]\nsystem = true\n");
    auto dialog = Dialog();
    dialog->show();
    const Controls f{dialog.get()};
    for (int item : {1, 2}) {
        EXPECT_FALSE(f.ListBoxDevices->item(item)->flags() & Qt::ItemIsEnabled);
        EXPECT_EQ(f.ListBoxDevices->item(item)->checkState(), Qt::Unchecked);
        EXPECT_FALSE(f.PageControlDevices->isTabVisible(item));
    }
}


// ---- Users and rights ----

// The user dialog filled in as an operator would, then OK.
std::function<int(TFormEditUser&)> Typing(QString name, QString pass1, QString pass2) {
    return [=](TFormEditUser& d) {
        d.setResult(QDialog::Rejected);  // as exec starts
        d.findChild<QLineEdit*>("EditName")->setText(name);
        d.findChild<QLineEdit*>("EditPass1")->setText(pass1);
        d.findChild<QLineEdit*>("EditPass2")->setText(pass2);
        d.BitBtn1Click();
        return d.result();
    };
}

TEST_F(OptionsDialogTest, UsersKeepTheBuiltInPairAndPasswordsLeftEmptyStayAsTheyWere) {
    const std::string adminHash = HashPassword("admin1");
    writeBytes(home_ / "registry.toml", "[Software.Harkwell.\"Recorder 1\".Users]\nCount = 3\nDefRights = 1\n"
                                        "Adminpass = \"" + adminHash + "\"\nUser2 = \"ivan\"\nPass2 = \"" +
                                        HashPassword("pw") + "\"\nRights2 = 4\n");
    auto dialog = Dialog();
    dialog->show();
    const Controls f{dialog.get()};
    auto select = [&](int row) { f.ListBoxUsers->setCurrentRow(row); };

    for (int builtIn : {0, 1}) {
        select(builtIn);
        dialog->ActionDeleteUserExecute();
    }
    select(1);
    dialog->ActionEditUserExecute();
    EXPECT_EQ(stops_, (std::vector<QString>{QStr(OStr::CannotDelete), QStr(OStr::CannotDelete),
                                             QStr(OStr::PseudoUserNote)}));
    EXPECT_EQ(f.ListBoxUsers->count(), 3);

    dialog->ExecEditUser = Typing("Другое имя", "", "");
    select(0);
    dialog->ActionEditUserExecute();  // the administrator keeps the name
    dialog->ExecEditUser = Typing("petr", "pw2", "pw2");
    select(1);
    dialog->ActionAddUserExecute();  // lands at 2 with the pseudo-user's rights
    EXPECT_EQ(f.ListBoxUsers->item(2)->text(), "petr");
    EXPECT_EQ(f.ListBoxUsers->currentRow(), 2);
    f.ListBoxUserRights->item(6)->setCheckState(Qt::Checked);
    dialog->ExecEditUser = Typing("ivan2", "", "");
    select(3);
    dialog->ActionEditUserExecute();
    dialog->ExecEditUser = Typing("ivan3", "a", "b");  // two passwords that differ
    dialog->ActionEditUserExecute();
    EXPECT_EQ(stops_.back(), QStr(OStr::EditUserMismatch));
    dialog->BitBtn1Click();

    TOptions o;
    EXPECT_EQ(o.UserNames, (std::vector<std::string>{LoadStr(static_cast<OStr>(16405)), LoadStr(static_cast<OStr>(16406)), "petr", "ivan2"}));
    EXPECT_EQ(o.Passwords[0], adminHash);
    EXPECT_TRUE(o.Login("petr", "pw2"));
    EXPECT_EQ(o.UserRights[2], 1 | 64);
    EXPECT_TRUE(o.Login("ivan2", "pw"));
    EXPECT_EQ(o.UserRights[3], 4);

    dialog->show();
    dialog->QuestionBox = [](const QString&, const QString&) { return true; };
    Controls{dialog.get()}.ListBoxUsers->setCurrentRow(3);
    dialog->ActionDeleteUserExecute();
    dialog->BitBtn1Click();
    EXPECT_EQ(TOptions().UserNames.size(), 3u);
}

// ---- Automatic logon and autostart ----

TEST_F(OptionsDialogTest, TheLogonPasswordIsAskedForOnlyWhenTheLogonIsSwitchedOnOrRenamed) {
    auto dialog = Dialog();
    dialog->show();
    const Controls f{dialog.get()};
    EXPECT_FALSE(f.CheckBoxAutoLogon->isChecked());
    EXPECT_FALSE(f.EditBootName->text().isEmpty());  // the account this program runs in

    f.CheckBoxAutoLogon->setChecked(true);
    f.EditBootName->setText("kvop");
    dialog->BitBtn1Click();
    EXPECT_EQ(stops_.back(), QStr(OStr::PasswordNeeded));
    EXPECT_TRUE(dialog->isVisible());  // left open on the page, nothing done
    EXPECT_EQ(f.PageControl1->currentIndex(), TFormOptions::PageAutoStart);
    for (const char* name : {"kvop; reboot", "../kvop", "-rf", "Оператор"}) {
        f.EditBootName->setText(name);
        f.EditBootPass->setText("pw");
        dialog->BitBtn1Click();
        EXPECT_EQ(stops_.back(), QStr(OStr::BadLogonName)) << name;
        EXPECT_TRUE(dialog->isVisible()) << name;
    }
    EXPECT_TRUE(helperRuns_.empty());

    f.EditBootName->setText("kvop");
    f.EditBootPass->setText("pw");
    f.CheckBoxAutoStart->setChecked(true);
    dialog->BitBtn1Click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(helperRuns_, (std::vector<std::vector<std::string>>{{"on", "kvop"}}));
    EXPECT_EQ(helperInput_, "pw\n");  // the password reaches the helper on its input only
    EXPECT_NE(sys::readAutostart()->find("\"/opt/kv 7000/Recorder\""), std::string::npos);

    // As the helper would have left it: shown ticked, and OK asks for nothing.
    ASSERT_TRUE(sys::logon::writeDropIn(root_, "kvop"));
    dialog->show();
    EXPECT_TRUE(f.CheckBoxAutoLogon->isChecked());
    EXPECT_TRUE(f.CheckBoxAutoStart->isChecked());
    EXPECT_EQ(f.EditBootName->text(), "kvop");
    EXPECT_TRUE(f.EditBootPass->text().isEmpty());
    dialog->BitBtn1Click();
    EXPECT_EQ(helperRuns_.size(), 1u);

    dialog->show();
    f.CheckBoxAutoLogon->setChecked(false);
    f.CheckBoxAutoStart->setChecked(false);
    dialog->BitBtn1Click();
    EXPECT_EQ(helperRuns_.back(), std::vector<std::string>{"off"});
    EXPECT_FALSE(sys::readAutostart());
}

TEST_F(OptionsDialogTest, WhereTheLogonCannotBeSetTheDialogSaysWhy) {
    fs::remove_all(root_ / "etc/lightdm");
    auto dialog = Dialog();
    dialog->show();
    const Controls f{dialog.get()};
    auto* problem = dialog->findChild<QLabel*>("LabelLogonProblem");
    EXPECT_EQ(problem->text(), QStr(OStr::LogonNotSet) + QStr(OStr::NoLightDm));
    f.CheckBoxAutoLogon->setChecked(true);
    f.EditBootName->setText("kvop");
    f.EditBootPass->setText("pw");
    dialog->BitBtn1Click();
    EXPECT_EQ(stops_.back(), QStr(OStr::LogonNotSet) + QStr(OStr::NoLightDm));
    EXPECT_TRUE(helperRuns_.empty());

    fs::create_directories(root_ / "etc/lightdm");
    helperResult_ = sys::logon::AccountNotCreated;
    dialog->show();
    f.CheckBoxAutoLogon->setChecked(true);
    f.EditBootName->setText("kvop");
    f.EditBootPass->setText("pw");
    dialog->BitBtn1Click();
    EXPECT_EQ(stops_.back(), QStr(OStr::LogonNotSet) + QStr(OStr::AccountNotCreated));
}

TEST_F(OptionsDialogTest, AfterASaveNoPasswordCanBeReadInAnyFileOfTheStation) {
    if (::geteuid() != 0) GTEST_SKIP() << "the logon account is created in a scratch root as root";
    writeBytes(root_ / "etc/passwd", "root:x:0:0:root:/root:/bin/bash\n");
    writeBytes(root_ / "etc/group", "root:x:0:\nsudo:x:27:\n");
    writeBytes(root_ / "etc/shadow", "root:*:19000:0:99999:7:::\n");
    writeBytes(root_ / "etc/gshadow", "root:*::\nsudo:*::\n");
    auto dialog = Dialog();
    dialog->RunAutoenter = nullptr;
    dialog->RunAutoenter = [&](const std::vector<std::string>& args, const std::string& input) {
        TFormOptions real;  // the dialog's own way of starting the helper
        real.SystemRoot = root_;
        return real.RunAutoenter(args, input);
    };
    dialog->show();
    const Controls f{dialog.get()};
    dialog->ExecEditUser = Typing("Админ", "Adm1nPw", "Adm1nPw");
    f.ListBoxUsers->setCurrentRow(0);
    dialog->ActionEditUserExecute();
    dialog->ExecEditUser = Typing("petr", "Tajna77", "Tajna77");
    dialog->ActionAddUserExecute();
    f.CheckBoxAutoLogon->setChecked(true);
    f.EditBootName->setText("kvstation");
    f.EditBootPass->setText("LogonPw9");
    dialog->BitBtn1Click();
    ASSERT_FALSE(dialog->isVisible()) << (stops_.empty() ? "" : stops_.back().toStdString());
    EXPECT_EQ(sys::logon::autologinUser(root_), "kvstation");
    EXPECT_NE(readBytes(root_ / "etc/shadow").find("kvstation:$y$"), std::string::npos);
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string bytes = readBytes(entry.path());
        for (const char* secret : {"Adm1nPw", "Tajna77", "LogonPw9"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
    }
    EXPECT_GT(files, 3u);
}

}  // namespace
}  // namespace kv
