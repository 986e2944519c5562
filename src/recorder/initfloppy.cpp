#include "recorder/initfloppy.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "controls/formatdrive.h"
#include "controls/helphook.h"
#include "controls/strings.h"
#include "engine/alerts.h"
#include "engine/disklog.h"
#include "engine/options.h"
#include "foundation/exceptions.h"
#include "foundation/fileitem.h"
#include "foundation/names.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "platform/volume.h"
#include "recorder/disklogview.h"
#include "recorder/recorderstrings.h"
#include "ui_initfloppy.h"

namespace kv {

TFormInitFloppy* FormInitFloppy = nullptr;

namespace {

constexpr int HelpContext = 250;
constexpr const char* FolderMask = "????.??.??  ??.??";
constexpr const char* RecordMask = "????_??????.????*";
// The colours of the pie: used and free, or both grey when the size is unknown.
const QColor Used(0xFF, 0, 0), Free(0, 0xFF, 0), Unknown(0x80, 0x80, 0x80);

}  // namespace

TFormInitFloppy::TFormInitFloppy(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormInitFloppy>()) {
    ui_->setupUi(this);
    setWindowTitle(QStr(RStr::FloppyCaption));
    ui_->BitBtn2->setText(QStr(RStr::FloppyCancel));
    ui_->Label2->setText(QStr(RStr::FloppyStatus));
    ui_->PageControl1->setTabText(0, QStr(RStr::FloppyActionsPage));
    ui_->Label1->setText(QStr(RStr::FloppyLabel));
    ui_->Label3->setText(QStr(RStr::FloppyTotal));
    ui_->Label4->setText(QStr(RStr::FloppyFree));
    ui_->LabelTotal->setText(QStr(RStr::FloppyTotalValue));
    ui_->LabelFree->setText(QStr(RStr::FloppyFreeValue));
    ui_->LabelDiskLog->setText(QStr(RStr::FloppyJournalNone));
    ui_->RadioGroup1->setTitle(QStr(RStr::FloppyActions));
    ui_->RadioGroup1->setToolTip(QStr(RStr::FloppyActionsHint));
    const auto items = QStr(RStr::FloppyActionItems).split('\n');
    QRadioButton* radios[] = {ui_->RadioClear, ui_->RadioFormat, ui_->RadioAppend};
    for (int i = 0; i < 3 && i < items.size(); ++i) radios[i]->setText(items[i]);
    ui_->PageControl1->setTabText(1, QStr(RStr::FloppyContentsPage));
    ui_->BitBtn3->setText(QStr(RStr::FloppyHelp));
    ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui_->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui_->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    auto* refresh = new QAction(QStr(RStr::FloppyRefresh), ui_->DirectoryListBox1);
    refresh->setObjectName("Refresh");
    refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui_->DirectoryListBox1->addAction(refresh);
    connect(refresh, &QAction::triggered, this, &TFormInitFloppy::RefreshClick);

    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    files_ = new QFileSystemModel(this);
    files_->setFilter(QDir::Files);
    ui_->DirectoryListBox1->setModel(folders_);
    for (int column = 1; column < folders_->columnCount(); ++column)
        ui_->DirectoryListBox1->hideColumn(column);
    ui_->DirectoryListBox1->setHeaderHidden(true);
    ui_->FileListBox1->setModel(files_);
    connect(ui_->DirectoryListBox1, &QTreeView::clicked, this, &TFormInitFloppy::ShowFolder);
    connect(ui_->PageControl1, &QTabWidget::currentChanged, this,
            &TFormInitFloppy::PageControl1Change);

    FormatDrive = [this](char letter) { return kv::FormatDrive(this, letter); };
    SetLabel = sys::setVolumeLabel;
    Tell = [this](const QString& text) {
        QMessageBox::warning(this, QString::fromStdString(LoadStr(CStr::FormatWarningCaption)), text);
    };
    connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] {
        if (BitBtn1Click()) accept();
    });
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->BitBtn3, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
    THelpHook::SetHelpContext(this, HelpContext);
    if (!FormInitFloppy) FormInitFloppy = this;
}

TFormInitFloppy::~TFormInitFloppy() {
    if (FormInitFloppy == this) FormInitFloppy = nullptr;
}

QString TFormInitFloppy::Root() const {
    return QString(QChar(DriveLetter)) + QStringLiteral(":\\");
}

void TFormInitFloppy::SetAction(Action action) {
    QRadioButton* radios[] = {ui_->RadioClear, ui_->RadioFormat, ui_->RadioAppend};
    radios[action]->setChecked(true);
}

TFormInitFloppy::Action TFormInitFloppy::ChosenAction() const {
    if (ui_->RadioFormat->isChecked()) return Format;
    if (ui_->RadioAppend->isChecked()) return Append;
    return Clear;
}

