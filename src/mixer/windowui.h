#pragma once
// What the engine asks of the windows, done with the Mixer's dialogs: message boxes, the
// warnings about a missing output, the 16 kbps question and the progress of a load.
#include <QString>

#include <functional>

#include "mixer/core/mixerui.h"

class QWidget;

namespace kv {

class TFormPlayFileProgress;

class TWindowUi : public mixer::TMixerUi {
public:
    TWindowUi(TFormPlayFileProgress& progress, QWidget* owner) : progress_(progress), owner_(owner) {}

    void ShowMessage(const std::string& text, const std::string& caption, Icon icon) override;
    void ShowPlaybackWarning(Device device) override;
    int Ask8x2Version() override;
    void BeginProgress(const std::string& label, std::int64_t maximum) override;
    bool Progress(std::int64_t position) override;
    void EndProgress() override;

    /// Where every message box of the Mixer goes; replaceable so that a test can read them.
    static std::function<void(QWidget* owner, const QString& text, const QString& caption, bool stop)> MessageBox;

private:
    TFormPlayFileProgress& progress_;
    QWidget* owner_;
    std::int64_t maximum_ = 0;
};

/// The receiver of what the shared record code reports: a box with the text and no caption.
void ShowMessageText(const std::string& text, std::int8_t severity);

}  // namespace kv
