#include "recorder/memorywarning.h"

#include <QScreen>

#include "recorder/recorderstrings.h"
#include "ui_memorywarning.h"

namespace kv {

TFormMemoryWarning* FormMemoryWarning = nullptr;

bool IsPageFileLow(const sys::MemoryStatus& status) {
    return status.totalPageFile != 0 && status.availablePageFile < LowPageFileLimit;
}

bool IsPageFileLow() { return IsPageFileLow(sys::memoryStatus()); }

TFormMemoryWarning::TFormMemoryWarning(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormMemoryWarning>()) {
    ui_->setupUi(this);
    // A fixed box with nothing but its caption and OK, above every other window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setModal(false);
    setWindowTitle(QStr(RStr::MemWarningCaption));
    ui_->LabelText->setText(QStr(RStr::MemWarningText));
    ui_->ButtonOk->setText(QStr(RStr::MemWarningOk));
    connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

TFormMemoryWarning::~TFormMemoryWarning() = default;

bool TFormMemoryWarning::ShowIfLow(const sys::MemoryStatus& status) {
    if (!IsPageFileLow(status)) return false;
    if (!isVisible()) {
        adjustSize();
        const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                                          : screen()->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    raise();
    return true;
}

}  // namespace kv
