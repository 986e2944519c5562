// The Mixer's small windows: the level meter, the options, warning and 16 kbps question, the
// record search and the network drive dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

#include "controls/copyfiles.h"
#include "controls/filefindlistview.h"
#include "controls/filepropsafe.h"
#include "controls/playfileprogress.h"
#include "controls/rangecalendar.h"
#include "mixer/ask8x2version.h"
#include "mixer/find.h"
#include "mixer/mixeroptions.h"
#include "mixer/netdrive.h"
#include "mixer/vumeter.h"
#include "mixer/warning.h"
#include "mixer_support.h"
#include "platform/filesystem.h"
#include "platform/machinefile.h"
#include "platform/registry.h"

namespace kv {
namespace {

TEST(VuMeter, SegmentsColoursAndThresholdsFollowTheLevels) {
    TFBVUMeter meter;
    meter.show();
    meter.resize(32, 152);
    ASSERT_EQ(meter.TopSegment(), 49);
    for (int i = 0; i <= 49; ++i) {
        const QColor expected = i >= 44 ? QColor(255, 0, 0) : i >= 38 ? QColor(255, 255, 0) : QColor(0, 255, 0);
        EXPECT_EQ(meter.LitColor(i), expected) << i;
    }
    EXPECT_DOUBLE_EQ(meter.Threshold(49), 1.0);
    EXPECT_NEAR(meter.Threshold(0), std::pow(10.0, -2.5), 1e-12);
    EXPECT_EQ(meter.UnlitColor(49), QColor(127, 0, 0));

    // A mark half a segment off is rounded as a count below the top: 13 dB of 50 over 25
    // segments is 6.5, so 6 below the top.
    meter.resize(32, 80);
    meter.setMedLevel(-13);
    ASSERT_EQ(meter.TopSegment(), 25);
    EXPECT_EQ(meter.LitColor(19), QColor(0, 255, 0));
    EXPECT_EQ(meter.LitColor(20), QColor(255, 255, 0));

    meter.resize(6, 40);
    EXPECT_EQ(meter.TopSegment(), 11);
    meter.setMin(10);  // above the maximum of 0
    EXPECT_EQ(meter.levelMin(), -1);
}

TEST(VuMeter, RaisingAndLoweringTheValueLightsAndDarkensTheBars) {
    TFBVUMeter meter;
    meter.show();
    meter.setStereo(false);
    meter.resize(6, 40);
    meter.setBackgroundColor(Qt::black);
    const int n = meter.TopSegment();
    meter.SetValue(1.0, 0);
    EXPECT_EQ(meter.LitCount(0), n);  // the top bar is drawn but never lit
    // A bar of two pixels' pen lies on its row or the one above.
    const auto shows = [&](int segment, QColor c) {
        const int y = meter.SegmentY(segment);
        return meter.Bitmap().pixelColor(3, y) == c || meter.Bitmap().pixelColor(3, y - 1) == c;
    };
    EXPECT_TRUE(shows(0, meter.LitColor(0)));
    EXPECT_TRUE(shows(n - 1, meter.LitColor(n - 1)));
    EXPECT_TRUE(shows(n, meter.UnlitColor(n)));
    meter.SetValue(0, 0);
    EXPECT_EQ(meter.LitCount(0), 0);
    EXPECT_TRUE(shows(0, meter.UnlitColor(0)));
    EXPECT_TRUE(shows(n - 1, meter.UnlitColor(n - 1)));
}

class MixerDialogs : public test::MixerTest {
protected:
    sys::Registry& registry() { return sys::Registry::instance(); }
};

TEST_F(MixerDialogs, OptionsShowTheStoredChoiceAndSaveTheSelectedOne) {
    struct Case {
        std::optional<int> stored;
        int shown;
    };
    for (const auto& c : {Case{std::nullopt, 0}, Case{1, 1}, Case{2, 2}, Case{7, 0}, Case{-1, 0}}) {
        if (c.stored) {
            registry().writeInt(MixerKey, Behaviour8x2Value, *c.stored);
        } else {
            registry().deleteValue(MixerKey, Behaviour8x2Value);
        }
        TFormMixerOptions options;
        options.FormShow();
        EXPECT_EQ(options.SelectedItem(), c.shown) << c.stored.value_or(-99);
    }
    TFormMixerOptions options;
    options.FormShow();
    options.SelectItem(2);
    options.BitBtn1Click();
    EXPECT_EQ(options.result(), QDialog::Accepted);
    EXPECT_EQ(Read8x2Behaviour(), 2);
    EXPECT_EQ(options.findChild<QRadioButton*>("Item1")->text(), "Как на старых платах");
}

TEST_F(MixerDialogs, TheQuestionAnswersNewOldOrUnknown) {
    struct Case {
        const char* button;
        int result;
    };
    for (const auto& c : {Case{"Button1", -1}, Case{"Button2", -2}, Case{"Button3", -3}}) {
        TFormAsk8x2Version ask;
        QTimer::singleShot(0, &ask, [&] { ask.findChild<QPushButton*>(c.button)->click(); });
        EXPECT_EQ(ask.exec(), c.result);
    }
    TFormAsk8x2Version ask;
    QTimer::singleShot(0, &ask, [&] { ask.close(); });  // the window's own button
    const int closed = ask.exec();
    EXPECT_NE(closed, -1);
    EXPECT_NE(closed, -2);
}

TEST_F(MixerDialogs, AWarningTickedOffIsNotShownAgain) {
    TFormMemWarning warning;
    int shown = 0;
    QString text;
    bool tick = false;
    warning.Run = [&](QDialog&) {
        ++shown;
        text = warning.Label1()->text();
        warning.CheckBox1()->setChecked(tick);
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(warning.ShowWarning(1));  // first run: missing means wanted
    EXPECT_EQ(text, "Не удается открыть устройство воспроизведения звука!");
    EXPECT_TRUE(warning.ShowWarning(1));  // OK without the tick keeps it
    tick = true;
    EXPECT_TRUE(warning.ShowWarning(1));
    EXPECT_FALSE(warning.ShowWarning(1));
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(warning.ShowWarning(0));  // the other kind is its own switch
    EXPECT_EQ(text, "Не удается открыть устройство воспроизведения телеметрии!");
}

class FindDialog : public test::MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        find_ = std::make_unique<TFormFind>(progress_, copy_, props_);
    }
    TDateTime day(int y, int m, int d) { return encodeDateTime({y, m, d, 0, 0, 0, 0}).value(); }

