#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QListView>
#include <QTreeView>

#include <cmath>
#include <filesystem>
#include <set>

#include "controls/filefindlistview.h"
#include "controls/strings.h"
#include "foundation/common.h"
#include "foundation/names.h"
#include "platform/clock.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

TDateTime At(int day, int hour, int minute, int second = 9) {
    return encodeDateTime({2004, 3, day, hour, minute, second, 0}).value();
}

struct Rec {
    int machine = 1, channel = 3;
    TDateTime start = At(15, 14, 5);
    bool voice = true, comment = false, readOnly = false, archived = true, damaged = false;
    std::string suffix = "";
    std::size_t bytes = 800;
};

class FileFindListTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        // Records of March 2004 are not yet expired.
        clock_ = std::make_unique<sys::ManualClock>(At(1, 0, 0));
        sys::setClock(clock_.get());
        list_.resize(600, 400);
    }
    void TearDown() override {
        sys::setClock(nullptr);
        StationTest::TearDown();
    }

    // Writes a record; a damaged one keeps the file times of its writing.
    std::string Add(const Rec& r) {
        TFileInfo info = test::SampleInfo();
        info.MachineID = r.machine;
        info.Channel = r.channel;
        info.Start = r.start;
        info.DataType = r.voice ? 0 : 1;
        info.Comment = r.comment ? "проверка" : "";
        auto folder = decodeDateTime(r.start).value();
        folder.second = 0;
        const std::string folderName = HourFolderName(encodeDateTime(folder).value());
        const std::string name = RecordFileName(info) + r.suffix;
        test::WriteRecord(driveC_ / folderName / name, info, std::string(r.bytes, '\x7f'));
        const std::string path = "c:\\" + folderName + "\\" + name;
        if (!r.damaged) {
            EXPECT_TRUE(StoreFileTimes(info, path));
        }
        std::uint32_t attributes = r.archived ? std::uint32_t{sys::AttrArchive} : 0u;
        if (r.readOnly) attributes |= sys::AttrReadOnly;
        EXPECT_TRUE(sys::setAttributes(path, attributes));
        return path;
    }

    std::set<std::string> Listed() {
        std::set<std::string> names;
        for (int row = 0; row < list_.ItemCount(); ++row) {
            const auto path = list_.GetFileName(row);
            names.insert(path.substr(path.find_last_of('\\') + 1));
        }
        return names;
    }

    void Scan() { list_.SetDriveString("c"); }

    std::unique_ptr<sys::ManualClock> clock_;
    TFileFindListView list_;
};

TEST_F(FileFindListTest, TimeBoundsAreInclusiveAndZeroRemovesThem) {
    Add({.start = At(15, 14, 5, 0)});
    Add({.start = At(15, 14, 6, 0)});
    Add({.start = At(15, 14, 7, 0)});
    list_.SetDisableUpdate(true);
    list_.SetTimeFrom(At(15, 14, 6, 0));
    list_.SetTimeTo(At(15, 14, 7, 0));
    EXPECT_EQ(list_.ItemCount(), 0) << "no rescan while updates are disabled";
    Scan();
    list_.SetDisableUpdate(false);
    EXPECT_EQ(Listed(), (std::set<std::string>{"0315_140600.0103", "0315_140700.0103"}));
    list_.SetTimeFrom(0);
    EXPECT_EQ(list_.ItemCount(), 3);
}

