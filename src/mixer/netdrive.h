#pragma once
// Connecting a network drive: a folder that is already mounted (a share, another disk) gets a
// free drive letter as a remote drive of the station, so that its records can be searched.
// The mount itself is the system's business; the dialog refuses a folder that is not one.
#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TFormNetDrive;
}

namespace kv {

class TFormNetDrive : public QDialog {
    Q_OBJECT

public:
    explicit TFormNetDrive(QWidget* parent = nullptr);
    ~TFormNetDrive() override;

    /// Fills the free letters anew; false (with the reason shown) when none is left.
    bool FillLetters();
    void SetFolder(const QString& folder);
    void SetLetter(char letter);
    /// What OK does: adds the drive, or shows why not and stays open. True when added.
    bool Connect();
    QString ErrorText() const;

    /// The folder browser, replaceable; an empty answer is a cancel.
    std::function<QString(QWidget* parent, const QString& start)> ChooseFolder;

private:
    void showError(const QString& text);

    std::unique_ptr<Ui::TFormNetDrive> ui_;
};

}  // namespace kv
