#include "mixer/warning.h"

#include <QStyle>

#include "mixer/mixeroptions.h"
#include "mixer/mixerstrings.h"
#include "platform/registry.h"
#include "ui_warning.h"

namespace kv {

namespace {
const std::string MessagesKey = std::string(MixerKey) + "\\Messages";
}  // namespace

TFormMemWarning::TFormMemWarning(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormMemWarning>()) {
    ui_->setupUi(this);
    setWindowTitle(UiText(UiStr::WarnCaption));
    ui_->Label1->setText(UiText(UiStr::WarnLabel));
    ui_->CheckBox1->setText(UiText(UiStr::WarnCheckBox));
    ui_->Icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TFormMemWarning::~TFormMemWarning() = default;

QLabel* TFormMemWarning::Label1() const { return ui_->Label1; }
QCheckBox* TFormMemWarning::CheckBox1() const { return ui_->CheckBox1; }

bool TFormMemWarning::WarningWanted(int kind) {
    auto& registry = sys::Registry::instance();
    registry.createKey(MessagesKey);
    std::int64_t value = 1;
    if (!registry.readInt(MessagesKey, std::to_string(kind), value)) return true;
    return value != 0;
}

bool TFormMemWarning::ShowWarning(int kind) {
    if (!WarningWanted(kind)) return false;
    ui_->Label1->setText(kind == 0   ? UiText(UiStr::WarnTelemetry)
                         : kind == 1 ? UiText(UiStr::WarnSound)
                                     : QStringLiteral("???"));
    ui_->CheckBox1->setChecked(false);
    if (Run(*this) == QDialog::Accepted) {
        sys::Registry::instance().writeInt(MessagesKey, std::to_string(kind),
                                           ui_->CheckBox1->isChecked() ? 0 : 1);
    }
    return true;
}

void ShowDeviceWarning(WarningKind kind, QWidget* parent) {
    TFormMemWarning dialog(parent);
    dialog.ShowWarning(static_cast<int>(kind));
}

}  // namespace kv
