#pragma once
// The Mixer's own pictures (mixer.qrc).
#include <QIcon>
#include <QString>

namespace kv {

/// An action's icon by its base name ("play", "find", ...).
QIcon MixerIcon(const QString& name);

}  // namespace kv
