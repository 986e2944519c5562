#pragma once
// The copy-queue page of the main window: the copy thread's active and held operations, the
// copy in progress, and the operator's actions on the held list. The lists are written only by
// the messages the main window forwards (Deliver); the actions go to the copy thread, which
// posts the resulting list changes back.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class TCopyQueuePage;
}

namespace kv {

struct TGUIMessage;
class TThreadCopy;

class TCopyQueuePage : public QWidget {
    Q_OBJECT

public:
    explicit TCopyQueuePage(QWidget* parent = nullptr);
    ~TCopyQueuePage() override;

    /// The copy-queue messages (good list, held list, caption, progress); others are ignored.
    void Deliver(const TGUIMessage& message);

    /// Whether the logged-in user may act on the queue. Every action checks it again.
    void SetCanControl(bool can);
    bool CanControl() const { return canControl_; }

    /// Yes/No question (text, caption); a message box unless replaced (tests).
    void SetAsk(std::function<bool(const QString&, const QString&)> ask) { ask_ = std::move(ask); }
    /// The host path to save the held list to, empty for none; a save dialog unless replaced.
    void SetAskSavePath(std::function<QString()> ask) { askSavePath_ = std::move(ask); }
    /// The copy thread acted on; by default the program's one (CopyThreadObject()).
    void SetCopyThread(std::function<TThreadCopy*()> source) { copyThread_ = std::move(source); }

    /// Writes the held list's lines to a text file, one per line, in list order.
    bool SaveHeldList(const QString& path, QString* error = nullptr) const;

    // The buttons' actions.
    void BtnCancelCopyOpClick();
    void BtnCopyResumeAllClick();
    void BtnCopyResumeClick();
    void BtnCopyDeleteClick();
    void BtnCopyClearClick();
    void BtnCopySaveClick();
    void CheckBoxEnableGoodCopyQueueClick(bool enabled);
    void BadCopyListBoxClick() { updateHeldButtons(); }

private:
    struct HeldLine {
        std::uintptr_t tag = 0;
        QString text;
    };
    bool selectedLine(HeldLine& line) const;
    /// The line's operation is still held by the copy thread, with the line's text.
    bool stillHeld(TThreadCopy& thread, const HeldLine& line) const;
    /// The copy thread when the selected line is still held there and may be acted on; null
    /// (said when the line is gone) otherwise.
    TThreadCopy* heldSelection(HeldLine& line) const;
    void updateHeldButtons();
    void updateCounts();
    TThreadCopy* copyThread() const;

    std::unique_ptr<Ui::TCopyQueuePage> ui_;
    bool canControl_ = true;
    std::uint64_t shownCopy_ = 0;  // the copy whose caption the page shows
    std::function<bool(const QString&, const QString&)> ask_;
    std::function<QString()> askSavePath_;
    std::function<TThreadCopy*()> copyThread_;
};

}  // namespace kv
