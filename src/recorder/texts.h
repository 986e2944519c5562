#pragma once
// The Recorder's texts come from its string table by number.
#include <QString>

#include "platform/strings.h"

namespace kv {

inline QString Text(int id) { return QString::fromStdString(sys::loadString(id)); }

/// Installs every text of the Recorder: the foundation's, the engine's and its windows'.
void installMainWindowStrings();

}  // namespace kv
