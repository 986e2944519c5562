#include "mixer/windowui.h"

#include <QApplication>
#include <QMessageBox>

#include "controls/playfileprogress.h"
#include "mixer/ask8x2version.h"
#include "mixer/warning.h"

namespace kv {

std::function<void(QWidget*, const QString&, const QString&, bool)> TWindowUi::MessageBox =
    [](QWidget* owner, const QString& text, const QString& caption, bool stop) {
        QMessageBox box(stop ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
        box.exec();
    };

void TWindowUi::ShowMessage(const std::string& text, const std::string& caption, Icon icon) {
    MessageBox(owner_, QString::fromStdString(text), QString::fromStdString(caption), icon == Icon::Stop);
}

void TWindowUi::ShowPlaybackWarning(Device device) {
    ShowDeviceWarning(device == Device::Telemetry ? WarningKind::Telemetry : WarningKind::Sound, owner_);
}

int TWindowUi::Ask8x2Version() {
    TFormAsk8x2Version question(owner_);
    return question.exec();
}

void TWindowUi::BeginProgress(const std::string& label, std::int64_t maximum) {
    maximum_ = maximum;
    progress_.StartJob(QString::fromStdString(label));
    progress_.show();
    QApplication::processEvents();
}

bool TWindowUi::Progress(std::int64_t position) { return progress_.DecodeProgress(position, maximum_); }

void TWindowUi::EndProgress() { progress_.hide(); }

void ShowMessageText(const std::string& text, std::int8_t) {
    TWindowUi::MessageBox(QApplication::activeWindow(), QString::fromStdString(text), QString(), false);
}

}  // namespace kv