void TFormInitFloppy::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFormInitFloppy::FormShow() {
    files_->setRootPath(QString());
    ui_->FileListBox1->setRootIndex(QModelIndex());
    setWindowTitle(QStr(RStr::FloppyInsertedIn) + QChar(DriveLetter) + QStringLiteral(":"));
    ui_->Label2->setText(QStr(RStr::FloppyUnknownUse));
    ShowDiskSpace();
    sys::VolumeInfo info;
    sys::readVolume(DriveLetter, info);
    ShowDiskHistory(info.label, info.serial);
    diskLabel_ = QString::fromStdString(info.label);
    ui_->Edit1->setText(diskLabel_);
    if (info.label.empty() && ProgramOptions) {
        ui_->Edit1->setText(ProposedLabel(QString::fromStdString(ProgramOptions->MachineName),
                                          Now(), sys::labelRules(DriveLetter)));
    }
    TDateTime first = 0, last = 0;
    if (!ScanDiskRecords(Root().toStdString(), first, last)) {
        ui_->Label2->setText(QStr(RStr::FloppyNoRecords));
    } else if (first != 0 && last != 0) {
        ui_->Label2->setText(QStr(RStr::FloppyRecordsFrom) +
                             FormatTimeText(first, QStr(RStr::FloppyFirstTime)) +
                             FormatTimeText(last, QStr(RStr::FloppyLastTime)));
    }
    ReadFolders();
}

namespace {

// Latin letters for the Russian alphabet, lower case; the capital takes a capital first letter.
QString Latin(QChar c) {
    static const char* const letters[] = {
        "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
        "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya"};
    const char16_t u = c.unicode();
    QString text;
    if (u >= u'а' && u <= u'я') {
        text = QString::fromLatin1(letters[u - u'а']);
    } else if (u >= u'А' && u <= u'Я') {
        text = QString::fromLatin1(letters[u - u'А']);
        if (!text.isEmpty()) text[0] = text[0].toUpper();
    } else if (u == u'ё' || u == u'Ё') {
        text = u == u'ё' ? QStringLiteral("e") : QStringLiteral("E");
    } else {
        return QStringLiteral("_");
    }
    return text;
}

}  // namespace

QString TFormInitFloppy::ProposedLabel(const QString& machineName, TDateTime today,
                                       sys::LabelRules rules) {
    QString name;
    for (const QChar c : machineName.left(8)) {
        const QString one(c);
        // Followed by a letter: a blank may stand inside a label, never at its end.
        if (sys::validVolumeLabel((one + QStringLiteral("_")).toStdString(), rules))
            name += one;
        else
            name += rules == sys::LabelRules::Fat ? Latin(c) : QStringLiteral("_");
    }
    const auto date = decodeDateTime(today);
    return name.left(8) + QStringLiteral("_") + QString::number(date ? date->day : 0);
}

void TFormInitFloppy::ReadFolders() {
    const auto host = sys::resolvePath(Root().toStdString());
    const QString path = host ? QString::fromStdString(host->string()) : QString();
    folders_->setRootPath(path);
    ui_->DirectoryListBox1->setRootIndex(folders_->index(path));
    ShowFolder(folders_->index(path));
}

void TFormInitFloppy::ShowFolder(const QModelIndex& index) {
    const auto path = folders_->filePath(index);
    files_->setRootPath(path);
    ui_->FileListBox1->setRootIndex(files_->index(path));
}

void TFormInitFloppy::PageControl1Change(int page) {
    if (page == 1) ReadFolders();
}

void TFormInitFloppy::ShowDiskSpace() {
    const auto space = sys::volumeSpace(DriveLetter);
    const QString letter = QString(QChar(DriveLetter));
    if (space.totalBytes < 0 || space.freeBytes < 0) {
        ui_->Pie->SetUsedcolor(Unknown);
        ui_->Pie->SetBasecolor(Unknown);
        ui_->Pie->SetPosition(100);
        ui_->Pie->setToolTip(QStr(RStr::FloppyNoSpace) + letter);
        ui_->LabelTotal->setText(QStringLiteral("???"));
        ui_->LabelFree->setText(QStringLiteral("???"));
        return;
    }
    const auto total = space.totalBytes, free = space.freeBytes;
    ui_->Pie->SetUsedcolor(Used);
    ui_->Pie->SetBasecolor(Free);
    // A medium that reports no size at all shows as empty.
    ui_->Pie->SetPosition(total > 0 ? static_cast<int>((total - free) * 100 / total) : 0);
    const auto bytes = QStr(RStr::FloppyHintBytes);
    ui_->Pie->setToolTip(QStr(RStr::FloppyHintDisk) + letter + QStringLiteral(":\\") +
                         QStr(RStr::FloppyHintTotal) + QString::number(total) + bytes +
                         QStr(RStr::FloppyHintFree) + QString::number(free) + bytes +
                         QStr(RStr::FloppyHintUsed) + QString::number(total - free) + bytes);
    ui_->LabelTotal->setText(QString::number(total / 1048576) + QStr(RStr::FloppyMegabytes));
    ui_->LabelFree->setText(QString::number(free / 1048576) + QStr(RStr::FloppyMegabytes));
}