TEST_F(FileFindListTest, AttributeFiltersAndDamagedRecords) {
    Add({.start = At(15, 10, 0), .voice = true, .comment = true});                   // 0315_100009
    Add({.start = At(15, 10, 1), .voice = false});                                  // 0315_100109
    Add({.start = At(15, 10, 2), .readOnly = true, .archived = false});             // 0315_100209
    Add({.start = At(15, 10, 3), .voice = false, .damaged = true});                 // 0315_100309
    Scan();
    ASSERT_EQ(list_.ItemCount(), 4);

    struct Case {
        std::uint8_t damaged, archived, undeletable, voice, comment;
        std::set<std::string> listed;
    };
    // A damaged record passes the voice and comment filters whatever they ask.
    const Case cases[] = {
        {0, 0, 0, 1, 0, {"0315_100009.0103", "0315_100209.0103", "0315_100309.0103"}},
        {0, 0, 0, 2, 0, {"0315_100109.0103", "0315_100309.0103"}},
        {0, 0, 0, 0, 1, {"0315_100009.0103", "0315_100309.0103"}},
        {1, 0, 0, 0, 0, {"0315_100309.0103"}},
        {2, 0, 0, 0, 0, {"0315_100009.0103", "0315_100109.0103", "0315_100209.0103"}},
        {0, 2, 0, 0, 0, {"0315_100209.0103"}},
        {0, 0, 1, 0, 0, {"0315_100209.0103"}},
        {0, 1, 2, 0, 0, {"0315_100009.0103", "0315_100109.0103", "0315_100309.0103"}},
    };
    for (const auto& c : cases) {
        list_.FilterDamaged = c.damaged;
        list_.FilterArchived = c.archived;
        list_.FilterUndeletable = c.undeletable;
        list_.FilterVoice = c.voice;
        list_.FilterComment = c.comment;
        list_.Rescan();
        EXPECT_EQ(Listed(), c.listed) << int(c.damaged) << int(c.archived) << int(c.undeletable)
                                      << int(c.voice) << int(c.comment);
    }
}

TEST_F(FileFindListTest, ChannelMaskAndSingleChannel) {
    Add({.machine = 1, .channel = 0});
    Add({.machine = 1, .channel = 2});
    Add({.machine = 1, .channel = 17});  // no entry in the mask
    Add({.machine = 2, .channel = 0});
    Add({.machine = 2, .channel = 0, .suffix = ".1"});
    Add({.machine = 2, .channel = 1});
    Scan();
    ASSERT_EQ(list_.ItemCount(), 6);

    list_.ChannelCount = 8;
    for (int i = 0; i < 8; ++i) list_.SetChannelMask(i, true);
    EXPECT_FALSE(list_.ChannelFilterActive()) << "all channels chosen: no filter";
    EXPECT_TRUE(list_.ShowChannelNumber());
    EXPECT_EQ(list_.ItemCount(), 6);

    for (int i = 1; i < 8; ++i) list_.SetChannelMask(i, false);
    EXPECT_TRUE(list_.ChannelFilterActive());
    EXPECT_FALSE(list_.ShowChannelNumber());
    EXPECT_EQ(Listed(), (std::set<std::string>{"0315_140509.0100", "0315_140509.0200",
                                               "0315_140509.0200.1"}));
    list_.SetChannelMask(2, true);
    EXPECT_TRUE(list_.ShowChannelNumber());
    EXPECT_EQ(list_.ItemCount(), 4) << "channel index 17 stays out";

    // Global channel 17 is station 2, channel index 0, its suffixed record included.
    list_.SetCombinedChannelID(17);
    EXPECT_FALSE(list_.ChannelFilterActive());
    EXPECT_EQ(Listed(), (std::set<std::string>{"0315_140509.0200", "0315_140509.0200.1"}));
    list_.SetCombinedChannelID(0);
    EXPECT_EQ(list_.ItemCount(), 6) << "the mask stays out of force until set again";
}

TEST_F(FileFindListTest, FilterStringDescribesSelection) {
    list_.ChannelCount = 8;
    list_.SetDisableUpdate(true);
    for (int i : {0, 1, 2, 4}) list_.SetChannelMask(i, true);
    list_.FilterDamaged = 2;
    list_.FilterVoice = 1;
    list_.SetTimeFrom(At(15, 14, 5, 0));
    EXPECT_EQ(list_.GetFilterString(),
              "Отобраны неспорченные записи голоса начиная с 15 марта 2004 г.  14:05:00 "
              "по каналам 1 - 3 5  (локальные номера) ");
    list_.SetCombinedChannelID(17);
    list_.SetTimeTo(At(16, 0, 0, 0));
    EXPECT_EQ(list_.GetFilterString(),
              "Отобраны неспорченные записи голоса за промежуток с 15 марта 2004 г. 14:05:00 по "
              "16 марта 2004 г. 00:00:00 по каналу № 17");
}

