#include "mixer/icons.h"

// The pictures live in a static library: their resource is registered by hand, once, and
// from outside any namespace, as the resource's initialiser is a global function.
static void initMixerResources() {
    static const bool ready = [] {
        Q_INIT_RESOURCE(mixer);
        return true;
    }();
    (void)ready;
}

namespace kv {

QIcon MixerIcon(const QString& name) {
    initMixerResources();
    return QIcon(QStringLiteral(":/mixer/icons/%1.svg").arg(name));
}

}  // namespace kv
