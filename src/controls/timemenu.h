#pragma once
// The hour and five-minute pop-up menu of a time picker, shared by the Recorder's archive
// and the Mixer's search: 24 hour items, each with twelve minute items "hh:mm".
#include <functional>

class QMenu;
class QTimeEdit;
class QToolButton;
class QWidget;

namespace kv {

/// Fills menu anew; picking an item calls chosen with its tag, hour x 12 + minute / 5.
void FillTimeMenu(QMenu* menu, const std::function<void(int tag)>& chosen);

/// An empty time menu named name, owned by owner, that opens from its button and from the
/// picker's context menu.
QMenu* AttachTimeMenu(QWidget* owner, const char* name, QTimeEdit* picker, QToolButton* button);

}  // namespace kv
