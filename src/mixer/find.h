#pragma once
// The record search: days, a time of day on the first and the last day, a drive and a
// channel pick the records on the station's drives; the operator selects the ones to load.
// From the list's menu records can also be copied, looked at and saved as WAV files.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

class QLabel;
class QMenu;
class QTimeEdit;

namespace Ui {
class TFormFind;
}

namespace kv {

class TFileFindListView;
class TFormCopyFiles;
class TFormFilePropSafe;
class TFormPlayFileProgress;
class TRangeCalendar;
class TSaveAsWav;

class TFormFind : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 1000;
    /// A record's hint over the list goes after half a second.
    static constexpr int HintHideMs = 500;

    TFormFind(TFormPlayFileProgress& progress, TFormCopyFiles& copy, TFormFilePropSafe& properties,
              QWidget* parent = nullptr);
    ~TFormFind() override;

    /// The drives: every hard disk together first, then each drive of the station.
    void FillDriveList();

    // The handlers.
    void FormShow();
    void BitBtn3Click();
    void CheckBoxChannelClick();
    void CheckBoxFromClick();
    void CheckBoxToClick();
    void FileFindListView1SelectItem();
    void BitBtn4Click();
    void BitBtn5Click();
    void CopyClick();
    void PropsMenuClick();
    void SaveAsWAVClick();
    /// A time menu's item: hour x 12 + minute / 5.
    void TimeItemClick(bool from, int tag);

    /// The chosen records, in list order, for the main window after OK.
    std::string GetFirstFileName();
    std::string GetNextFileName();

    TFileFindListView* FileFindListView1() const;
    TRangeCalendar* MonthCalendar1() const;
    QTimeEdit* DateTimePickerFrom() const;
    QTimeEdit* DateTimePickerTo() const;
    QMenu* PopupMenuTime() const { return timeFrom_; }
    QMenu* PopupMenuTime1() const { return timeTo_; }
    QLabel* StatusPanel(int index) const;
    QString AdviceText() const;
    TSaveAsWav& SaveAsWav() { return *saveWav_; }

    /// How the network drive dialog runs; true when a drive was added.
    std::function<bool(QWidget* parent)> RunNetworkDialog;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::string> selectedPaths() const;

    std::unique_ptr<Ui::TFormFind> ui_;
    TFormPlayFileProgress& progress_;
    TFormCopyFiles& copy_;
    TFormFilePropSafe& properties_;
    std::unique_ptr<TSaveAsWav> saveWav_;
    QMenu* timeFrom_ = nullptr;
    QMenu* timeTo_ = nullptr;
    QLabel* status_[2] = {};
};

}  // namespace kv
