#include "recorder/alertwindow.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "controls/helphook.h"
#include "engine/myregistry.h"
#include "engine/options.h"
#include "foundation/common.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "recorder/alertoptions.h"
#include "recorder/recorderstrings.h"
#include "ui_alertwindow.h"

// The Recorder's pictures are linked from a static library: pull them in by name.
static void initRecorderResources() {
    Q_INIT_RESOURCE(recorder);
}

namespace kv {

TFormAlert* FormAlert = nullptr;

namespace {

constexpr const char* AlertKey = "Alert";

QUrl severityPicture(int severity) {
    return QUrl(QStringLiteral("kv-severity:%1").arg(severity));
}

// The picture of a severity: 6, beyond the scale's names, looks like a critical error.
QString severityIcon(int severity) {
    return QStringLiteral(":/recorder/icons/severity%1.svg").arg(std::min(severity, 5));
}

// Only the time stamp is coloured; 1 and 2 keep the text's black.
QColor stampColour(std::int8_t severity) {
    switch (severity) {
        case 1:
        case 2:
            return Qt::black;
        case 3:
            return Qt::blue;
        case 4:
        case 5:
        case 6:
            return Qt::red;
        default:
            throw EInvalidValue("Invalid severity level", SevError);
    }
}

QTextCharFormat coloured(const QColor& colour) {
    QTextCharFormat format;
    format.setForeground(colour);
    return format;
}

QString nowLong() {
    const TDateTime now = Now();
    return QString::fromStdString(formatLongDate(now) + " " + formatLongTime(now));
}

// Redrawing of the list stops while a line is added and resumes however the adding ends.
class FrozenView {
public:
    explicit FrozenView(QWidget* view) : view_(view) { view_->setUpdatesEnabled(false); }
    ~FrozenView() {
        view_->setUpdatesEnabled(true);
        view_->update();
    }
    FrozenView(const FrozenView&) = delete;
    FrozenView& operator=(const FrozenView&) = delete;

private:
    QWidget* view_;
};

}  // namespace

TFormAlert::TFormAlert(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Beep([] { QApplication::beep(); }),
      ui(std::make_unique<Ui::TFormAlert>()) {
    initRecorderResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);  // closing only hides it
    setWindowTitle(QStr(RStr::AlertCaption));
    setWindowIcon(QIcon(severityIcon(2)));

    const struct {
        QToolButton* button;
        RStr hint;
        const char* icon;
    } buttons[] = {
        {ui->SpeedButton1, RStr::AlertCloseHint, "close"},
        {ui->SpeedButtonOnTop, RStr::AlertOnTopHint, "ontop"},
        {ui->SpeedButtonPopUp, RStr::AlertPopUpHint, "popup"},
        {ui->SpeedButtonBell, RStr::AlertBellHint, "bell"},
        {ui->SpeedButtonOptions, RStr::AlertOptionsHint, "options"},
        {ui->SpeedButtonHelp, RStr::AlertHelpHint, "help"},
    };
    // The pictures grow with the font, like the captions around them.
    const int iconSide = std::max(16, fontMetrics().height());
    for (const auto& b : buttons) {
        b.button->setIconSize(QSize(iconSide, iconSide));
        b.button->setToolTip(QStr(b.hint));
        b.button->setIcon(QIcon(QStringLiteral(":/recorder/icons/%1.svg").arg(b.icon)));
    }
    ui->N1->setText(QStr(RStr::AlertCopy));
    ui->Messages->addAction(ui->N1);

    connect(ui->SpeedButton1, &QToolButton::clicked, this, &QWidget::close);
    connect(ui->SpeedButtonOnTop, &QToolButton::clicked, this, &TFormAlert::SpeedButtonOnTopClick);
    connect(ui->SpeedButtonOptions, &QToolButton::clicked, this, &TFormAlert::SpeedButtonOptionsClick);
    connect(ui->SpeedButtonHelp, &QToolButton::clicked, this, &TFormAlert::SpeedButtonHelpClick);
    THelpHook::SetHelpContext(this, HelpContext);
    connect(ui->N1, &QAction::triggered, ui->Messages, &QTextEdit::copy);

    Timer1 = new QTimer(this);
    Timer1->setInterval(ReminderMs);
    connect(Timer1, &QTimer::timeout, this, &TFormAlert::Timer1Timer);
    ui->Messages->viewport()->setMouseTracking(true);
    ui->Messages->viewport()->installEventFilter(this);

    // The list keeps its paper white whatever the desktop's colours: the stamps are
    // coloured for a white background.
    QPalette paper = ui->Messages->palette();
    paper.setColor(QPalette::Base, Qt::white);
    paper.setColor(QPalette::Text, Qt::black);
    ui->Messages->setPalette(paper);

    QTextDocument* doc = ui->Messages->document();
    doc->clear();
    const int side = ui->Messages->fontMetrics().height();
    for (int severity = 1; severity <= 6; ++severity) {
        QImage picture =
            QIcon(severityIcon(severity)).pixmap(QSize(side, side), devicePixelRatioF()).toImage();
        doc->addResource(QTextDocument::ImageResource, severityPicture(severity), picture);
    }
    AppendLine(QStr(RStr::AlertWelcome));

    DefaultLogFileName = DefaultLogFile();
    Log.DefaultLogFileName = DefaultLogFileName;
    ShowLevel = 1;
    LogLevel = 1;
    AlertMinSeverity = 1;
    Log.LogFileName = DefaultLogFileName;
    Log.UseLogFile = false;
    Log.AppendLog = true;
    LoadAlertSettings();
    ApplyOnTop();

    Log.ReopenLog = false;
    Log.OpenLogFile();
    Log.WriteStartBanner();

    AppendLine(QString());
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStr(RStr::AlertProgramStarted) + nowLong(), coloured(Qt::blue));
    AppendLine(QString());

    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.x() + area.width() - width(), area.y());
    }
}

