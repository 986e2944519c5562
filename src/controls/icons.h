#pragma once
// The controls' own pictures (icons.qrc), drawn from SVG at the size asked for.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kv {

/// Registers the pictures; the library is static, so its resources need an explicit start.
void InitControlsResources();
/// A picture by its base name ("tel22", "lamp-silent", ...) at size x device pixel ratio.
QPixmap ControlsPicture(const QString& name, QSize size, qreal devicePixelRatio = 1.0);
/// An icon for an action, from the same pictures.
QIcon ControlsIcon(const QString& name);

}  // namespace kv
