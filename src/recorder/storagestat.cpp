#include "recorder/storagestat.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QStyle>

#include <algorithm>
#include <vector>

#include "controls/helphook.h"
#include "engine/device.h"
#include "engine/options.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/filesystem.h"
#include "recorder/recorderstrings.h"
#include "ui_storagestat.h"

namespace kv {

namespace {
constexpr int ContextWindow = 860;
}

TFormStorageStat::TFormStorageStat(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormStorageStat>()) {
    ui_->setupUi(this);
    setWindowTitle(QStr(RStr::StatCaption));
    ui_->LabelTotalCaption->setText(QStr(RStr::StatTotal));
    ui_->LabelFreeCaption->setText(QStr(RStr::StatFree));
    ui_->LabelUsedCaption->setText(QStr(RStr::StatUsed));
    ui_->LabelCanBeDeletedCaption->setText(QStr(RStr::StatCanBeDeleted));
    ui_->LabelStatus->setText(QStr(RStr::StatPressRefresh));
    ui_->BitBtn1->setText(QStr(RStr::StatClose));
    ui_->ButtonRefresh->setText(QStr(RStr::StatRefresh));
    ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui_->ButtonRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui_->PieGauge->SetPosition(0);
    // The figures grow while collecting; the window never gets narrower than they need.
    for (auto* value : {ui_->LabelTotal, ui_->LabelFree, ui_->LabelUsed, ui_->LabelCanBeDeleted})
        value->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000000 Мб.")));
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    connect(ui_->ButtonRefresh, &QPushButton::clicked, this, &TFormStorageStat::ButtonRefreshClick);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TFormStorageStat::Stop);
    THelpHook::SetHelpContext(this, ContextWindow);
}

TFormStorageStat::~TFormStorageStat() = default;

QString TFormStorageStat::MegabytesText(std::int64_t bytes) {
    if (bytes < 0) return QStringLiteral("?");
    return QString::number(bytes / 1024 / 1024) + QStr(RStr::StatMegabytes);
}

int TFormStorageStat::Percent(std::int64_t part, std::int64_t whole) {
    // A drive that cannot be measured reports 0 or -1: never a divisor.
    if (whole <= 0 || part <= 0) return 0;
    const auto share = part <= INT64_MAX / 100 ? part * 100 / whole : part / (whole / 100);
    return static_cast<int>(std::min<std::int64_t>(share, 100));
}

void TFormStorageStat::Stop() {
    stop_ = true;
    hide();
}

void TFormStorageStat::reject() {
    // Escape closes the window as "Закрыть" does.
    stop_ = true;
    QDialog::reject();
}

void TFormStorageStat::ShowTotals() {
    ui_->LabelUsed->setText(MegabytesText(used_));
    ui_->LabelCanBeDeleted->setText(MegabytesText(deletable_));
}

void TFormStorageStat::ButtonRefreshClick() {
    // The window keeps working while it collects; a second press meanwhile would start a
    // collection inside this one, and this one would then add to the other's totals.
    if (collecting_) return;
    collecting_ = true;
    ui_->ButtonRefresh->setEnabled(false);
    stop_ = false;
    std::int64_t total = -1, free = -1;
    if (TDevice* devices = StorageDevices.load()) {
        total = devices->TotalBytes(0);
        free = devices->FreeBytes(0);
    }
    ui_->LabelTotal->setText(MegabytesText(total));
    ui_->LabelFree->setText(MegabytesText(free));
    // The gauge shows the share of the hard disk in use.
    ui_->PieGauge->SetPosition(free >= 0 ? Percent(total - free, total) : 0);

    const double now = Now();
    used_ = deletable_ = 0;
    ShowTotals();
    const std::string letters =
        useSettings_ ? (ProgramOptions ? ProgramOptions->Device[0].Drives : std::string())
                     : drives_;
    for (const char letter : letters) {
        if (stop_) break;
        collectDrive(letter, now);
    }
    collecting_ = false;
    ui_->ButtonRefresh->setEnabled(true);
    ui_->LabelStatus->setText(QStr(RStr::StatCollectedAt) +
                              QString::fromStdString(formatLongDate(now) + ' ' +
                                                     formatLongTime(now)));
}

void TFormStorageStat::collectDrive(char letter, double now) {
    ui_->LabelStatus->setText(QStr(RStr::StatCollecting) + QChar::fromLatin1(letter));
    const std::string root = std::string(1, letter) + ":\\";
    std::vector<sys::DirEntry> folders;
    if (!sys::findFiles(root + "????.??.??  ??.??", folders)) return;
    for (const auto& folder : folders) {
        if (!folder.isDirectory() || !IsHourFolderName(folder.name)) continue;
        const std::string path = root + folder.name + "\\";
        std::vector<sys::DirEntry> files;
        if (!sys::findFiles(path + "????_??????.????*", files)) continue;
        for (const auto& file : files) {
            if (file.isDirectory()) continue;
            TFileInfo info;
            if (!LoadFileInfo(info, path + file.name)) continue;
            const auto size = static_cast<std::int64_t>(info.FileSize);
            used_ += size;
            if (!info.Protected && KeepUntilTime(info) < now) deletable_ += size;
            ShowTotals();
            QApplication::processEvents();
            if (stop_) return;
        }
    }
}

}  // namespace kv
