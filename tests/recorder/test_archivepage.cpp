#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTimeEdit>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "controls/filefindlistview.h"
#include "controls/savewav.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "engine/threadplayback.h"
#include "engine/writesubsystem.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "recorder/archivepage.h"
#include "recorder/playbackbar.h"
#include "recorder/recorderstrings.h"
#include "recorder/texts.h"
#include "support/fixture.h"

namespace kv {
namespace {

QDateTime At(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

TEST(QuickRanges, EachRangeFromItsMoment) {
    struct Case {
        QuickRange range;
        QDateTime now;
        QDate start;
        std::optional<QTime> from, to;
    } cases[] = {
        {QuickRange::LastHour, At(2024, 5, 10, 14, 20), QDate(2024, 5, 10), QTime(13, 20), QTime(14, 20)},
        // Just after midnight the hour began on the day before.
        {QuickRange::LastHour, At(2024, 5, 10, 0, 30), QDate(2024, 5, 9), QTime(23, 30), QTime(0, 30)},
        {QuickRange::LastDay, At(2024, 5, 10, 9, 0), QDate(2024, 5, 9), QTime(9, 0), QTime(9, 0)},
        {QuickRange::Today, At(2024, 5, 10, 9, 0), QDate(2024, 5, 10), {}, {}},
        {QuickRange::LastWeek, At(2024, 5, 3, 9, 0), QDate(2024, 4, 26), {}, {}},
        {QuickRange::LastMonth, At(2024, 1, 15, 9, 0), QDate(2023, 12, 15), {}, {}},
        // A shorter month before: its last day.
        {QuickRange::LastMonth, At(2024, 3, 31, 9, 0), QDate(2024, 2, 29), {}, {}},
        {QuickRange::LastMonth, At(2023, 3, 30, 9, 0), QDate(2023, 2, 28), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        const auto v = QuickRangeValues(c.range, c.now);
        EXPECT_EQ(v.Start, c.start);
        EXPECT_EQ(v.End, c.now.date());
        EXPECT_EQ(v.From, c.from);
        EXPECT_EQ(v.To, c.to);
        EXPECT_EQ(v.FromTicked, c.from.has_value());
        EXPECT_EQ(v.ToTicked, c.to.has_value());
    }
}

TEST(AttributeFilter, HintAndValuesFollowTheStates) {
    installArchivePageStrings();
    using S = Qt::CheckState;
    const std::vector<S> gray(5, Qt::PartiallyChecked);
    EXPECT_TRUE(AttributeFilterHint(gray).endsWith(" Показывать записи с любыми атрибутами"));
    auto voice = gray;
    voice[4] = Qt::Checked;
    EXPECT_TRUE(AttributeFilterHint(voice).endsWith(" Показывать только  голос "));
    voice[4] = Qt::Unchecked;
    voice[0] = Qt::Checked;
    EXPECT_TRUE(AttributeFilterHint(voice).endsWith(" Показывать только  комментированные  телеметрию "));
    EXPECT_EQ(FilterValue(Qt::Checked), 1);
    EXPECT_EQ(FilterValue(Qt::Unchecked), 2);
    EXPECT_EQ(FilterValue(Qt::PartiallyChecked), 0);
}

// The attribute items share the table with the main window's texts: neither may take the
// other's number, in whichever order the tables are installed.
TEST(AttributeFilter, ItemsKeepTheirTextsWhicheverTableComesLast) {
    installArchivePageStrings();
    installMainWindowStrings();
    EXPECT_EQ(Text(10425), "с комментарием");
}

// A page over records of drive c, with the station's clock on 10 May 2024, 12:00.
class ArchivePageTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        installMainWindowStrings();
        clock_ = std::make_unique<sys::ManualClock>(Day(10, 12, 0));
        sys::setClock(clock_.get());
        options_ = std::make_unique<TOptions>();
        options_->Device[0].Drives = "c";
        ProgramOptions = options_.get();
        SetRights(RightListenRecords | RightComplexFilter);
        ChannelSourceCount = 4;
        page_ = std::make_unique<TArchivePage>();
        page_->FillFilterList();
        page_->FillChannelList();
        page_->FillDriveList();
        page_->SetCalendarToday();
        page_->FillTimeMenus();
        page_->resize(900, 600);
    }
    void TearDown() override {
        bar_.reset();
        page_.reset();
        PlaybackThread = nullptr;
        playback_.reset();
        ChannelSourceCount = 0;
        ProgramOptions = nullptr;
        options_.reset();
        sys::setClock(nullptr);
        StationTest::TearDown();
    }

    void SetRights(std::int32_t rights) {
        const auto user = static_cast<std::size_t>(options_->CurrentUser.load());
        if (options_->UserRights.size() <= user) options_->UserRights.resize(user + 1);
        options_->UserRights[user] = rights;
    }

    static TDateTime Day(int day, int hour, int minute) {
        return encodeDateTime({2024, 5, day, hour, minute, 0, 0}).value();
    }

    struct Rec {
        TDateTime start;
        int channel = 0;
        bool voice = true;
        double seconds = 2;
        bool archived = true;
    };
    // Writes a record of drive c and answers its station path.
    std::string Add(const Rec& r) {
        TFileInfo info;
        info.MachineID = 1;
        info.Channel = r.channel;
        info.MachineName = "Пост";
        info.ChannelName = "Канал";
        info.Start = r.start;
        info.DaysToKeep = 30;
        info.DataType = r.voice ? 0 : 1;
        info.Compression = 5;
        std::uint8_t header[HeaderSize];
        EXPECT_TRUE(BuildHeader(info, header));
        auto folder = decodeDateTime(r.start).value();
        folder.second = 0;
        const std::string folderName = HourFolderName(encodeDateTime(folder).value());
        const std::string name = RecordFileName(info);
        const auto host = driveC_ / folderName / name;
        std::filesystem::create_directories(host.parent_path());
        {
            std::ofstream out(host, std::ios::binary);
            out.write(reinterpret_cast<const char*>(header), HeaderSize);
        }
        const auto bytes = static_cast<std::uintmax_t>(r.seconds * CompressionTable[5].BytesPerSecond);
        std::filesystem::resize_file(host, HeaderSize + bytes);  // sparse: long records cost nothing
        const std::string path = "c:\\" + folderName + "\\" + name;
        EXPECT_TRUE(StoreFileTimes(info, path));
        EXPECT_TRUE(sys::setAttributes(path, r.archived ? std::uint32_t{sys::AttrArchive} : 0u));
        return path;
    }

    // The host file of a record of drive c.
    std::filesystem::path Host(const std::string& path) {
        std::string rest = path.substr(3);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return driveC_ / rest;
    }

    // Overwrites a record's header, keeping its size: the list shows it, nothing reads it.
    std::string Spoil(const std::string& path) {
        sys::FileTimes times;
        EXPECT_TRUE(sys::getFileTimes(path, times));
        {
            std::fstream file(Host(path), std::ios::binary | std::ios::in | std::ios::out);
            file.write(std::string(HeaderSize, 'x').data(), HeaderSize);
        }
        EXPECT_TRUE(sys::setFileTimes(path, &times.creation, nullptr, &times.lastWrite));
        return readBytes(Host(path));
    }

    TFileFindListView& List() { return *page_->FileFindListView(); }
    int Listed() { return List().ItemCount(); }
    void SetItem(int i, Qt::CheckState s) { page_->CheckListBoxFileListFilter()->item(i)->setCheckState(s); }

    std::unique_ptr<sys::ManualClock> clock_;
    std::unique_ptr<TOptions> options_;
    std::unique_ptr<TArchivePage> page_;
    std::unique_ptr<TThreadPlayBack> playback_;
    std::unique_ptr<TPlaybackBar> bar_;
};

TEST_F(ArchivePageTest, FiltersReachTheList) {
    Add({Day(10, 10, 0)});
    Add({Day(10, 11, 0), 1, false});
    Add({Day(10, 23, 0), 2});
    Add({Day(9, 11, 0)});
    page_->MonthCalendar2Click();
    EXPECT_EQ(Listed(), 3);  // today only

    // From 10:30 to the end of the day.
    page_->CheckBoxDateFrom()->setChecked(true);
    page_->DateTimePickerFrom()->setTime(QTime(10, 30));
    page_->CheckBoxDateFromClick();
    EXPECT_EQ(Listed(), 2);
    page_->CheckBoxDateFrom()->setChecked(false);
    page_->CheckBoxDateFromClick();

    // Voice ticked lists voice, unticked telemetry, grayed both.
    SetItem(4, Qt::Checked);
    EXPECT_EQ(Listed(), 2);
    SetItem(4, Qt::Unchecked);
    EXPECT_EQ(Listed(), 1);
    EXPECT_TRUE(page_->CheckListBoxFileListFilter()->toolTip().endsWith(" телеметрию "));
    SetItem(4, Qt::PartiallyChecked);
    EXPECT_EQ(Listed(), 3);

    // No channel selected and every channel selected list the same records.
    page_->ListBoxChannels()->selectAll();
    EXPECT_EQ(Listed(), 3);
    page_->ListBoxChannels()->clearSelection();
    page_->ListBoxChannels()->item(1)->setSelected(true);
    EXPECT_EQ(Listed(), 1);
    page_->ClearChannelFilterClick();
    EXPECT_EQ(Listed(), 3);

    // All times: the calendar no longer bounds the list.
    page_->ShowAllTimes()->setChecked(true);
    page_->MonthCalendar2Click();
    EXPECT_EQ(Listed(), 4);
    page_->MonthCalendar1()->SetRange(QDate(2024, 5, 1), QDate(2024, 5, 1));
    page_->MonthCalendar2Click();
    EXPECT_EQ(Listed(), 4);
}

// The boards opened again refill the channel list; what the operator selected there is what
// the list is filtered by, before and after.
TEST_F(ArchivePageTest, ARefilledChannelListKeepsTheSelectionTheListIsFilteredBy) {
    Add({Day(10, 10, 0)});
    Add({Day(10, 11, 0), 1});
    Add({Day(10, 12, 0), 3});
    page_->MonthCalendar2Click();
    ASSERT_EQ(Listed(), 3);
    auto* lines = page_->ListBoxChannels();
    lines->item(1)->setSelected(true);
    lines->item(3)->setSelected(true);
    ASSERT_EQ(Listed(), 2);

    page_->FillChannelList();
    ASSERT_EQ(lines->count(), 4);
    EXPECT_TRUE(lines->item(1)->isSelected());
    EXPECT_TRUE(lines->item(3)->isSelected());
    EXPECT_EQ(lines->selectedItems().size(), 2);
    EXPECT_EQ(Listed(), 2);

    // Fewer channels now: channel 3 is gone from the list and from the filter.
    ChannelSourceCount = 2;
    page_->FillChannelList();
    ASSERT_EQ(lines->count(), 2);
    EXPECT_TRUE(lines->item(1)->isSelected());
    EXPECT_EQ(Listed(), 1);
}

// The calendar's range is as long as the operator makes it.
TEST_F(ArchivePageTest, ACalendarRangeOfMonthsListsItAll) {
    Add({Day(10, 10, 0)});
    const TDateTime march = encodeDateTime({2024, 3, 1, 9, 0, 0, 0}).value();
    Add({march});
    page_->MonthCalendar1()->SetRange(QDate(2024, 2, 1), QDate(2024, 5, 31));
    EXPECT_EQ(page_->MonthCalendar1()->EndDate(), QDate(2024, 5, 31));
    page_->MonthCalendar2Click();
    EXPECT_EQ(Listed(), 2);
}

TEST_F(ArchivePageTest, TimeMenusAndQuickRanges) {
    Add({Day(10, 11, 30)});
    Add({Day(9, 23, 40)});
    Add({Day(10, 8, 0)});
    // An item of the To menu sets only the To picker.
    page_->TimeToItemClick(9 * 12 + 7);
    EXPECT_EQ(page_->DateTimePickerTo()->time(), QTime(9, 35));
    EXPECT_FALSE(page_->CheckBoxDateTo()->isChecked());
    EXPECT_FALSE(page_->CheckBoxDateFrom()->isChecked());
    page_->TimeFromItemClick(11 * 12);
    EXPECT_TRUE(page_->CheckBoxDateFrom()->isChecked());
    EXPECT_EQ(page_->DateTimePickerFrom()->time(), QTime(11, 0));
    EXPECT_EQ(Listed(), 1);

    // The last hour seen from 00:20 reaches back into the day before.
    clock_->setWallClock(Day(10, 0, 20));
    page_->QuickRangeClick(QuickRange::LastHour);
    EXPECT_FALSE(page_->FilterUpdating);
    EXPECT_EQ(Listed(), 1);
    page_->QuickRangeClick(QuickRange::LastWeek);
    EXPECT_EQ(Listed(), 3);
}

TEST_F(ArchivePageTest, AutoRescanOnlyForNewRecordsOfAPeriodThatTakesInNow) {
    options_->FilesRefresh = true;
    Add({Day(10, 11, 0)});
    page_->MonthCalendar2Click();
    ASSERT_EQ(Listed(), 1);
    EXPECT_EQ(page_->ShowAllTimes()->text(), "За все время");

    // Nothing written: no rescan, whatever lies on the disk.
    NewFilesWritten = false;
    Add({Day(10, 11, 30)});
    page_->AutoRescan();
    EXPECT_EQ(Listed(), 1);
    NewFilesWritten = true;
    page_->AutoRescan();
    EXPECT_EQ(Listed(), 2);
    EXPECT_FALSE(NewFilesWritten);

    // A list of yesterday uses the notice up without a rescan.
    page_->MonthCalendar1()->SetRange(QDate(2024, 5, 9), QDate(2024, 5, 9));
    page_->MonthCalendar2Click();
    ASSERT_EQ(Listed(), 0);
    Add({Day(9, 8, 0)});
    NewFilesWritten = true;
    page_->AutoRescan();
    EXPECT_FALSE(NewFilesWritten);
    EXPECT_EQ(Listed(), 0);

    // Auto-refresh off: the notice waits.
    options_->FilesRefresh = false;
    NewFilesWritten = true;
    page_->AutoRescan();
    EXPECT_TRUE(NewFilesWritten);
    NewFilesWritten = false;
}

TEST_F(ArchivePageTest, TotalsDoNotWrapAtADay) {
    Add({Day(10, 1, 0), 0, true, 25 * 3600.0});
    Add({Day(10, 2, 0), 0, true, 30 * 60.0});
    page_->MonthCalendar2Click();
    EXPECT_TRUE(page_->LabelFileListSelectedInfo()->text().contains("Показано 2 записей"));
    EXPECT_TRUE(page_->LabelFileListSelectedInfo()->text().endsWith("25:30:00"))
        << page_->LabelFileListSelectedInfo()->text().toStdString();
}

TEST_F(ArchivePageTest, AttributeActionsWriteOnlyWhatChanges) {
    const auto first = Add({Day(10, 9, 0)});
    const auto second = Add({Day(10, 10, 0), 0, true, 2, false});
    page_->MonthCalendar2Click();
    const auto stamp = [](const std::string& path) {
        sys::FileTimes times;
        EXPECT_TRUE(sys::getFileTimes(path, times));
        return times.lastWrite;
    };
    const auto before = stamp(first);
    List().SelectAll();
    page_->MenuResetArchAttrClick();
    EXPECT_EQ(stamp(first), before);  // already archived: not rewritten
    TFileInfo info;
    ASSERT_TRUE(LoadFileInfo(info, second));
    EXPECT_TRUE(info.Archived);
    EXPECT_FALSE(page_->ListBusy);

    page_->MenuSetProtectedClick();
    for (const auto& p : {first, second}) {
        ASSERT_TRUE(LoadFileInfo(info, p));
        EXPECT_TRUE(info.Protected) << p;
    }
}

TEST_F(ArchivePageTest, AnUnreadableHeaderIsNeverWrittenBack) {
    const auto bad = Add({Day(10, 9, 0)});
    const auto good = Add({Day(10, 10, 0)});
    const auto bytes = Spoil(bad);
    List().SetSortKey(SortKey::Time);
    page_->MonthCalendar2Click();
    List().SelectAll();
    ASSERT_EQ(List().SelectedCount(), 2);
    ASSERT_EQ(List().GetFileName(List().SelectedRows().front()), bad);
    page_->MenuSetProtectedClick();
    EXPECT_EQ(readBytes(Host(bad)), bytes);
    TFileInfo info;
    ASSERT_TRUE(LoadFileInfo(info, good));
    EXPECT_FALSE(info.Protected);  // the walk ended at the failure
    EXPECT_FALSE(page_->ListBusy);
}

TEST_F(ArchivePageTest, SaveSeveralAsWavSkipsATargetNotToBeReplaced) {
    std::vector<std::string> records = {Add({Day(10, 9, 0)}), Add({Day(10, 10, 0)}), Add({Day(10, 11, 0)})};
    page_->MonthCalendar2Click();
    List().SelectAll();
    const auto out = home_ / "wav";
    std::filesystem::create_directories(out);
    const auto target = [&](const std::string& record) {
        return out / (record.substr(record.find_last_of('\\') + 1) + ".wav");
    };
    writeBytes(target(records[1]), "old");
    auto& save = page_->SaveAsWav();
    save.ChooseFolder = [&](QWidget*, const QString&) { return QString::fromStdString(out.string()); };
    int asked = 0;
    save.Prompts.ConfirmOverwrite = [&](const QString&) { return ++asked, false; };
    save.Prompts.ShowError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    page_->SaveAsWAVfileClick();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::exists(target(records[0])));
    EXPECT_EQ(readBytes(target(records[1])), "old");
    EXPECT_TRUE(std::filesystem::exists(target(records[2])));
}

TEST_F(ArchivePageTest, WithoutTheComplexFilterRightTheFiltersAreNeutral) {
    Add({Day(10, 11, 0)});
    Add({Day(10, 12, 0), 0, false});
    page_->show();
    SetItem(4, Qt::Checked);
    page_->CheckBoxDateFrom()->setChecked(true);
    page_->ApplyComplexFilterRight(false);
    page_->MonthCalendar2Click();
    EXPECT_FALSE(page_->CheckListBoxFileListFilter()->isVisible());
    EXPECT_FALSE(page_->CheckBoxDateFrom()->isChecked());
    EXPECT_EQ(Listed(), 2);
}

TEST_F(ArchivePageTest, LosingTheComplexFilterRightRescansTheListAtOnce) {
    Add({Day(10, 11, 0)});
    Add({Day(10, 12, 0), 0, false});
    page_->show();
    page_->FirstFill();
    SetItem(4, Qt::Checked);
    ASSERT_EQ(Listed(), 1);
    page_->ApplyComplexFilterRight(false);  // as a logout does, with no other refresh
    EXPECT_EQ(Listed(), 2);
}

// The playback bar over the page's list, with a playback thread that has no board: records
// open and stay at their start, and the end of a file is played by calling next.
class PlaybackBarTest : public ArchivePageTest {
protected:
    void SetUp() override {
        ArchivePageTest::SetUp();
        playback_ = std::make_unique<TThreadPlayBack>();
        PlaybackThread = playback_.get();
        for (auto** a : {&play, &pause, &stop, &next, &prev, &autoPlay, &loop}) {
            *a = new QAction(&owner);
        }
        autoPlay->setCheckable(true);
        loop->setCheckable(true);
        TPlaybackBar::Controls c;
        c.Play = play;
        c.Pause = pause;
        c.Stop = stop;
        c.Next = next;
        c.Prev = prev;
        c.AutoPlay = autoPlay;
        c.Loop = loop;
        c.Position = &slider;
        c.List = page_->FileFindListView();
        c.ArchiveShown = [] { return true; };
        c.ListBusy = [this] { return page_->ListBusy; };
        bar_ = std::make_unique<TPlaybackBar>(c);
    }