void TFormInitFloppy::ShowDiskHistory(const std::string& label, std::uint32_t serial) {
    TDateTime first = 0, last = 0;
    if (!DiskJournal || !DiskJournal->Disks().FindTimes(label, serial, first, last)) {
        ui_->LabelDiskLog->setText(QStr(RStr::FloppyJournalUnknown));
        return;
    }
    ui_->LabelDiskLog->setText(QStr(RStr::FloppyJournalFrom) +
                               FormatTimeText(first, QStr(RStr::FloppyFirstTime)) +
                               (last != 0 ? FormatTimeText(last, QStr(RStr::FloppyLastTime))
                                          : QStr(RStr::FloppyUnfinished)));
}

bool TFormInitFloppy::ScanDiskRecords(const std::string& root, TDateTime& first, TDateTime& last) {
    first = last = 0;
    std::vector<sys::DirEntry> folders;
    sys::findFiles(root + FolderMask, folders);
    std::string latest;
    bool found = false;
    for (const auto& folder : folders) {
        if (!folder.isDirectory()) continue;
        const TDateTime t = HourFolderTime(root + folder.name);
        if (!found) {
            first = last = t;
            latest = folder.name;
            found = true;
        } else if (t > last) {
            last = t;
            latest = folder.name;
        } else if (t < first) {
            first = t;
        }
    }
    if (!found) return false;
    // The record's start in local time, as the catalogue reads it from the file's times.
    std::vector<sys::DirEntry> files;
    sys::findFiles(root + latest + "\\" + RecordMask, files);
    for (const auto& entry : files) {
        TFileItem item;
        if (!MakeFileItem(item, entry)) continue;
        last = std::max(last, localFileTimeToDateTime(item.Start));
    }
    return true;
}

void TFormInitFloppy::ClearDisk() {
    const auto root = Root().toStdString();
    std::vector<sys::DirEntry> folders;
    sys::findFiles(root + FolderMask, folders);
    for (const auto& folder : folders) {
        if (!folder.isDirectory() || !IsHourFolderName(folder.name)) continue;
        const auto path = root + folder.name;
        std::vector<sys::DirEntry> files;
        sys::findFiles(path + "\\" + RecordMask, files);
        for (const auto& file : files) {
            if (file.isDirectory()) continue;
            QApplication::processEvents();
            // A protected record is read-only: the file system keeps it.
            sys::deleteFile(path + "\\" + file.name);
            QApplication::processEvents();
        }
        sys::removeFolder(path);  // stays when something else is left in it
    }
    ShowDiskSpace();
}

void TFormInitFloppy::SetBusy(bool busy) {
    busy_ = busy;
    ui_->BitBtn1->setEnabled(!busy);
    ui_->BitBtn2->setEnabled(!busy);
}

void TFormInitFloppy::reject() {
    if (!busy_) QDialog::reject();
}

void TFormInitFloppy::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool TFormInitFloppy::BitBtn1Click() {
    if (busy_) return false;
    const auto label = ui_->Edit1->text().toStdString();
    // A disk that keeps the label it came with is not labelled again: the label is its own,
    // whatever this station would let the operator type. A format takes it away.
    const bool keepLabel = ChosenAction() != Format && !diskLabel_.isEmpty() &&
                           ui_->Edit1->text() == diskLabel_;
    // The label is checked before anything is done to the disk.
    if (!keepLabel && !sys::validVolumeLabel(label, sys::labelRules(DriveLetter))) {
        Tell(QString::fromStdString(LoadStr(CStr::LabelInvalid)));
        return false;
    }
    switch (ChosenAction()) {
        case Clear:
            ui_->Label2->setText(QStr(RStr::FloppyClearing));
            SetBusy(true);
            ClearDisk();
            SetBusy(false);
            ui_->Label2->setText(QStr(RStr::FloppyCleared));
            break;
        case Format: {
            DriveLetter = static_cast<char>(std::tolower(static_cast<unsigned char>(DriveLetter)));
            const auto before = ui_->Label2->text();
            ui_->Label2->setText(QStr(RStr::FloppyFormatting));
            SetBusy(true);
            // The folder list lets go of the drive while it is formatted.
            folders_->setRootPath(QApplication::applicationDirPath());
            files_->setRootPath(QApplication::applicationDirPath());
            int result = 1;
            try {
                result = FormatDrive(DriveLetter);
            } catch (...) {
            }
            SetBusy(false);
            ReadFolders();
            ui_->Label2->setText(before);
            ShowDiskSpace();
            if (result != 0) return false;
            break;
        }
        case Append:
            break;
    }
    if (!keepLabel && !SetLabel(DriveLetter, label)) {
        PostAlert(LoadStr(RStr::FloppyLabelNotSet) + std::string(1, DriveLetter) + ":  " +
                      sys::lastErrorText(),
                  SevError);
    }
    return true;
}

}  // namespace kv
