#pragma once
// The journal window: the known removable disks, with the disks now in the two removable
// drives standing out, and the text of the disk event log. The disk list itself belongs to the
// disk journal; this window sorts it, deletes from it and prints either page.
#include <QDialog>

#include <memory>
#include <string>

#include "engine/disklog.h"

class QPrinter;

namespace Ui {
class TFormDiskLog;
}

namespace kv {

/// A time in the journal's grid format ("dd mmm yy г. hh ч. nn мин. "); "???" when it cannot
/// be shown.
QString DiskLogTimeText(TDateTime time);
/// A time in a format of the string table: dddddd the long date, dd, mmm, yy, hh and nn;
/// everything else is copied. "???" for a time that is no date.
QString FormatTimeText(TDateTime time, const QString& format);

class TFormDiskLog : public QDialog {
    Q_OBJECT

public:
    enum class Page { Disks = 0, Events = 1 };

    explicit TFormDiskLog(QWidget* parent = nullptr);
    ~TFormDiskLog() override;

    /// The list shown; by default the disk journal's, looked up at each use (null: none).
    void SetDiskList(TDiskLogList* list) { list_ = list; useJournal_ = false; }
    /// The event log (host path); by default the disk journal's file beside the program.
    void SetEventLogPath(std::string path) { eventLog_ = std::move(path); }

    /// Notes the disks now in removable drives 1 and 2, then shows the window modally.
    void ShowDiskLog();

    TDiskLogEntry DiskInDrive1, DiskInDrive2;

    // What the window's handlers do; public for the main window and tests.
    void Prepare();  // column widths and headers, grid and event log
    void FillGrid();
    void SortByColumn(int column);
    void DeleteSelected();
    void LoadEventLog();
    void RefreshClick() { LoadEventLog(); }
    void LoadBakClick();
    void SelectPage(Page page);
    /// Prints the shown page to a printer that is set up; selectionOnly prints the selected
    /// rows, or the selected lines of the event log. False when the job could not be done.
    bool PrintPage(QPrinter& printer, bool selectionOnly);
    /// The same into a PDF file (host path).
    bool PrintPageToPdf(const QString& path, bool selectionOnly);
    /// True when the row's disk is one of the two in the drives.
    bool IsDiskInDrive(int row) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDiskLogList* list() const;
    void loadLogFile(const std::string& path);
    void BitBtnPrintClick();

    std::unique_ptr<Ui::TFormDiskLog> ui_;
    TDiskLogList* list_ = nullptr;
    bool useJournal_ = true;
    std::string eventLog_;
};

}  // namespace kv
