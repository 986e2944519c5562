#pragma once
// The progress of decoding a record, with a cancel button. Its DecodeProgress is the progress
// callback handed to the decoder: it moves the bar, lets the window system run once per
// percent, and answers false once the operator has pressed cancel.
#include <QDialog>

#include <cstdint>
#include <memory>

#include "foundation/decoder.h"

namespace Ui {
class TFormPlayFileProgress;
}

namespace kv {

class TFormPlayFileProgress : public QDialog {
    Q_OBJECT

public:
    explicit TFormPlayFileProgress(QWidget* parent = nullptr);
    ~TFormPlayFileProgress() override;

    /// A new job: its name above the bar, the bar at 0, the cancel mark cleared.
    void StartJob(const QString& jobText);
    QString JobText() const;
    int Position() const;

    /// True to go on, false to cancel. Window messages are handled only when the percentage
    /// changes, so a decoder may call it for every block.
    bool DecodeProgress(std::int64_t done, std::int64_t total);
    /// DecodeProgress as the decoder's callback; the dialog must outlive the decoding.
    ProgressCallback Callback();

    /// What the cancel button does: the decoding stops at the next percentage step.
    void Cancel() { Cancelled = true; }

    /// Set when the operator cancelled the current job.
    bool Cancelled = false;

protected:
    void showEvent(QShowEvent* event) override;
    /// Escape cancels the job rather than closing: the caller closes the window when the
    /// decoding has returned.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TFormPlayFileProgress> ui_;
};

}  // namespace kv
