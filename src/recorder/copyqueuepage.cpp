#include "recorder/copyqueuepage.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTextStream>

#include <algorithm>
#include <string>

#include "controls/helphook.h"
#include "engine/alerts.h"
#include "engine/gui.h"
#include "engine/threadcopy.h"
#include "foundation/exceptions.h"
#include "recorder/recorderstrings.h"
#include "ui_copyqueuepage.h"

namespace kv {

namespace {

constexpr int TagRole = Qt::UserRole;
constexpr int HelpContext = 410;

// The layout's caption is kept when the table has no text for it.
void setText(QWidget* w, int id) {
    const auto text = sys::loadString(id);
    if (text.empty()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(QString::fromStdString(text));
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(QString::fromStdString(text));
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(QString::fromStdString(text));
}

}  // namespace

TCopyQueuePage::TCopyQueuePage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TCopyQueuePage>()) {
    ui_->setupUi(this);
    setText(ui_->LabelBadCopyQueueCount, 10218);
    setText(ui_->GroupBox2, 10219);
    setText(ui_->BtnCopyResumeAll, 10220);
    setText(ui_->BtnCopyResume, 10221);
    setText(ui_->BtnCopyDelete, 10222);
    setText(ui_->BtnCopyClear, 10223);
    setText(ui_->BtnCopySave, 10224);
    setText(ui_->LabelGoodCopyQueueCount, 10225);
    setText(ui_->GroupBox1, 10226);
    setText(ui_->CheckBoxEnableGoodCopyQueue, 10227);
    setText(ui_->LabelCurrentCopyOp, 10228);
    setText(ui_->LabelCurrentCopyProgress, 10229);
    setText(ui_->BtnCancelCopyOp, 10230);

    ui_->BtnCancelCopyOp->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui_->BtnCopyResumeAll->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    ui_->BtnCopyResume->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui_->BtnCopyDelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    ui_->BtnCopyClear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    ui_->BtnCopySave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    connect(ui_->BtnCancelCopyOp, &QPushButton::clicked, this, &TCopyQueuePage::BtnCancelCopyOpClick);
    connect(ui_->BtnCopyResumeAll, &QPushButton::clicked, this, &TCopyQueuePage::BtnCopyResumeAllClick);
    connect(ui_->BtnCopyResume, &QPushButton::clicked, this, &TCopyQueuePage::BtnCopyResumeClick);
    connect(ui_->BtnCopyDelete, &QPushButton::clicked, this, &TCopyQueuePage::BtnCopyDeleteClick);
    connect(ui_->BtnCopyClear, &QPushButton::clicked, this, &TCopyQueuePage::BtnCopyClearClick);
    connect(ui_->BtnCopySave, &QPushButton::clicked, this, &TCopyQueuePage::BtnCopySaveClick);
    connect(ui_->CheckBoxEnableGoodCopyQueue, &QCheckBox::clicked, this,
            &TCopyQueuePage::CheckBoxEnableGoodCopyQueueClick);
    connect(ui_->BadCopyListBox, &QListWidget::itemSelectionChanged, this,
            &TCopyQueuePage::BadCopyListBoxClick);

    ask_ = [this](const QString& text, const QString& caption) {
        return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    askSavePath_ = [this] { return QFileDialog::getSaveFileName(this); };
    copyThread_ = [] { return CopyThreadObject(); };
    THelpHook::SetHelpContext(this, HelpContext);
}

TCopyQueuePage::~TCopyQueuePage() = default;

TThreadCopy* TCopyQueuePage::copyThread() const { return copyThread_ ? copyThread_() : nullptr; }

void TCopyQueuePage::Deliver(const TGUIMessage& m) {
    switch (m.Type) {
    case GuiType::GoodCopy:
        if (m.Add) {
            auto* item = new QListWidgetItem(QString::fromStdString(m.Text));
            item->setData(TagRole, QVariant::fromValue<quint64>(m.Tag));
            ui_->GoodCopyListBox->addItem(item);
        } else {
            // Each drive's copies are taken in their own order: the line of the one taken
            // goes, which need not be the first.
            auto* list = ui_->GoodCopyListBox;
            int row = 0;
            for (int i = 0; m.Tag != 0 && i < list->count(); ++i) {
                if (list->item(i)->data(TagRole).value<quint64>() == m.Tag) {
                    row = i;
                    break;
                }
            }
            delete list->takeItem(row);
        }
        break;
    case GuiType::BadCopy:
        if (m.Add) {
            auto* item = new QListWidgetItem(QString::fromStdString(m.Text));
            item->setData(TagRole, QVariant::fromValue<quint64>(m.Tag));
            ui_->BadCopyListBox->addItem(item);
        } else {
            auto* list = ui_->BadCopyListBox;
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->data(TagRole).value<quint64>() == m.Tag) {
                    // The list would select a neighbour the operator never chose.
                    const bool wasSelected = list->item(i)->isSelected();
                    delete list->takeItem(i);
                    if (wasSelected) list->clearSelection();
                    break;
                }
            }
        }
        break;
    case GuiType::CopyCaption:
        shownCopy_ = m.Active ? m.Copy : 0;
        ui_->BtnCancelCopyOp->setEnabled(m.Active && canControl_);
        if (m.Active) {
            ui_->LabelCurrentCopyOp->setText(QStr(RStr::CopyingNow) +
                                             QString::fromStdString(m.Text));
        } else {
            ui_->LabelCurrentCopyOp->setText(QStr(RStr::CopyIdle));
            ui_->ProgressBarCopyOp->setValue(0);
            ui_->LabelCurrentCopyProgress->setText(QStringLiteral("-"));
        }
        CopyCancel = false;
        break;
    case GuiType::CopyProgress:
        // A total of 0 (or an unknown, negative one) is never divided by.
        if (m.Total <= 0) break;
        {
            const auto done = std::clamp<std::int64_t>(m.Done, 0, m.Total);
            // done x 100 overflows only beyond 92 petabytes; divide first there.
            const auto percent = done <= INT64_MAX / 100 ? done * 100 / m.Total
                                                         : done / (m.Total / 100);
            ui_->ProgressBarCopyOp->setValue(static_cast<int>(std::min<std::int64_t>(percent, 100)));
            ui_->LabelCurrentCopyProgress->setText(QStr(RStr::CopiedBytes) +
                                                   QString::number(m.Done) + QStr(RStr::CopiedOf) +
                                                   QString::number(m.Total));
        }
        break;
    default:
        return;
    }
    updateCounts();
    updateHeldButtons();
}