TFormAlert::~TFormAlert() {
    closing_ = true;
    Log.WriteEndBanner();
    SaveAlertSettings();
    Log.CloseLogFile();
    if (FormAlert == this) FormAlert = nullptr;
}

bool TFormAlert::OnTop() const {
    return ui->SpeedButtonOnTop->isChecked();
}
bool TFormAlert::PopUp() const {
    return ui->SpeedButtonPopUp->isChecked();
}
bool TFormAlert::Bell() const {
    return ui->SpeedButtonBell->isChecked();
}
bool TFormAlert::ReminderActive() const {
    return Timer1->isActive();
}
int TFormAlert::ReminderRemainingMs() const {
    return Timer1->remainingTime();
}
QTextEdit* TFormAlert::Messages() const {
    return ui->Messages;
}

void TFormAlert::OnAlert(const std::string& text, std::int8_t severity) {
    // Levels are bytes and severities signed: compare them as plain numbers.
    if (severity >= LogLevel) Log.WriteLogLine(text);
    if (severity >= ShowLevel) {
        AddAlertLine(text, severity);
        if (PopUp() && !showing_) PopUpWindow();
        if (Bell()) Beep();
    }
    // Restarting a running reminder would put it off for as long as errors keep coming.
    if (severity > SevWarning && !Timer1->isActive()) Timer1->start();
}

void TFormAlert::AlertsStarted() {
    for (const auto& text : Log.TakeUnreported()) PostAlert(text, SevError);
}

void TFormAlert::ShowRecorderException(const ERecorderException& e) {
    OnAlert(e.what(), e.Severity);
}

void TFormAlert::AppendLine(const QString& text) {
    QTextDocument* doc = ui->Messages->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat black = coloured(Qt::black);
    if (!doc->isEmpty()) cursor.insertBlock(QTextBlockFormat(), black);
    cursor.insertText(text, black);
}

void TFormAlert::AddAlertLine(const std::string& text, std::int8_t severity) {
    FrozenView frozen(ui->Messages);
    QTextDocument* doc = ui->Messages->document();
    while (doc->blockCount() > MaxLines - 1) {
        QTextCursor first(doc);
        first.movePosition(QTextCursor::Start);
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
    }
    AppendLine(QString());
    ui->Messages->moveCursor(QTextCursor::End);
    const QColor stamp = stampColour(severity);

    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    QTextImageFormat picture;
    picture.setName(severityPicture(severity).toString());
    picture.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cursor.insertImage(picture);
    cursor.insertText(QStringLiteral(" "), coloured(Qt::black));
    cursor.insertText(QString::fromStdString(formatDateTime(Now())), coloured(stamp));
    cursor.insertText(QStringLiteral(" ") + QString::fromStdString(text), coloured(Qt::black));
    ui->Messages->ensureCursorVisible();
}

void TFormAlert::PopUpWindow() {
    showing_ = true;
    // Popping up must not take the keyboard from the operator's work, nor count as the
    // operator having looked (which would end the reminder at once).
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (isMinimized()) showNormal();
    show();
    raise();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    showing_ = false;
}

