// The channel grid's quick channel setup: one channel's recording parameters tuned while the
// station records, for users with the right to set the program up.
#include <QAction>

#include "controls/channelsgrid.h"
#include "engine/options.h"
#include "recorder/mainwindow.h"
#include "recorder/quicksetup.h"
#include "recorder/texts.h"
#include "recorder/userrights.h"

namespace kv {

void TFormKZ310Recorder::BuildQuickSetup() {
    FormFastSetup = new TFormFastSetup(this);
    FormFastSetup->CurrentRow = [this] { return ChannelsGrid1->currentRow(); };
    FormFastSetup->RepaintGrid = [this] {
        ChannelsGrid1->viewport()->update();
        ChannelsGrid1SelectCell(ChannelsGrid1->currentRow());  // the next record's new texts
    };
    // A logout to a user without the right cancels the dialog: the board gets its stored
    // values back.
    SetRequiredRight(FormFastSetup, RightSetup);

    MenuFastChannelSetup = new QAction(Text(10302), ChannelsGrid1);
    MenuFastChannelSetup->setObjectName("MenuFastChannelSetup");
    MenuFastChannelSetup->setEnabled(false);  // until the rights say otherwise
    const auto existing = ChannelsGrid1->actions();
    ChannelsGrid1->insertAction(existing.isEmpty() ? nullptr : existing.front(), MenuFastChannelSetup);
    ChannelsGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(MenuFastChannelSetup, &QAction::triggered, this, &TFormKZ310Recorder::MenuFastChannelSetupClick);
}

void TFormKZ310Recorder::MenuFastChannelSetupClick() {
    if (ChannelsGrid1->currentRow() < 0) return;
    if (!RequireRight(RightSetup, this)) return;
    FormFastSetup->exec();
}

}  // namespace kv
