#include "recorder/confirmdrivechange.h"

#include <QEvent>
#include <QPushButton>
#include <QStyle>

#include "controls/helphook.h"
#include "recorder/recorderstrings.h"
#include "ui_confirmdrivechange.h"

namespace kv {

TFormConfirmDriveChange* FormConfirmDriveChange = nullptr;

TFormConfirmDriveChange::TFormConfirmDriveChange(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormConfirmDriveChange>()) {
    ui_->setupUi(this);
    setWindowTitle(QStr(RStr::ConfirmCaption));
    ui_->LabelInfo->setText(QStr(RStr::ConfirmInfo));
    ui_->BitBtn1->setText(QStr(RStr::ConfirmAppend));
    ui_->BitBtn2->setText(QStr(RStr::ConfirmCancel));
    ui_->BitBtn3->setText(QStr(RStr::ConfirmErase));
    ui_->Icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ui_->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui_->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    setMouseTracking(true);
    for (auto* button : {ui_->BitBtn1, ui_->BitBtn2, ui_->BitBtn3}) {
        button->setMouseTracking(true);
        button->installEventFilter(this);
    }
    connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { done(Append); });
    connect(ui_->BitBtn2, &QPushButton::clicked, this, [this] { done(Cancel); });
    connect(ui_->BitBtn3, &QPushButton::clicked, this, [this] { done(Erase); });
    THelpHook::SetHelpContext(this, 260);
    if (!FormConfirmDriveChange) FormConfirmDriveChange = this;
}

TFormConfirmDriveChange::~TFormConfirmDriveChange() {
    if (FormConfirmDriveChange == this) FormConfirmDriveChange = nullptr;
}

void TFormConfirmDriveChange::BitBtn1MouseMove() { ui_->LabelInfo->setText(QStr(RStr::ConfirmAppendHint)); }
void TFormConfirmDriveChange::BitBtn2MouseMove() { ui_->LabelInfo->setText(QStr(RStr::ConfirmCancelHint)); }
void TFormConfirmDriveChange::BitBtn3MouseMove() { ui_->LabelInfo->setText(QStr(RStr::ConfirmEraseHint)); }
void TFormConfirmDriveChange::FormMouseMove() { ui_->LabelInfo->setText(QStr(RStr::ConfirmInfo)); }

bool TFormConfirmDriveChange::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        if (watched == ui_->BitBtn1) BitBtn1MouseMove();
        if (watched == ui_->BitBtn2) BitBtn2MouseMove();
        if (watched == ui_->BitBtn3) BitBtn3MouseMove();
    }
    // The text and the icon take no mouse moves of their own: leaving a button for them is
    // leaving it for the rest of the window.
    if (event->type() == QEvent::Leave &&
        (watched == ui_->BitBtn1 || watched == ui_->BitBtn2 || watched == ui_->BitBtn3))
        FormMouseMove();
    return QDialog::eventFilter(watched, event);
}

void TFormConfirmDriveChange::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove();
    QDialog::mouseMoveEvent(event);
}

// Every showing starts with the warning, whatever the mouse explained last time.
void TFormConfirmDriveChange::showEvent(QShowEvent* event) {
    FormMouseMove();
    QDialog::showEvent(event);
}

}  // namespace kv