TEST_F(FileFindListTest, TotalDurationGoesPastOneDay) {
    // Two sparse records of 13 hours of mu-law each.
    for (int hour : {1, 2}) {
        const auto path = Add({.start = At(15, hour, 0)});
        const auto host = driveC_ / path.substr(3, path.find_last_of('\\') - 3) /
                          path.substr(path.find_last_of('\\') + 1);
        sys::setAttributes(path, 0);
        std::filesystem::resize_file(host, 512 + 13ull * 3600 * 8000);
    }
    Scan();
    ASSERT_EQ(list_.ItemCount(), 2);
    EXPECT_EQ(list_.TotalDurationText(), "26:00:00");
    // Seconds are cut, as in every other time shown, not rounded up.
    const std::pair<double, std::string> texts[] = {
        {0, "00:00:00"}, {4.75, "00:00:04"}, {59.9999999, "00:01:00"}, {3599.5, "00:59:59"}};
    for (const auto& [seconds, text] : texts) EXPECT_EQ(DurationClockText(seconds / 86400), text) << seconds;
}

// Every caption shows whole in every view, also when a later record's channel number has more
// digits than the first one's: the views give each item the size of the first.
TEST_F(FileFindListTest, EveryCaptionFitsItsItemInEveryView) {
    Add({.channel = 0, .start = At(15, 12, 31, 1)});
    for (int channel = 9; channel < 16; ++channel) Add({.channel = channel, .start = At(15, 12, 31, 10 + channel)});
    Scan();
    ASSERT_EQ(list_.ItemCount(), 8);
    list_.show();
    for (ViewStyle style : {ViewStyle::BigIcons, ViewStyle::SmallIcons, ViewStyle::List}) {
        list_.SetViewStyle(style);
        QListView* view = list_.IconView();
        view->doItemsLayout();
        const int picture = style == ViewStyle::BigIcons ? 0 : 16;
        for (int row = 0; row < list_.ItemCount(); ++row) {
            const QString caption = list_.GetCaption(row);
            const QRect item = view->visualRect(view->model()->index(row, 0));
            EXPECT_GE(item.width(), view->fontMetrics().horizontalAdvance(caption) + picture)
                << int(style) << " " << caption.toStdString();
        }
        // The last caption is that of channel 16 (this station's numbers start at 1).
        EXPECT_TRUE(list_.GetCaption(list_.ItemCount() - 1).endsWith(" (16)")) << int(style);
    }
    list_.hide();
}

class SortedList : public FileFindListTest {
protected:
    void SetUp() override {
        FileFindListTest::SetUp();
        Add({.channel = 5, .start = At(15, 9, 0), .voice = false, .bytes = 8000});
        Add({.channel = 1, .start = At(15, 9, 1), .comment = true, .readOnly = true, .bytes = 100});
        Add({.channel = 3, .start = At(15, 9, 2), .archived = false, .damaged = true});
        Add({.channel = 2, .start = At(15, 9, 3), .bytes = 4000});
        Add({.channel = 4, .start = At(15, 9, 4), .voice = false, .archived = false, .damaged = true});
        Add({.channel = 0, .start = At(15, 9, 5), .bytes = 0});  // no sound at all
        Scan();
        ASSERT_EQ(list_.ItemCount(), 6);
    }
    std::vector<int> Channels() {
        std::vector<int> channels;
        for (int row = 0; row < list_.ItemCount(); ++row) channels.push_back(int(list_.Item(row).ChannelIndex()));
        return channels;
    }
};

