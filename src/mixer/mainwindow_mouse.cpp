// The selection made with the mouse on the grid.
#include <QLabel>

#include <algorithm>

#include "mixer/mainwindow.h"
#include "mixer/mixergrid.h"
#include "mixer/mixerstrings.h"
#include "mixer/timeformat.h"
#include "ui_mainwindow.h"

namespace kv {

void TFormKV7KMixer::DrawGrid1MouseDown(int x) {
    if (!grid_->isEnabled()) return;
    MixerEngine->SetSelStart(grid_->XToTime(x));
    showSelectionStart();
    // While dragging the cells show without the old selection; the band follows the mouse.
    grid_->Dragging = true;
    grid_->DragStartX = std::max(x, grid_->ColWidth0());
    TMixerGrid::LastMouseX = grid_->DragStartX;
    grid_->update();  // the selection lies over the cells: they need no drawing anew
}

void TFormKV7KMixer::DrawGrid1MouseMove(int x, bool leftButton) {
    x = std::max(x, grid_->ColWidth0());
    if (leftButton && grid_->Dragging) {
        MixerEngine->SetSelEnd(grid_->XToTime(x));
        TMixerGrid::LastMouseX = x;
        grid_->update();
    }
    TMixerGrid::LastMouseX = x;
}

void TFormKV7KMixer::DrawGrid1MouseUp(int x) {
    if (!grid_->Dragging) return;
    const double t = grid_->XToTime(x);
    if (t < MixerEngine->SelStart()) {
        MixerEngine->SetSelEnd(MixerEngine->SelStart());
        MixerEngine->SetSelStart(t);
    } else {
        MixerEngine->SetSelEnd(t);
    }
    grid_->Dragging = false;
    grid_->DragStartX = -1;
    grid_->update();
    const double length = MixerEngine->SelEnd() - MixerEngine->SelStart();
    ui_->Label3->setText(length != 0 ? UiText(UiStr::SelectionLength) +
                                           DurationPattern(length, QStringLiteral("hh:nn:ss"))
                                     : QStringLiteral("-"));
    showSelectionStart();
}

}  // namespace kv
