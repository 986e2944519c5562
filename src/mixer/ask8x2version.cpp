#include "mixer/ask8x2version.h"

#include "controls/helphook.h"
#include "mixer/mixeroptions.h"
#include "mixer/mixerstrings.h"
#include "ui_ask8x2version.h"

namespace kv {

TFormAsk8x2Version::TFormAsk8x2Version(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormAsk8x2Version>()) {
    ui_->setupUi(this);
    setWindowTitle(UiText(UiStr::AskCaption));
    ui_->Label1->setText(UiText(UiStr::AskLabel));
    ui_->Button1->setText(UiText(UiStr::AskNew));
    ui_->Button2->setText(UiText(UiStr::AskOld));
    ui_->Button3->setText(UiText(UiStr::AskUnknown));
    ui_->BitBtn1->setText(UiText(UiStr::AskHelp));
    connect(ui_->Button1, &QPushButton::clicked, this, [this] { done(New); });
    connect(ui_->Button2, &QPushButton::clicked, this, [this] { done(Old); });
    connect(ui_->Button3, &QPushButton::clicked, this, [this] { done(Unknown); });
    connect(ui_->BitBtn1, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(TFormMixerOptions::HelpContext); });
}

TFormAsk8x2Version::~TFormAsk8x2Version() = default;

}  // namespace kv
