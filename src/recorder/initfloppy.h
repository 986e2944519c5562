#pragma once
// The disk dialog: shown when a disk in removable drive 1 or 2 is to be used as a new disk.
// It tells how much room the disk has, which record times it holds and what the disk journal
// knows of it; lets the operator clear the records from it, format it, or append to it; and
// gives it its volume label.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

class QFileSystemModel;

namespace Ui {
class TFormInitFloppy;
}

namespace kv {

class TFormInitFloppy : public QDialog {
    Q_OBJECT

public:
    enum Action { Clear = 0, Format = 1, Append = 2 };

    explicit TFormInitFloppy(QWidget* parent = nullptr);
    ~TFormInitFloppy() override;

    /// The drive to work on; set before every showing.
    char DriveLetter = 'a';

    /// Fills the dialog for DriveLetter; runs whenever it is shown.
    void FormShow();
    /// OK: the chosen action, then the label. False while the dialog is to stay open.
    bool BitBtn1Click();
    /// Deletes the records of the record folders in the root and the folders left empty.
    /// Protected records, other files and other folders stay.
    void ClearDisk();
    void ShowDiskSpace();
    void ShowDiskHistory(const std::string& label, std::uint32_t serial);
    /// The earliest record folder's time and the latest record's start on a disk; false when
    /// it has no record folder.
    static bool ScanDiskRecords(const std::string& root, TDateTime& first, TDateTime& last);
    /// The label proposed for a disk without one: the first 8 characters of the station's
    /// name and "_" with the day of the month.
    static QString ProposedLabel(const QString& machineName, TDateTime today);

    void SetAction(Action action);
    Action ChosenAction() const;

    /// The format window; 0 when the disk was formatted. The platform's window unless a test
    /// replaces it.
    std::function<int(char letter)> FormatDrive;
    /// A message box about refused input, unless a test replaces it.
    std::function<void(const QString& text)> Tell;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString Root() const;
    void ReadFolders();
    void ShowFolder(const QModelIndex& index);
    void PageControl1Change(int page);

    std::unique_ptr<Ui::TFormInitFloppy> ui_;
    QFileSystemModel* folders_ = nullptr;
    QFileSystemModel* files_ = nullptr;
};

extern TFormInitFloppy* FormInitFloppy;

}  // namespace kv
