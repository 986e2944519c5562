#include "controls/aboutbox.h"

#include <QApplication>
#include <QIcon>

#include "controls/icons.h"
#include "controls/strings.h"
#include "platform/sysinfo.h"
#include "ui_aboutbox.h"

namespace kv {

namespace {

QString text(CStr id) { return QString::fromStdString(LoadStr(id)); }

QString orQuestion(const std::optional<std::string>& value, const QString& prefix = {}) {
    return value ? prefix + QString::fromStdString(*value) : QStringLiteral("?");
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()) {
    ui_->setupUi(this);
    freePageFile_ = []() -> std::optional<std::uint64_t> {
        const auto status = sys::memoryStatus();
        if (status.totalPageFile == 0) return std::nullopt;  // the system did not tell
        return status.availablePageFile;
    };
    setWindowTitle(text(CStr::AboutCaption));
    ui_->ProductName->setText(text(CStr::AboutProductName));
    ui_->Version->setText(text(CStr::AboutVersion));
    ui_->Copyright->setText(text(CStr::AboutCopyright));
    ui_->Comments->setText(text(CStr::AboutComments));
    ui_->LabelMemStatus->setText(text(CStr::AboutMemStatus));
    ui_->OKButton->setText(text(CStr::AboutOK));
    QFont bold = ui_->ProductName->font();
    bold.setBold(true);
    ui_->ProductName->setFont(bold);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::Refresh() {
    const QIcon appIcon = QApplication::windowIcon();
    ui_->ProgramIcon->setPixmap(appIcon.isNull()
                                    ? ControlsPicture(QStringLiteral("about"), QSize(32, 32),
                                                      devicePixelRatioF())
                                    : appIcon.pixmap(QSize(32, 32)));
    if (!info_) {
        ui_->ProductName->setText(QStringLiteral("?"));
        ui_->Version->setText(QStringLiteral("?"));
    } else {
        ui_->Comments->setText(orQuestion(info_->Comments));
        ui_->Copyright->setText(orQuestion(info_->LegalCopyright, QStringLiteral("Copyright ")));
        ui_->ProductName->setText(orQuestion(info_->FileDescription));
        ui_->Version->setText(orQuestion(info_->FileVersion));
    }
    if (freePageFile_) {
        if (const auto bytes = freePageFile_()) {
            ui_->LabelMemStatus->setText(text(CStr::AboutFreePageFile) +
                                         QString::number(*bytes >> 20) +
                                         text(CStr::AboutMegabytes));
        }
    }
}

void TAboutBox::showEvent(QShowEvent* event) {
    Refresh();
    QDialog::showEvent(event);
}

QString TAboutBox::ProductNameText() const { return ui_->ProductName->text(); }
QString TAboutBox::VersionText() const { return ui_->Version->text(); }
QString TAboutBox::CopyrightText() const { return ui_->Copyright->text(); }
QString TAboutBox::CommentsText() const { return ui_->Comments->text(); }
QString TAboutBox::MemStatusText() const { return ui_->LabelMemStatus->text(); }

}  // namespace kv
