// The journal window: grid texts, sorting by header, highlighting of the disks in the drives,
// deleting, and printing both pages to PDF.
#include <gtest/gtest.h>

#include <QFile>
#include <QTableWidget>
#include <QTextEdit>

#include <fstream>

#include "engine/disklog.h"
#include "platform/clock.h"
#include "recorder/disklogview.h"
#include "recorder/recorderstrings.h"
#include "support/fixture.h"

namespace kv {
namespace {

class DiskLogView : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        DiskListSortColumn = 0;
        DiskListSortDescending = false;
        list_ = std::make_unique<TDiskLogList>();
        const TDateTime day = *encodeDateTime({2004, 3, 15, 14, 5, 0, 0});
        list_->AddOrUpdate("Бета", 2, day, day + 1.5);
        list_->AddOrUpdate("Альфа", 1, day + 2, day + 2);  // equal times
        list_->AddOrUpdate("Гамма", 3, day - 3, day + 4);
        form_ = std::make_unique<TFormDiskLog>();
        form_->SetDiskList(list_.get());
        log_ = home_ / "disklog.txt";
        std::ofstream(log_, std::ios::binary) << "first line\r\nsecond line\r\nthird line\r\n";
        form_->SetEventLogPath(log_.string());
        grid_ = form_->findChild<QTableWidget*>("DiskGrid");
        form_->resize(541, 274);
        form_->Prepare();
    }
    void TearDown() override {
        form_.reset();
        list_.reset();
        StationTest::TearDown();
    }
    QString cell(int r, int c) const { return grid_->item(r, c)->text(); }
    QStringList column0() const {
        QStringList out;
        for (int r = 0; r < grid_->rowCount(); ++r) out << cell(r, 0);
        return out;
    }
    static bool IsPdf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.read(4) == "%PDF";
    }
    std::unique_ptr<TDiskLogList> list_;
    std::unique_ptr<TFormDiskLog> form_;
    std::filesystem::path log_;
    QTableWidget* grid_ = nullptr;
};

TEST_F(DiskLogView, GridTextsAndSortingByHeader) {
    ASSERT_EQ(grid_->rowCount(), 3);
    EXPECT_EQ(column0(), (QStringList{"Альфа (#1)", "Бета (#2)", "Гамма (#3)"}));
    EXPECT_EQ(cell(0, 1), "17 мар 04 г. 14 ч. 05 мин. ");
    EXPECT_EQ(cell(0, 3), "Нет записей");
    EXPECT_EQ(grid_->horizontalHeaderItem(0)->text(), "Метка диска ^");

    form_->SortByColumn(0);  // the same column: the direction turns
    EXPECT_EQ(column0(), (QStringList{"Гамма (#3)", "Бета (#2)", "Альфа (#1)"}));
    EXPECT_EQ(grid_->horizontalHeaderItem(0)->text(), "Метка диска v");
    form_->SortByColumn(1);  // another column keeps the direction
    EXPECT_EQ(column0(), (QStringList{"Альфа (#1)", "Бета (#2)", "Гамма (#3)"}));
    EXPECT_EQ(grid_->horizontalHeaderItem(1)->text(), "Начало записи v");
    form_->SortByColumn(1);
    EXPECT_EQ(column0(), (QStringList{"Гамма (#3)", "Бета (#2)", "Альфа (#1)"}));
}

TEST_F(DiskLogView, SerialShowsAsSigned) {
    list_->AddOrUpdate("Дельта", 0xFFFFFFFEu, 0, 0);
    form_->FillGrid();
    EXPECT_TRUE(column0().contains("Дельта (#-2)"));
}

TEST_F(DiskLogView, OnlyTheDisksInTheDrivesStandOut) {
    form_->DiskInDrive1.SetLabel("Бета");
    form_->DiskInDrive1.Serial = 2;
    form_->DiskInDrive2.Serial = 0;  // no disk in drive 2
    form_->FillGrid();
    EXPECT_FALSE(form_->IsDiskInDrive(0));
    EXPECT_TRUE(form_->IsDiskInDrive(1));
    EXPECT_FALSE(form_->IsDiskInDrive(2));
    // Same serial, other label: another disk.
    form_->DiskInDrive1.SetLabel("Бета2");
    form_->FillGrid();
    EXPECT_FALSE(form_->IsDiskInDrive(1));
}

TEST_F(DiskLogView, DeleteRemovesTheSelectedDisk) {
    grid_->selectRow(1);
    form_->DeleteSelected();
    EXPECT_EQ(column0(), (QStringList{"Альфа (#1)", "Гамма (#3)"}));
    EXPECT_EQ(list_->Count(), 2u);
}

TEST_F(DiskLogView, EventLogAndItsBackup) {
    auto* text = form_->findChild<QTextEdit*>("RichEditLog");
    EXPECT_EQ(text->toPlainText(), "first line\nsecond line\nthird line\n");
    form_->LoadBakClick();  // there is none
    EXPECT_TRUE(text->toPlainText().isEmpty());
}

TEST_F(DiskLogView, BothPagesPrintToPdf) {
    const auto dir = QString::fromStdString(home_.string());
    form_->SelectPage(TFormDiskLog::Page::Disks);
    grid_->selectRow(1);
    ASSERT_TRUE(form_->PrintPageToPdf(dir + "/disks.pdf", false));
    ASSERT_TRUE(form_->PrintPageToPdf(dir + "/disks-selection.pdf", true));
    form_->SelectPage(TFormDiskLog::Page::Events);
    ASSERT_TRUE(form_->PrintPageToPdf(dir + "/events.pdf", false));
    for (const char* name : {"/disks.pdf", "/disks-selection.pdf", "/events.pdf"})
        EXPECT_TRUE(IsPdf(dir + name)) << name;
}

}  // namespace
}  // namespace kv
