#include "controls/playfileprogress.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "controls/strings.h"
#include "ui_playfileprogress.h"

namespace kv {

namespace {
QString text(CStr id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

TFormPlayFileProgress::TFormPlayFileProgress(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormPlayFileProgress>()) {
    ui_->setupUi(this);
    // A caption without buttons: the window goes away only when the caller closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(text(CStr::ProgressCaption));
    ui_->Label1->setText(text(CStr::ProgressLabel));
    ui_->BitBtn1->setText(text(CStr::ProgressCancel));
    ui_->ProgressBar1->setRange(0, 100);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { Cancel(); });
}

TFormPlayFileProgress::~TFormPlayFileProgress() = default;

void TFormPlayFileProgress::StartJob(const QString& jobText) {
    ui_->Label1->setText(jobText);
    ui_->ProgressBar1->setValue(0);
    Cancelled = false;
}

QString TFormPlayFileProgress::JobText() const { return ui_->Label1->text(); }
int TFormPlayFileProgress::Position() const { return ui_->ProgressBar1->value(); }

bool TFormPlayFileProgress::DecodeProgress(std::int64_t done, std::int64_t total) {
    // 64 bits hold done x 100 for any record the format can describe.
    std::int64_t percent = total > 0 && done > 0 ? done * 100 / total : 0;
    if (percent > 100) percent = 100;
    if (percent == ui_->ProgressBar1->value()) return true;
    ui_->ProgressBar1->setValue(static_cast<int>(percent));
    QCoreApplication::processEvents();
    return !Cancelled;
}

ProgressCallback TFormPlayFileProgress::Callback() {
    return [this](std::int64_t done, std::int64_t total) { return DecodeProgress(done, total); };
}

void TFormPlayFileProgress::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormPlayFileProgress::showEvent(QShowEvent* event) {
    ui_->ProgressBar1->setValue(0);
    Cancelled = false;
    QDialog::showEvent(event);
}

}  // namespace kv
