#pragma once
// The question when the disk that was in a removable drive comes back: append to it (1),
// use another disk (2, the disk goes out), or erase it and treat it as a new disk (4).
// While the mouse is over a button the text explains that button.
#include <QDialog>

#include <memory>

namespace Ui {
class TFormConfirmDriveChange;
}

namespace kv {

class TFormConfirmDriveChange : public QDialog {
    Q_OBJECT

public:
    enum Result : int { Append = 1, Cancel = 2, Erase = 4 };

    explicit TFormConfirmDriveChange(QWidget* parent = nullptr);
    ~TFormConfirmDriveChange() override;

    // The explanations of the buttons and of the rest of the window.
    void BitBtn1MouseMove();
    void BitBtn2MouseMove();
    void BitBtn3MouseMove();
    void FormMouseMove();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFormConfirmDriveChange> ui_;
};

extern TFormConfirmDriveChange* FormConfirmDriveChange;

}  // namespace kv
