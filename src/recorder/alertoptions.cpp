#include "recorder/alertoptions.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "controls/helphook.h"
#include "engine/programlog.h"
#include "engine/strings.h"
#include "foundation/common.h"
#include "platform/station.h"
#include "recorder/recorderstrings.h"
#include "ui_alertoptions.h"

namespace kv {

TFormAlertOptions* FormAlertOptions = nullptr;

namespace {

constexpr int LevelCount = 5;

int itemOfLevel(std::uint8_t level) {
    return level >= 1 && level <= LevelCount ? level - 1 : -1;
}

std::uint8_t levelOfItem(int item) {
    return static_cast<std::uint8_t>(item + 1);
}

// "Name (*.*)|*.*|Name (*.log)|*.log" as the file dialog's filters. On Linux "*.*" would
// hide a file without a dot, so it stands for every file.
QStringList fileFilters(const QString& table) {
    const QStringList parts = table.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const auto paren = name.indexOf(QLatin1Char('('));
        if (paren >= 0) name.truncate(paren);
        QString pattern = parts[i + 1];
        if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        filters << name.trimmed() + QStringLiteral(" (") + pattern.replace(';', ' ') + ')';
    }
    return filters;
}

}  // namespace

TFormAlertOptions::TFormAlertOptions(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFormAlertOptions>()) {
    ui->setupUi(this);
    setWindowTitle(QStr(RStr::AlertOptionsCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui->GroupBoxWindow->setTitle(QStr(RStr::AlertOptionsWindow));
    ui->CheckBoxStayOnTop->setText(QStr(RStr::AlertOptionsOnTop));
    ui->CheckBoxPopUpOnAlert->setText(QStr(RStr::AlertOptionsPopUp));
    ui->CheckBoxBeepOnAlert->setText(QStr(RStr::AlertOptionsBeep));
    ui->LabelShowLevel->setText(QStr(RStr::AlertOptionsShowLevel));
    ui->ComboBoxShowLevel->addItems(QStr(RStr::AlertOptionsLevels).split(QLatin1Char('\n')));
    ui->GroupBoxLog->setTitle(QStr(RStr::AlertOptionsLog));
    ui->CheckBoxUseLogFile->setText(QStr(RStr::AlertOptionsUseLog));
    ui->CheckBoxClearLog->setText(QStr(RStr::AlertOptionsClearLog));
    ui->LabelLogFile->setText(QStr(RStr::AlertOptionsLogFile));
    ui->LabelLogLevel->setText(QStr(RStr::AlertOptionsLogLevel));
    ui->ComboBoxLogLevel->addItems(QStr(RStr::AlertOptionsLogLevels).split(QLatin1Char('\n')));
    ui->ButtonBrowse->setToolTip(QStr(RStr::AlertOptionsBrowse));
    ui->ButtonCancel->setText(QStr(RStr::AlertOptionsCancel));
    ui->ButtonOk->setText(QStr(RStr::AlertOptionsOk));
    ui->ButtonDefaults->setText(QStr(RStr::AlertOptionsDefaults));
    ui->ButtonHelp->setText(QStr(RStr::AlertOptionsHelp));

    connect(ui->CheckBoxUseLogFile, &QCheckBox::toggled, this, [this] { UpdateLogControls(); });
    connect(ui->ButtonDefaults, &QPushButton::clicked, this, [this] { SetDefaults(); });
    connect(ui->ButtonBrowse, &QToolButton::clicked, this, [this] { Browse(); });
    connect(ui->ButtonHelp, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
    // F1 on a control opens its own topic, elsewhere the dialog's.
    THelpHook::SetHelpContext(this, HelpContext);
    int topic = 141;
    for (QWidget* control :
         {static_cast<QWidget*>(ui->CheckBoxStayOnTop),
          static_cast<QWidget*>(ui->CheckBoxPopUpOnAlert),
          static_cast<QWidget*>(ui->CheckBoxBeepOnAlert),
          static_cast<QWidget*>(ui->ComboBoxShowLevel),
          static_cast<QWidget*>(ui->CheckBoxUseLogFile),
          static_cast<QWidget*>(ui->ComboBoxLogLevel), static_cast<QWidget*>(ui->FilenameEdit1),
          static_cast<QWidget*>(ui->CheckBoxClearLog)})
        THelpHook::SetHelpContext(control, topic++);
    THelpHook::SetHelpContext(ui->ButtonDefaults, 134);
    UpdateLogControls();
}

TFormAlertOptions::~TFormAlertOptions() = default;

void TFormAlertOptions::SetValues(const TAlertOptionValues& v) {
    ui->CheckBoxStayOnTop->setChecked(v.OnTop);
    ui->CheckBoxPopUpOnAlert->setChecked(v.PopUp);
    ui->CheckBoxBeepOnAlert->setChecked(v.Bell);
    ui->ComboBoxShowLevel->setCurrentIndex(itemOfLevel(v.ShowLevel));
    ui->CheckBoxUseLogFile->setChecked(v.UseLogFile);
    ui->ComboBoxLogLevel->setCurrentIndex(itemOfLevel(v.LogLevel));
    ui->FilenameEdit1->setText(QString::fromStdString(v.LogFileName));
    ui->CheckBoxClearLog->setChecked(!v.AppendLog);
    UpdateLogControls();
}

TAlertOptionValues TFormAlertOptions::Values() const {
    TAlertOptionValues v;
    v.OnTop = ui->CheckBoxStayOnTop->isChecked();
    v.PopUp = ui->CheckBoxPopUpOnAlert->isChecked();
    v.Bell = ui->CheckBoxBeepOnAlert->isChecked();
    v.ShowLevel = levelOfItem(ui->ComboBoxShowLevel->currentIndex());
    v.UseLogFile = ui->CheckBoxUseLogFile->isChecked();
    v.LogLevel = levelOfItem(ui->ComboBoxLogLevel->currentIndex());
    v.LogFileName = ui->FilenameEdit1->text().toStdString();
    v.AppendLog = !ui->CheckBoxClearLog->isChecked();
    return v;
}

void TFormAlertOptions::SetDefaults() {
    // These differ from the alert window's first settings on purpose: pop-up is on, and the
    // proposed log name ends in ".log".
    TAlertOptionValues defaults{.OnTop = false,
                                .PopUp = true,
                                .Bell = false,
                                .ShowLevel = 3,
                                .UseLogFile = false,
                                .LogLevel = 3,
                                .LogFileName = ExeDirPath("kz310log.log"),
                                .AppendLog = true};
    if (logLocked_) {
        const TAlertOptionValues now = Values();
        defaults.UseLogFile = now.UseLogFile;
        defaults.LogFileName = now.LogFileName;
        defaults.AppendLog = now.AppendLog;
    }
    SetValues(defaults);
}

void TFormAlertOptions::SetLogFileLocked(bool locked) {
    logLocked_ = locked;
    UpdateLogControls();
}

void TFormAlertOptions::accept() {
    const std::string name = ui->FilenameEdit1->text().toStdString();
    if (!logLocked_ && !TProgramLog::MayBeLogFile(name)) {
        QMessageBox::warning(this, windowTitle(),
                             QString::fromStdString(LoadStr(EStr::LogFileRefused) + name));
        ui->FilenameEdit1->setText(QString::fromStdString(DefaultLogFile()));
        return;
    }
    QDialog::accept();
}

void TFormAlertOptions::UpdateLogControls() {
    const bool on = ui->CheckBoxUseLogFile->isChecked();
    ui->CheckBoxUseLogFile->setEnabled(!logLocked_);
    ui->CheckBoxClearLog->setEnabled(!logLocked_);
    ui->FilenameEdit1->setEnabled(on && !logLocked_);
    ui->ButtonBrowse->setEnabled(on && !logLocked_);
    ui->ComboBoxLogLevel->setEnabled(on);
}

void TFormAlertOptions::Browse() {
    QFileDialog dialog(this, QStr(RStr::AlertOptionsBrowseTitle));
    dialog.setFileMode(QFileDialog::AnyFile);  // a new log file is named here too
    const QStringList filters = fileFilters(QStr(RStr::AlertOptionsBrowseFilter));
    dialog.setNameFilters(filters);
    if (filters.size() > 1) dialog.selectNameFilter(filters[1]);
    if (const auto root = sys::resolvePath("c:\\"))
        dialog.setDirectory(QString::fromStdString(root->string()));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ui->FilenameEdit1->setText(dialog.selectedFiles().first());
}

}  // namespace kv