TEST_F(SortedList, EveryKeyOrdersBothWays) {
    auto valid = [](const TFileItem& a) { return (a.Flags & ItemValid) != 0; };
    // Each key as a number to compare, damaged records apart where the key says so.
    struct Key {
        SortKey key;
        std::function<double(const TFileItem&)> value;
    };
    auto validFirst = [&](std::function<double(const TFileItem&)> f) {
        return [=](const TFileItem& a) { return valid(a) ? f(a) : HUGE_VAL; };
    };
    const Key keys[] = {
        {SortKey::Time, [](const TFileItem& a) { return double(a.Start); }},
        {SortKey::Channel, [](const TFileItem& a) { return double(a.ChannelIndex()); }},
        {SortKey::Length, validFirst([](const TFileItem& a) { return GetItemDuration(a); })},
        {SortKey::Invalid, validFirst([](const TFileItem&) { return 0.0; })},
        {SortKey::Archived, [](const TFileItem& a) { return a.Flags & ItemArchive ? 0.0 : 1.0; }},
        {SortKey::Comment, validFirst([](const TFileItem& a) { return a.Flags & ItemComment ? 0.0 : 1.0; })},
        {SortKey::ReadOnly, [](const TFileItem& a) { return a.Flags & ItemReadOnly ? 0.0 : 1.0; }},
        {SortKey::Type, validFirst([](const TFileItem& a) { return a.Flags & ItemVoice ? 0.0 : 1.0; })},
        {SortKey::StopTime, validFirst([](const TFileItem& a) {
             return std::round((localFileTimeToDateTime(a.Start) + GetItemDuration(a)) * 864000);
         })},
        {SortKey::ExpiryTime, validFirst([](const TFileItem& a) { return double(a.KeepUntil); })},
    };
    for (const auto& k : keys) {
        for (bool reversed : {false, true}) {
            list_.SetSortReversed(reversed);
            list_.SetSortKey(k.key);
            for (int row = 1; row < list_.ItemCount(); ++row) {
                const double a = k.value(list_.Item(row - 1)), b = k.value(list_.Item(row));
                EXPECT_TRUE(reversed ? a >= b : a <= b) << "key " << int(k.key) << " row " << row;
            }
        }
    }
    list_.SetSortKey(SortKey::Unsorted);
    EXPECT_EQ(Channels(), (std::vector<int>{5, 1, 3, 2, 4, 0})) << "scan order, even reversed";
}

