#pragma once
// The window that formats a removable drive: it names the drive and what is behind it (a
// folder or a block device), takes the new label, asks before anything is erased and
// formats through the platform layer. A drive that machine.toml does not call removable is
// refused before the window opens.
#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TFormFormatDrive;
}

namespace kv {

class TFormFormatDrive : public QDialog {
    Q_OBJECT

public:
    /// letter: a removable drive of machine.toml.
    explicit TFormFormatDrive(char letter, QWidget* parent = nullptr);
    ~TFormFormatDrive() override;

    /// "Начать": asks, then formats with the label of the edit. True when the medium was
    /// formatted; the window then closes with Accepted.
    bool StartFormat();

    /// The question before erasing (Yes/No); a message box unless a test replaces it.
    std::function<bool(const QString& text, const QString& caption)> Ask;
    /// A message of a refusal or a failure; a message box unless a test replaces it.
    std::function<void(const QString& text, const QString& caption)> Tell;

private:
    void ShowDrive();

    std::unique_ptr<Ui::TFormFormatDrive> ui_;
    char letter_;
};

/// The format window of a drive, modal. 0 when the medium was formatted; non-zero when the
/// operator closed the window, the format failed, or the drive is not removable.
int FormatDrive(QWidget* parent, char letter);

}  // namespace kv