void TCopyQueuePage::updateCounts() {
    ui_->LabelGoodCopyQueueCount->setText(QString::number(ui_->GoodCopyListBox->count()));
    ui_->LabelBadCopyQueueCount->setText(QString::number(ui_->BadCopyListBox->count()));
}

void TCopyQueuePage::updateHeldButtons() {
    const bool any = ui_->BadCopyListBox->count() > 0 && canControl_;
    const bool selected = any && !ui_->BadCopyListBox->selectedItems().isEmpty();
    ui_->BtnCopyResumeAll->setEnabled(any);
    ui_->BtnCopyClear->setEnabled(any);
    ui_->BtnCopySave->setEnabled(any);
    ui_->BtnCopyResume->setEnabled(selected);
    ui_->BtnCopyDelete->setEnabled(selected);
}

void TCopyQueuePage::SetCanControl(bool can) {
    canControl_ = can;
    ui_->CheckBoxEnableGoodCopyQueue->setEnabled(can);
    if (!can) ui_->BtnCancelCopyOp->setEnabled(false);
    updateHeldButtons();
}

bool TCopyQueuePage::selectedLine(HeldLine& line) const {
    const auto selected = ui_->BadCopyListBox->selectedItems();
    if (selected.isEmpty()) return false;
    line.tag = static_cast<std::uintptr_t>(selected.front()->data(TagRole).value<quint64>());
    line.text = selected.front()->text();
    return true;
}

bool TCopyQueuePage::stillHeld(TThreadCopy& thread, const HeldLine& line) const {
    // The tag alone could name a newer operation at the same address; the text must agree.
    if (line.tag == 0) return false;
    const auto texts = thread.HeldTexts();
    const auto text = line.text.toStdString();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void TCopyQueuePage::BtnCancelCopyOpClick() {
    if (!canControl_) return;
    // The copy shown, not whichever runs by now.
    TThreadGUI::CancelCopy(shownCopy_);
}

void TCopyQueuePage::BtnCopyResumeAllClick() {
    if (!canControl_) return;
    if (auto* thread = copyThread()) thread->CopyResumeAll();
}

TThreadCopy* TCopyQueuePage::heldSelection(HeldLine& line) const {
    if (!canControl_ || !selectedLine(line)) return nullptr;
    auto* thread = copyThread();
    if (!thread) return nullptr;
    if (!stillHeld(*thread, line)) {
        PostAlert(LoadStr(RStr::CopyNoSuchItem), SevError);
        return nullptr;
    }
    return thread;
}

void TCopyQueuePage::BtnCopyResumeClick() {
    HeldLine line;
    if (auto* thread = heldSelection(line)) thread->CopyResume(reinterpret_cast<TCopyOperation*>(line.tag));
}

void TCopyQueuePage::BtnCopyDeleteClick() {
    HeldLine line;
    auto* thread = heldSelection(line);
    if (!thread) return;
    // The question shows the line's own text: the operation may be gone by now.
    if (!ask_(QStr(RStr::CopyDeleteQuestion) + line.text + QStringLiteral(" ?"),
              QStr(RStr::Attention)))
        return;
    // The answer took a while; the copy thread may have moved the operation meanwhile.
    if (!canControl_ || copyThread() != thread || !stillHeld(*thread, line)) {
        PostAlert(LoadStr(RStr::CopyNoSuchItem), SevError);
        return;
    }
    thread->CopyDelete(reinterpret_cast<TCopyOperation*>(line.tag));
}

void TCopyQueuePage::BtnCopyClearClick() {
    if (!canControl_) return;
    if (!ask_(QStr(RStr::CopyClearQuestion), QStr(RStr::Attention))) return;
    if (!canControl_) return;
    if (auto* thread = copyThread()) thread->CopyClear();
}

bool TCopyQueuePage::SaveHeldList(const QString& path, QString* error) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error) *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    for (int i = 0; i < ui_->BadCopyListBox->count(); ++i)
        out << ui_->BadCopyListBox->item(i)->text() << '\n';
    out.flush();
    if (file.error() == QFile::NoError) return true;
    if (error) *error = file.errorString();
    return false;
}

void TCopyQueuePage::BtnCopySaveClick() {
    if (!canControl_) return;
    const auto path = askSavePath_ ? askSavePath_() : QString();
    if (path.isEmpty()) return;
    QString error;
    if (!SaveHeldList(path, &error))
        QMessageBox::critical(this, QStr(RStr::DiskLogPrintErrorCaption), path + '\n' + error);
}

void TCopyQueuePage::CheckBoxEnableGoodCopyQueueClick(bool enabled) {
    if (!canControl_) {
        // Put the box back: the switch stays as the copy thread has it.
        if (auto* thread = copyThread())
            ui_->CheckBoxEnableGoodCopyQueue->setChecked(thread->EnableGoodCopyQueue.load());
        return;
    }
    if (auto* thread = copyThread()) thread->EnableGoodCopyQueue = enabled;
}

}  // namespace kv