void TFormAlert::Timer1Timer() {
    if (Bell()) {
        Beep();
        Beep();
    }
}

void TFormAlert::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Timer1->stop();
    QWidget::changeEvent(event);
}

bool TFormAlert::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Messages->viewport() && event->type() == QEvent::MouseMove) Timer1->stop();
    return QWidget::eventFilter(watched, event);
}

void TFormAlert::ApplyOnTop() {
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, OnTop());
    if (visible) show();  // changing the flags hides a window
}

void TFormAlert::SetMinSeverity() {
    // Held in a signed byte, as the queue compares it.
    AlertMinSeverity = static_cast<std::int8_t>(std::min(ShowLevel, LogLevel));
}

void TFormAlert::LoadAlertSettings() {
    TMyRegistry reg(RecorderKey);
    reg.OpenSubKey(AlertKey);
    Log.LogFileName = reg.ReadString("LogFileName", DefaultLogFileName);
    ui->SpeedButtonOnTop->setChecked(reg.ReadBool("OnTop", false));
    ui->SpeedButtonPopUp->setChecked(reg.ReadBool("PopUp", false));
    ui->SpeedButtonBell->setChecked(reg.ReadBool("Bell", false));
    Log.UseLogFile = reg.ReadBool("UseLogFile", false);
    Log.AppendLog = reg.ReadBool("AppendLog", true);
    ShowLevel = static_cast<std::uint8_t>(reg.ReadInteger("ShowLevel", 3));
    LogLevel = static_cast<std::uint8_t>(reg.ReadInteger("LogLevel", 3));
    SetMinSeverity();
}

void TFormAlert::SaveAlertSettings() {
    bool saved = false;
    try {
        TMyRegistry reg(RecorderKey);
        reg.OpenSubKey(AlertKey);
        sys::RegistryBatch batch(reg.Registry());
        reg.WriteBool("OnTop", OnTop());
        reg.WriteBool("PopUp", PopUp());
        reg.WriteBool("Bell", Bell());
        reg.WriteString("LogFileName", Log.LogFileName);
        reg.WriteBool("UseLogFile", Log.UseLogFile);
        reg.WriteBool("AppendLog", Log.AppendLog);
        reg.WriteInteger("ShowLevel", ShowLevel);
        reg.WriteInteger("LogLevel", LogLevel);
        saved = batch.commit();
    } catch (...) {
    }
    if (!saved) PostAlert(LoadStr(RStr::AlertSettingsNotSaved), SevInfo);
}

void TFormAlert::EditOptions(TFormAlertOptions& dialog) {
    const bool mayChangeLog = ProgramOptions && ProgramOptions->CanSetup();
    dialog.SetLogFileLocked(!mayChangeLog);
    dialog.SetValues({.OnTop = OnTop(),
                      .PopUp = PopUp(),
                      .Bell = Bell(),
                      .ShowLevel = ShowLevel,
                      .UseLogFile = Log.UseLogFile,
                      .LogLevel = LogLevel,
                      .LogFileName = Log.LogFileName,
                      .AppendLog = Log.AppendLog});
    if (dialog.exec() != QDialog::Accepted) return;
    const TAlertOptionValues v = dialog.Values();
    // Stay on top takes effect at the button's next click or the next start, as before.
    ui->SpeedButtonOnTop->setChecked(v.OnTop);
    ui->SpeedButtonPopUp->setChecked(v.PopUp);
    ui->SpeedButtonBell->setChecked(v.Bell);
    ShowLevel = v.ShowLevel;
    LogLevel = v.LogLevel;
    if (mayChangeLog) {
        Log.UseLogFile = v.UseLogFile;
        Log.LogFileName = v.LogFileName;
        Log.AppendLog = v.AppendLog;
    }
    Log.ReopenLog = true;  // the log takes the new settings with its next line
    SetMinSeverity();
}

void TFormAlert::SpeedButtonOnTopClick() { ApplyOnTop(); }

void TFormAlert::SpeedButtonHelpClick() { THelpHook::Instance().ShowContext(HelpContext); }

void TFormAlert::SpeedButtonOptionsClick() {
    TFormAlertOptions* dialog = FormAlertOptions;
    if (!dialog) {
        if (!ownOptions_) ownOptions_ = std::make_unique<TFormAlertOptions>(this);
        dialog = ownOptions_.get();
    }
    EditOptions(*dialog);
}

}  // namespace kv