    TFormPlayFileProgress progress_;
    TFormCopyFiles copy_;
    TFormFilePropSafe props_;
    std::unique_ptr<TFormFind> find_;
};

TEST_F(FindDialog, TheBoundsAreTheCalendarDaysWithTheTickedTimesOfDay) {
    find_->MonthCalendar1()->SetRange(QDate(2004, 3, 15), QDate(2004, 3, 20));
    find_->BitBtn3Click();
    auto* list = find_->FileFindListView1();
    EXPECT_DOUBLE_EQ(list->TimeFrom(), day(2004, 3, 15));
    EXPECT_DOUBLE_EQ(list->TimeTo(), day(2004, 3, 21));  // the whole last day

    // The hour menu's item for 10:30 ticks and enables the picker it belongs to.
    auto* hour = find_->PopupMenuTime1()->actions().at(10)->menu();
    hour->actions().at(6)->trigger();
    EXPECT_TRUE(find_->findChild<QCheckBox*>("CheckBoxTo")->isChecked());
    EXPECT_TRUE(find_->DateTimePickerTo()->isEnabled());
    EXPECT_EQ(find_->DateTimePickerTo()->time(), QTime(10, 30));
    find_->BitBtn3Click();
    EXPECT_DOUBLE_EQ(list->TimeTo(), day(2004, 3, 20) + 10.5 / 24);
    EXPECT_EQ(find_->StatusPanel(0)->text(), "Показаны записи с 15.03.2004 по 20.03.2004 10:30:00");
}

TEST_F(FindDialog, FoundRecordsAreSelectedAndHandedOverInListOrder) {
    // The list reads a record's start from its file times, as the station writes them.
    for (const double at : {0.0, 60.0}) {
        auto info = test::SampleInfo(0);
        info.Start = test::At(at);
        const auto path = voice(at == 0 ? "0315_140509.0103" : "0315_140609.0103", test::Ramp(800), info.Start);
        ASSERT_TRUE(SaveFileInfo(info, path));
    }
    find_->MonthCalendar1()->SetRange(QDate(2004, 3, 15), QDate(2004, 3, 15));
    find_->BitBtn3Click();
    auto* list = find_->FileFindListView1();
    ASSERT_EQ(list->ItemCount(), 2);
    EXPECT_EQ(find_->StatusPanel(1)->text(), "Найдено 2 записей");
    EXPECT_FALSE(find_->findChild<QPushButton*>("BitBtn1")->isEnabled());
    list->SelectAll();
    EXPECT_TRUE(find_->findChild<QPushButton*>("BitBtn1")->isEnabled());
    EXPECT_EQ(find_->StatusPanel(1)->text(), "Выбрано 2 из 2 записей");
    std::vector<std::string> names;
    for (auto n = find_->GetFirstFileName(); !n.empty(); n = find_->GetNextFileName()) names.push_back(n);
    EXPECT_EQ(names.size(), 2u);

    // Nothing on another day: the advice says so.
    find_->MonthCalendar1()->SetRange(QDate(2004, 3, 16), QDate(2004, 3, 16));
    find_->BitBtn3Click();
    EXPECT_EQ(list->ItemCount(), 0);
    EXPECT_TRUE(find_->AdviceText().startsWith("Записи не найдены !"));
}

TEST_F(FindDialog, PropertiesSavedFromTheListAreListedAgain) {
    auto info = test::SampleInfo(0);
    info.Start = test::At(0);
    const auto path = voice("0315_140509.0103", test::Ramp(800), info.Start);
    ASSERT_TRUE(SaveFileInfo(info, path));
    find_->MonthCalendar1()->SetRange(QDate(2004, 3, 15), QDate(2004, 3, 15));
    find_->BitBtn3Click();
    auto* list = find_->FileFindListView1();
    ASSERT_EQ(list->ItemCount(), 1);
    list->SelectAll();
    find_->PropsMenuClick();
    props_.findChild<QCheckBox*>("CheckBoxReadOnly")->setChecked(true);
    props_.Save();
    ASSERT_EQ(list->ItemCount(), 1);
    EXPECT_EQ(list->CellText(0, int(FileColumn::Undeletable)), "У");
    ASSERT_TRUE(sys::setAttributes(path, sys::AttrArchive));
}

TEST_F(FindDialog, EveryHardDiskTogetherComesFirstThenEachDrive) {
    writeMachine("[drives.c]\npath = \"drives/c\"\n[drives.e]\ntype = \"removable\"\npath = \"drives/e\"\n"
                 "[drives.w]\npath = \"drives/w\"\n");
    find_->FillDriveList();
    auto* combo = find_->findChild<QComboBox*>("ComboBoxFileListDevices");
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(0), "Все жесткие диски");
    EXPECT_EQ(combo->itemData(0).toString(), "cw");
    EXPECT_EQ(combo->itemData(2).toString(), "e");
    EXPECT_TRUE(combo->itemText(3).startsWith("w:\\ ["));
}

TEST_F(FindDialog, TheNetworkButtonListsTheNewDriveAndTheDialogSaysWhyAFolderIsRefused) {
    if (!sys::isMountPoint("/")) GTEST_SKIP() << "the root folder is no mount point here (a chroot)";
    // The station folder itself is no mount point.
    TFormNetDrive dialog;
    dialog.SetFolder(QString::fromStdString(home_.string()));
    EXPECT_FALSE(dialog.Connect());
    EXPECT_TRUE(dialog.ErrorText().startsWith("Папка не является точкой монтирования"));
    dialog.SetFolder(QString::fromStdString((home_ / "nowhere").string()));
    EXPECT_FALSE(dialog.Connect());
    EXPECT_TRUE(dialog.ErrorText().startsWith("Папка не найдена"));

    // The root of this machine always is one.
    dialog.SetFolder("/");
    dialog.SetLetter('q');
    find_->RunNetworkDialog = [&](QWidget*) { return dialog.Connect(); };
    find_->BitBtn4Click();
    auto* combo = find_->findChild<QComboBox*>("ComboBoxFileListDevices");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_GE(combo->findData(QStringLiteral("q")), 0);
}

}  // namespace
}  // namespace kv
