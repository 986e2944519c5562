// The storage statistics: shares of a size that may be 0 or unknown (-1), and a collection
// without storage devices or record folders.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "recorder/recorderstrings.h"
#include "recorder/storagestat.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

TEST(StorageStat, SharesNeverDivideByAnUnknownSize) {
    struct Case {
        std::int64_t part, whole;
        int percent;
    } cases[] = {{5, 0, 0}, {5, -1, 0}, {0, 10, 0}, {-1, 10, 0}, {3, 4, 75}, {12, 10, 100},
                 {INT64_MAX / 2, INT64_MAX, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(TFormStorageStat::Percent(c.part, c.whole), c.percent) << c.part << "/" << c.whole;
    installRecorderStrings();
    EXPECT_EQ(TFormStorageStat::MegabytesText(-1), "?");
    EXPECT_EQ(TFormStorageStat::MegabytesText(3 * 1024 * 1024 - 1), "2 Мб.");
}

class StorageStatCollect : public test::StationTest {};

TEST_F(StorageStatCollect, ADriveWithoutRecordFoldersAddsNothing) {
    installRecorderStrings();
    TFormStorageStat form;
    form.SetDrives("c");
    form.ButtonRefreshClick();
    EXPECT_EQ(form.UsedBytes(), 0);
    EXPECT_EQ(form.DeletableBytes(), 0);
    EXPECT_EQ(form.findChild<QLabel*>("LabelTotal")->text(), "?");  // no storage devices
    EXPECT_TRUE(form.findChild<QLabel*>("LabelStatus")->text().startsWith(
        "Статистика использования места на диске от \n"));
}

TEST_F(StorageStatCollect, APressWhileCollectingDoesNotCountTwice) {
    installRecorderStrings();
    // Two records, long expired (15 March 2004): both used and both deletable.
    const std::string data(16000, '\x55');
    const auto folder = driveC_ / "2004.03.15  14.05";
    std::filesystem::create_directories(folder);
    test::WriteRecord(folder / "0315_140509.0103", test::SampleInfo(), data);
    test::WriteRecord(folder / "0315_140609.0103", test::SampleInfo(), data);
    const auto expected = static_cast<std::int64_t>(2 * std::filesystem::file_size(folder / "0315_140509.0103"));

    TFormStorageStat form;
    form.SetDrives("c");
    auto* refresh = form.findChild<QPushButton*>("ButtonRefresh");
    // Pressed again while the first file is being counted.
    QTimer::singleShot(0, refresh, [refresh] { refresh->click(); });
    form.ButtonRefreshClick();
    EXPECT_EQ(form.UsedBytes(), expected);
    EXPECT_EQ(form.DeletableBytes(), expected);
    EXPECT_TRUE(refresh->isEnabled());
}

}  // namespace
}  // namespace kv