TEST_F(SortedList, ColumnClickReversesItsOwnKeyOnly) {
    list_.ColumnClick(1);
    EXPECT_EQ(Channels(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    list_.ColumnClick(1);
    EXPECT_TRUE(list_.SortReversed());
    EXPECT_EQ(Channels(), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    list_.ColumnClick(0);  // start time, still reversed
    EXPECT_EQ(list_.CurrentSortKey(), SortKey::Time);
    // The damaged ones take the year of their writing, so they start last.
    EXPECT_EQ(Channels(), (std::vector<int>{4, 3, 0, 2, 1, 5}));
}

TEST_F(SortedList, PicturesAndCells) {
    list_.SetSortKey(SortKey::Channel);
    // Channel 1: valid voice, comment, read-only, archived.
    EXPECT_EQ(list_.GetImageIndex(1), 15);
    list_.SetPlayIndex(1);
    EXPECT_EQ(list_.GetImageIndex(1), 80);
    list_.SetPlayIndex(3);
    EXPECT_EQ(list_.GetImageIndex(1), 15) << "the old mark is gone";
    EXPECT_EQ(list_.GetImageIndex(3), 64 + 65) << "damaged and playing";
    clock_->setWallClock(At(15, 0, 0) + 60);
    EXPECT_EQ(list_.GetImageIndex(1), 15 + 32) << "past its keep-until date";
    EXPECT_EQ(list_.GetImageIndex(99), 64);

    // Every state has a picture of its own at 16 pixels.
    std::set<QByteArray> seen;
    for (int i = 0; i < TFileFindListView::ImageCount; ++i) {
        const QImage image = list_.Image(i, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
    }
    EXPECT_EQ(seen.size(), std::size_t(TFileFindListView::ImageCount));

    list_.SetViewStyle(ViewStyle::Report);
    EXPECT_EQ(list_.CellText(0, int(FileColumn::Length)), "?") << "header only";
    EXPECT_EQ(list_.CellText(5, int(FileColumn::Length)), "00:00:01") << "8000 bytes";
    EXPECT_EQ(list_.CellText(1, int(FileColumn::Undeletable)), "У");
    EXPECT_EQ(list_.CellText(1, int(FileColumn::Comment)), "проверка");
    EXPECT_EQ(list_.CellText(4, int(FileColumn::NotArchived)), "A");
    EXPECT_EQ(list_.CellText(4, int(FileColumn::Damaged)), "И");
    // A damaged record is mended from its header: telemetry, as written.
    EXPECT_EQ(list_.CellText(4, int(FileColumn::Type)), "Телеметрия");
    EXPECT_EQ(list_.CellText(0, int(FileColumn::Channel)), "1");
}

TEST_F(SortedList, CaptionsFollowBoundsAndView) {
    list_.SetSortKey(SortKey::Channel);
    EXPECT_EQ(list_.GetCaption(0), "15.03.2004 09:05:09 (1)");
    list_.SetViewStyle(ViewStyle::Report);
    EXPECT_EQ(list_.GetCaption(0), "15.03.2004 09:05:09");
    list_.SetDisableUpdate(true);
    list_.SetTimeFrom(At(15, 0, 0));
    list_.SetTimeTo(At(15, 12, 0));
    EXPECT_EQ(list_.GetCaption(0), "09:05:09");
    list_.SetTimeTo(At(16, 12, 0));
    EXPECT_EQ(list_.GetCaption(0), "15.03.2004 09:05:09");
}

TEST_F(SortedList, HintsForHeaderAndRow) {
    list_.SetViewStyle(ViewStyle::Report);
    list_.show();
    QHeaderView* header = list_.ReportView()->header();
    const QPoint inLength = header->mapTo(&list_, QPoint(header->sectionViewportPosition(2) + 2, 2));
    EXPECT_EQ(list_.GetHint(inLength).toStdString(), "Продолжительность записи");

    list_.SetSortKey(SortKey::Channel);
    const QRect row = list_.ReportView()->visualRect(list_.ReportView()->model()->index(1, 0));
    const QPoint at = list_.ReportView()->viewport()->mapTo(&list_, row.center());
    TFileInfo info;
    ASSERT_TRUE(LoadFileInfo(info, list_.GetFileName(1)));
    EXPECT_EQ(list_.GetHint(at).toStdString(),
              "Канал 2(Диспетчер)\nНачало: 15 марта 2004 г. 09:01:09\nДлина: " +
                  DurationText(info.Duration) + "\nХранить до 14.04.2004\nПримечание: проверка");
    EXPECT_EQ(list_.GetHint(QPoint(5, list_.height() - 5)), QString());
}

TEST_F(SortedList, SelectionAndWalkInDisplayOrder) {
    list_.SetSortKey(SortKey::Channel);
    list_.SelectAll();
    EXPECT_EQ(list_.SelectedCount(), 6);
    list_.SelectRow(1);
    auto selection = list_.SelectionModel();
    for (int row : {3, 4}) selection->select(list_.ReportView()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(list_.GetFirstFileName(), list_.GetFileName(1));
    EXPECT_EQ(list_.GetNextFileName(), list_.GetFileName(3));
    EXPECT_EQ(list_.GetNextFileName(), list_.GetFileName(4));
    EXPECT_EQ(list_.GetNextFileName(), "");

    // The record of row 3 has gone since the scan: next and previous pass over it.
    const std::string gone = list_.GetFileName(3);
    ASSERT_TRUE(sys::setAttributes(gone, sys::AttrArchive));
    ASSERT_TRUE(sys::deleteFile(gone));
    auto open = [](const std::string& path) {
        TFileInfo info;
        return LoadFileInfo(info, path);
    };
    EXPECT_EQ(list_.StepToPlayable(1, true, true, open), 4);
    EXPECT_EQ(list_.StepToPlayable(4, false, true, open), 1);
    EXPECT_EQ(list_.StepToPlayable(2, true, false, open), 4);
    EXPECT_EQ(list_.StepToPlayable(4, true, true, open), -1);
    EXPECT_EQ(list_.StepToPlayable(-1, true, false, open), 0);
}

TEST_F(SortedList, RescanKeepsTheSameRecordMarked) {
    list_.SetSortKey(SortKey::Channel);
    list_.SetPlayIndex(2);
    list_.SelectRow(3);
    const std::string played = list_.GetFileName(2), selected = list_.GetFileName(3);
    Add({.channel = 1, .start = At(15, 8, 0)});  // lands above both
    list_.Rescan();
    ASSERT_EQ(list_.ItemCount(), 7);
    ASSERT_GE(list_.PlayRow(), 0);
    EXPECT_EQ(list_.GetFileName(list_.PlayRow()), played);
    EXPECT_EQ(list_.PlayRow(), 3);
    EXPECT_EQ(list_.SelectedCount(), 1);
    EXPECT_EQ(list_.GetFirstFileName(), selected);
    EXPECT_EQ(list_.GetImageIndex(list_.PlayRow()) >= TFileFindListView::PlayingImages, true);

    // And through a sort.
    list_.SetSortReversed(true);
    EXPECT_EQ(list_.GetFileName(list_.PlayRow()), played);
    EXPECT_EQ(list_.GetFirstFileName(), selected);
    EXPECT_EQ(list_.RowOfPath(played), list_.PlayRow());
}

}  // namespace
}  // namespace kv
