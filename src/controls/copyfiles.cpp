#include "controls/copyfiles.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <filesystem>
#include <system_error>

#include "controls/helphook.h"
#include "controls/strings.h"
#include "foundation/common.h"
#include "foundation/exceptions.h"
#include "foundation/report.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "platform/volume.h"
#include "platform/volume_state.h"
#include "ui_copyfiles.h"

namespace kv {

bool TFormCopyFiles::CopyFilesCancel = false;

namespace {

constexpr int StateRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;
// Between the path and the state text of a line.
const QString Gap(11, QLatin1Char(' '));

QString text(CStr id) { return QString::fromStdString(LoadStr(id)); }

char lowerLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The state pictures, 12 x 12: a grey dot waiting, a blue arrow copying, a green tick, a red cross.
QIcon statePicture(int state) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (state == TFormCopyFiles::Pending) {
        p.setPen(QPen(QColor(110, 110, 110), 1));
        p.setBrush(QColor(200, 200, 200));
        p.drawEllipse(QRectF(2.5, 2.5, 7, 7));
    } else if (state == TFormCopyFiles::Copying) {
        QPainterPath arrow;
        arrow.moveTo(1, 4);
        arrow.lineTo(6, 4);
        arrow.lineTo(6, 1);
        arrow.lineTo(11, 6);
        arrow.lineTo(6, 11);
        arrow.lineTo(6, 8);
        arrow.lineTo(1, 8);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 90, 200));
        p.drawPath(arrow);
    } else if (state == TFormCopyFiles::Copied) {
        p.setPen(QPen(QColor(20, 140, 40), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2, 6.5), QPointF(5, 9.5), QPointF(10, 2.5)}));
    } else {
        p.setPen(QPen(QColor(200, 30, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
        p.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
    }
    return QIcon(pixmap);
}

QString stateText(int state) {
    if (state == TFormCopyFiles::Copying) return text(CStr::CopyCopying);
    if (state == TFormCopyFiles::Copied) return text(CStr::CopyDone);
    if (state > 0) return QString::fromStdString(sys::errorText(static_cast<std::uint32_t>(state))).trimmed();
    return {};
}

std::string folderOf(const std::string& path) {
    const auto cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Creates a station folder and every missing folder above it.
bool createFolders(const std::string& folder) {
    if (folder.size() <= 3 || sys::folderExists(folder)) return true;
    if (!createFolders(folderOf(folder))) return false;
    return sys::createFolder(folder) || sys::lastError() == sys::AlreadyExists;
}

// The same file under two names: the case of a drive letter, or two drives on one folder.
bool sameFile(const std::string& a, const std::string& b) {
    const auto hostA = sys::resolvePath(a);
    const auto hostB = sys::resolvePath(b);
    if (!hostA || !hostB) return false;
    std::error_code ec;
    return std::filesystem::equivalent(*hostA, *hostB, ec);
}

}  // namespace

TFormCopyFiles::TFormCopyFiles(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormCopyFiles>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    THelpHook::SetHelpContext(this, HelpContext);
    setWindowTitle(text(CStr::CopyCaption));
    ui_->Label1->setText(text(CStr::CopyTo));
    ui_->DriveComboBox1->setToolTip(text(CStr::CopyDriveHint));
    ui_->CheckBox1->setText(text(CStr::CopyUpdateAttributes));
    ui_->CheckBox1->setToolTip(text(CStr::CopyUpdateAttributesHint));
    ui_->BitBtn1->setText(text(CStr::CopyOk));
    ui_->BitBtn2->setText(text(CStr::CopyCancel));
    ui_->BitBtn3->setText(text(CStr::CopyHelp));
    ui_->ProgressBar1->setToolTip(text(CStr::CopyFileBarHint));
    ui_->ProgressBar2->setToolTip(text(CStr::CopyFilesBarHint));
    ui_->ProgressBar1->setRange(0, 100);
    ui_->ListBoxFiles->setIconSize(QSize(12, 12));
    fillDrives();
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TFormCopyFiles::CopyFiles);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &TFormCopyFiles::reject);
    connect(ui_->BitBtn3, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
}

TFormCopyFiles::~TFormCopyFiles() = default;

void TFormCopyFiles::fillDrives() {
    const char chosen = TargetDrive();
    ui_->DriveComboBox1->clear();
    for (const char letter : sys::Machine::current().letters()) {
        QString caption = QString(QLatin1Char(letter)) + QStringLiteral(":");
        // Built with the archive page: a removable drive that hangs must not hold the window.
        const auto label = sys::driveLabel(letter);
        if (!label.empty()) caption += QStringLiteral(" [") + QString::fromStdString(label) + QStringLiteral("]");
        ui_->DriveComboBox1->addItem(caption, QVariant(static_cast<int>(letter)));
    }
    if (chosen != 0) SetTargetDrive(chosen);
}

void TFormCopyFiles::showEvent(QShowEvent* event) {
    // Shown over the whole screen, so that long paths and their states read in full; without
    // a window manager the dialog sizes itself.
    if (const QScreen* s = screen()) setGeometry(s->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    fillDrives();
    CopyFilesCancel = false;
    stopRequested_ = false;
    for (int i = 0; i < FileCount(); ++i) setState(i, Pending);
    ui_->ProgressBar2->setRange(0, FileCount() + 1);
    ui_->ProgressBar2->setValue(0);
    ui_->ProgressBar1->setValue(0);
    QDialog::showEvent(event);
}

void TFormCopyFiles::ClearFiles() { ui_->ListBoxFiles->clear(); }

void TFormCopyFiles::AddFile(const std::string& path) {
    auto* item = new QListWidgetItem(ui_->ListBoxFiles);
    item->setData(PathRole, QString::fromStdString(path));
    setState(ui_->ListBoxFiles->count() - 1, Pending);
}

int TFormCopyFiles::FileCount() const { return ui_->ListBoxFiles->count(); }

int TFormCopyFiles::FileState(int line) const {
    return ui_->ListBoxFiles->item(line)->data(StateRole).toInt();
}

QString TFormCopyFiles::LineText(int line) const { return ui_->ListBoxFiles->item(line)->text(); }

void TFormCopyFiles::setState(int line, int state) {
    auto* item = ui_->ListBoxFiles->item(line);
    item->setData(StateRole, state);
    const QString status = stateText(state);
    QString lineText = item->data(PathRole).toString();
    if (!status.isEmpty()) lineText += Gap + status;
    item->setText(lineText);
    item->setToolTip(lineText);
    item->setIcon(statePicture(state));
}

bool TFormCopyFiles::SetTargetDrive(char letter) {
    const int index = ui_->DriveComboBox1->findData(QVariant(static_cast<int>(lowerLetter(letter))));
    if (index < 0) return false;
    ui_->DriveComboBox1->setCurrentIndex(index);
    return true;
}

char TFormCopyFiles::TargetDrive() const {
    const QVariant value = ui_->DriveComboBox1->currentData();
    return value.isValid() ? static_cast<char>(value.toInt()) : '\0';
}

void TFormCopyFiles::SetUpdateAttributes(bool on) { ui_->CheckBox1->setChecked(on); }

void TFormCopyFiles::reject() {
    CopyFilesCancel = true;
    if (running_) {
        stopRequested_ = true;  // the run stops before the next file, the dialog stays
    } else {
        QDialog::reject();
    }
}

void TFormCopyFiles::CopyFiles() {
    if (running_) return;
    int toCopy = 0;
    for (int i = 0; i < FileCount(); ++i) toCopy += FileState(i) != Copied;
    ui_->ProgressBar2->setRange(0, toCopy + 1);
    ui_->ProgressBar2->setValue(1);
    CopyFilesCancel = false;
    stopRequested_ = false;
    running_ = true;
    ui_->BitBtn1->setEnabled(false);
    bool failed = false;
    bool stopped = false;
    for (int i = 0; i < FileCount(); ++i) {
        // The window answers between files only: a file being copied is finished first.
        QCoreApplication::processEvents();
        if (stopRequested_) {
            stopped = true;
            break;
        }
        if (FileState(i) == Copied) continue;
        ui_->ListBoxFiles->setCurrentRow(i);
        setState(i, Copying);
        ui_->ListBoxFiles->repaint();
        const auto code = CopyOneFile(i);
        setState(i, static_cast<int>(code));
        failed = failed || code != 0;
        ui_->ProgressBar2->setValue(ui_->ProgressBar2->value() + 1);
    }
    running_ = false;
    stopRequested_ = false;
    ui_->BitBtn1->setEnabled(true);
    ui_->ProgressBar1->setValue(0);
    ui_->ProgressBar2->setValue(0);
    if (!stopped && !failed) accept();
}

bool TFormCopyFiles::copyProgress(std::uint64_t done, std::uint64_t total) {
    ui_->ProgressBar1->setValue(total == 0 ? 0 : static_cast<int>((done * 100 + total / 2) / total));
    if (CopyFilesCancel) {
        CopyFilesCancel = false;
        return false;
    }
    return true;
}

std::uint32_t TFormCopyFiles::CopyOneFile(int line) {
    const std::string source = ui_->ListBoxFiles->item(line)->data(PathRole).toString().toStdString();
    const char drive = TargetDrive();
    if (!sys::isStationPath(source) || drive == 0) return sys::InvalidName;
    if (lowerLetter(source[0]) == drive) return sys::AccessDenied;
    std::string target = source;
    target[0] = drive;
    // Another letter may lead to the same folder: a copy onto itself would destroy the record.
    if (sameFile(source, target)) return sys::AccessDenied;

    const std::string targetFolder = folderOf(target);
    if (!createFolders(targetFolder)) return sys::lastError();
    if (!CopyFolderTimes(folderOf(source), targetFolder)) {
        report(LoadStr(CStr::CopyFolderTimeError), SevWarning);
    }
    ui_->ProgressBar1->setValue(0);
    if (!sys::copyFile(source, target, false,
                       [this](std::uint64_t done, std::uint64_t total) {
                           return copyProgress(done, total);
                       })) {
        return sys::lastError();
    }
    if (!CopyFileTimes(source, target)) {
        report(LoadStr(CStr::CopyFileTimeError) + target, SevWarning);
    }
    if (ui_->CheckBox1->isChecked()) {
        const auto attributes = sys::getAttributes(source);
        if (attributes == sys::InvalidAttributes ||
            !sys::setAttributes(source, attributes | sys::AttrArchive) ||
            !sys::setAttributes(target, attributes | sys::AttrArchive)) {
            report(LoadStr(CStr::CopyAttributesError) + target, SevWarning);
        }
    }
    return 0;
}

}  // namespace kv
