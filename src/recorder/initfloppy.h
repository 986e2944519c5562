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
#include "platform/volume.h"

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
    /// name and "_" with the day of the month, in characters the disk's file system takes:
    /// on FAT, Cyrillic letters are written in Latin ones and what FAT refuses becomes "_".
    static QString ProposedLabel(const QString& machineName, TDateTime today,
                                 sys::LabelRules rules = sys::LabelRules::Exfat);

    void SetAction(Action action);
    Action ChosenAction() const;

    /// The format window; 0 when the disk was formatted. The platform's window unless a test
    /// replaces it.
    std::function<int(char letter)> FormatDrive;
    /// Gives the medium in the drive its label (sys::setVolumeLabel unless a test replaces it).
    std::function<bool(char letter, const std::string& label)> SetLabel;
    /// A message box about refused input, unless a test replaces it.
    std::function<void(const QString& text)> Tell;

    /// Nothing closes the dialog while the disk is being cleared or formatted: the click
    /// that started the work decides how it ends.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString Root() const;
    void ReadFolders();
    void RefreshClick() { ReadFolders(); }
    void ShowFolder(const QModelIndex& index);
    void PageControl1Change(int page);

    void SetBusy(bool busy);

    std::unique_ptr<Ui::TFormInitFloppy> ui_;
    QString diskLabel_;  // the label the disk had when the dialog was filled
    bool busy_ = false;  // a clear or a format runs
    QFileSystemModel* folders_ = nullptr;
    QFileSystemModel* files_ = nullptr;
};

extern TFormInitFloppy* FormInitFloppy;

}  // namespace kv
