#pragma once
// The start-up window: a picture, a progress gauge and a status line. A double click or a
// key hides it; the start goes on.
#include <QWidget>

class QLabel;
class QProgressBar;

namespace kv {

class TFormKZ310SplashScr : public QWidget {
    Q_OBJECT

public:
    explicit TFormKZ310SplashScr(QWidget* parent = nullptr);
    void SetStatus(const QString& text);
    void Advance(int by);
    void SetMaximum(int maximum);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class QLabel* Picture = nullptr;
    QLabel* LabelStatus;
    QProgressBar* CGauge1;
    QPoint DragFrom;
};

}  // namespace kv
