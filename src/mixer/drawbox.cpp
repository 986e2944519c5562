#include "mixer/drawbox.h"

#include <QPainter>

namespace kv {

TDrawBox::TDrawBox(QWidget* parent) : QWidget(parent) {
    // The picture covers the whole control: nothing needs erasing before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(50, 50);
    Resize();
}

void TDrawBox::setBackgroundColor(QColor color) {
    background_ = color;
    Redraw();
    update();
}

void TDrawBox::ClearBmp() { bitmap_.fill(background_); }

void TDrawBox::Resize() {
    if (size() != lastSize_ || bitmap_.isNull()) {
        lastSize_ = size();
        bitmap_ = QImage(size().expandedTo({1, 1}), QImage::Format_RGB32);
    }
    ChildResize();
    Redraw();
    update();
}

void TDrawBox::Redraw() {
    ClearBmp();
    QPainter p(&bitmap_);
    p.drawLine(0, 0, width() - 1, height() - 1);
    p.drawLine(0, height() - 1, width() - 1, 0);
}

void TDrawBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}

void TDrawBox::paintEvent(QPaintEvent*) {
    if (size() != lastSize_) Resize();
    QPainter p(this);
    p.drawImage(0, 0, bitmap_);
}

}  // namespace kv
