// Commands that only open another window: help, About, and the alert window.
#include "controls/aboutbox.h"
#include "controls/helphook.h"
#include "platform/sysinfo.h"
#include "recorder/alertwindow.h"
#include "recorder/mainwindow.h"
#include "recorder/texts.h"

namespace kv {

namespace {
constexpr int HelpContents = 10;
}  // namespace

void TFormKZ310Recorder::HelpExecute() { THelpHook::Instance().ShowContext(HelpContents); }

void TFormKZ310Recorder::AboutExecute() {
    TAboutBox AboutBox(this);
    const auto version = sys::programVersion();
    // The program's own line under the copyright, as its version information would carry it.
    AboutBox.SetVersionInfo(TVersionInfo{"KV 7000 Recorder", version.version, "KV 7000", Text(1603).toStdString()});
    AboutBox.exec();
}

void TFormKZ310Recorder::ShowMessagesExecute() {
    if (!FormAlert) return;
    FormAlert->setVisible(!FormAlert->isVisible());
    if (FormAlert->isVisible()) FormAlert->raise();
}

}  // namespace kv
