// The settings dialog from the main window: opened by EditOptions for a user with the right
// to set up the station and followed by the offer to restart. A logout that takes the right
// away closes it unsaved, with whatever it opened.
#include <QAction>
#include <QMessageBox>

#include "recorder/mainwindow.h"
#include "recorder/options.h"
#include "recorder/texts.h"
#include "recorder/userrights.h"

namespace kv {

void EditOptionsExecute(TFormKZ310Recorder& window, TFormOptions& dialog) {
    if (!RequireRight(RightSetup, &window)) return;
    if (dialog.exec() != QDialog::Accepted) return;
    window.raise();
    window.activateWindow();
    if (QMessageBox::question(&window, Text(10375), Text(10374)) != QMessageBox::Yes) return;
    window.RestartRequested = true;
    window.close();
}

void InstallOptionsDialog(TFormKZ310Recorder& window, TFormOptions& dialog) {
    FormOptions = &dialog;
    SetRequiredRight(&dialog, RightSetup);
    QObject::connect(window.EditOptions, &QAction::triggered, &dialog,
                     [&window, &dialog] { EditOptionsExecute(window, dialog); });
}

}  // namespace kv
