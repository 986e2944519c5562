#include "controls/icons.h"

#include <QPainter>
#include <QSvgRenderer>

static void initResourcesOnce() {
    static const bool done = [] {
        Q_INIT_RESOURCE(kv_controls_icons);
        return true;
    }();
    (void)done;
}

namespace kv {

void InitControlsResources() { initResourcesOnce(); }

static QString picturePath(const QString& name) {
    return QStringLiteral(":/controls/icons/") + name + QStringLiteral(".svg");
}

QPixmap ControlsPicture(const QString& name, QSize size, qreal devicePixelRatio) {
    InitControlsResources();
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(picturePath(name));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon ControlsIcon(const QString& name) {
    QIcon icon;
    for (int side : {16, 22, 32}) icon.addPixmap(ControlsPicture(name, QSize(side, side)));
    return icon;
}

}  // namespace kv
