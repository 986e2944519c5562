#include "mixer/mixeroptions.h"

#include <QRadioButton>

#include "controls/helphook.h"
#include "mixer/mixerstrings.h"
#include "platform/registry.h"
#include "ui_mixeroptions.h"

namespace kv {

int Read8x2Behaviour() {
    auto& registry = sys::Registry::instance();
    registry.createKey(MixerKey);
    std::int64_t value = 0;
    if (!registry.readInt(MixerKey, Behaviour8x2Value, value)) return 0;
    return value < 0 || value > 2 ? 0 : static_cast<int>(value);
}

bool Write8x2Behaviour(int value) {
    return sys::Registry::instance().writeInt(MixerKey, Behaviour8x2Value, value);
}

TFormMixerOptions::TFormMixerOptions(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormMixerOptions>()) {
    ui_->setupUi(this);
    setWindowTitle(UiText(UiStr::OptCaption));
    ui_->BitBtn1->setText(UiText(UiStr::OptSave));
    ui_->BitBtn2->setText(UiText(UiStr::OptCancel));
    ui_->BitBtn3->setText(UiText(UiStr::OptHelp));
    ui_->RadioGroup8x2Behaviour->setTitle(UiText(UiStr::Opt8x2Caption));
    // The items come as one comma text of quoted parts.
    const QStringList items = UiText(UiStr::Opt8x2Items).split(',');
    QRadioButton* buttons[] = {ui_->Item0, ui_->Item1, ui_->Item2};
    for (int i = 0; i < 3 && i < items.size(); ++i) {
        QString text = items[i].trimmed();
        if (text.startsWith('"') && text.endsWith('"') && text.size() >= 2) text = text.mid(1, text.size() - 2);
        buttons[i]->setText(text);
    }
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TFormMixerOptions::BitBtn1Click);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->BitBtn3, &QPushButton::clicked, this, [] { THelpHook::Instance().ShowContext(HelpContext); });
}

TFormMixerOptions::~TFormMixerOptions() = default;

int TFormMixerOptions::SelectedItem() const {
    if (ui_->Item1->isChecked()) return 1;
    if (ui_->Item2->isChecked()) return 2;
    return 0;
}

void TFormMixerOptions::SelectItem(int index) {
    QRadioButton* buttons[] = {ui_->Item0, ui_->Item1, ui_->Item2};
    buttons[index >= 0 && index <= 2 ? index : 0]->setChecked(true);
}

void TFormMixerOptions::FormShow() { SelectItem(Read8x2Behaviour()); }

void TFormMixerOptions::BitBtn1Click() {
    Write8x2Behaviour(SelectedItem());
    accept();
}

void TFormMixerOptions::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

}  // namespace kv