    std::string PlayName() {
        const int row = List().PlayRow();
        if (row < 0) return {};
        const auto path = List().GetFileName(row);
        return path.substr(path.find_last_of('\\') + 1);
    }
    static std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }
    void SelectRows(std::initializer_list<int> rows) {
        List().SelectRow(-1);
        for (int r : rows) List().SelectionModel()->select(
            List().CurrentView()->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QObject owner;
    QSlider slider;
    QAction *play, *pause, *stop, *next, *prev, *autoPlay, *loop;
};

TEST_F(PlaybackBarTest, ASelectionPlaysInListOrderSkippingWhatDoesNotOpen) {
    std::vector<std::string> r;
    for (int h = 8; h < 12; ++h) r.push_back(Add({Day(10, h, 0)}));
    List().SetSortKey(SortKey::Time);
    page_->MonthCalendar2Click();
    ASSERT_EQ(Listed(), 4);
    SelectRows({0, 2, 3});
    bar_->ActionPlayExecute();
    EXPECT_TRUE(bar_->PlaySelection);
    EXPECT_EQ(PlayName(), NameOf(r[0]));
    EXPECT_TRUE(next->isEnabled());

    // A rescan that puts a new record in front: the walk goes on from the same record.
    Add({Day(10, 7, 0)});
    page_->ActionFileRefreshExecute();
    std::filesystem::remove(Host(r[2]));  // listed, but can no longer be opened
    bar_->ActionNextExecute();
    EXPECT_EQ(PlayName(), NameOf(r[3]));  // r[2] is passed over
    bar_->ActionNextExecute();
    EXPECT_EQ(List().PlayRow(), -1);
    EXPECT_TRUE(playback_->IsEmpty());
}

TEST_F(PlaybackBarTest, AutoPlayMovesTheSelectionToTheEnd) {
    const auto a = Add({Day(10, 8, 0)});
    const auto b = Add({Day(10, 9, 0)});
    List().SetSortKey(SortKey::Time);
    page_->MonthCalendar2Click();
    autoPlay->setChecked(true);
    List().SelectRow(0);  // a selection change starts playing with auto-play on
    EXPECT_EQ(PlayName(), NameOf(a));
    bar_->ActionNextExecute();
    EXPECT_EQ(PlayName(), NameOf(b));
    EXPECT_TRUE(List().IsSelected(1));
    bar_->ActionNextExecute();
    EXPECT_EQ(List().SelectedCount(), 0);
    EXPECT_TRUE(playback_->IsEmpty());

    // After an attribute action the list is no longer busy: a selection plays again.
    List().SelectRow(1);
    page_->MenuSetProtectedClick();
    bar_->ActionStopExecute();
    List().SelectRow(0);
    EXPECT_EQ(PlayName(), NameOf(a));
}

TEST_F(PlaybackBarTest, NothingPlaysWithoutTheRightToListen) {
    Add({Day(10, 8, 0)});
    page_->MonthCalendar2Click();
    List().SelectRow(0);
    SetRights(RightComplexFilter);
    bar_->UpdatePlaybackActions();
    EXPECT_FALSE(play->isEnabled());
    play->setEnabled(true);  // whatever the button says
    bar_->ActionPlayExecute();
    autoPlay->setChecked(true);
    bar_->FileFindListViewChange();
    EXPECT_TRUE(playback_->IsEmpty());
    EXPECT_EQ(List().PlayRow(), -1);
}

}  // namespace
}  // namespace kv
