#include "recorder/volumeslider.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace kv {

TVolumeSlider::TVolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setMinimumHeight(24);
}

void TVolumeSlider::paintEvent(QPaintEvent* event) {
    if (!OnDrawPoints) {
        QSlider::paintEvent(event);
        return;
    }
    QPainter canvas(this);
    canvas.save();
    OnDrawPoints(canvas, width(), height());
    canvas.restore();
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &canvas, this);
}

}  // namespace kv
