#include "recorder/quicksetup.h"

#include <QLineEdit>
#include <QShowEvent>

#include <algorithm>

#include "controls/helphook.h"
#include "engine/boards.h"
#include "engine/gaintable.h"
#include "engine/myregistry.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "recorder/texts.h"
#include "ui_quicksetup.h"

namespace kv {

TFormFastSetup* FormFastSetup = nullptr;

namespace {

// The settings' fields hold 32 and 128 bytes with their terminators.
constexpr std::size_t NameChars = 31, NoteChars = 127;
constexpr int NoteMaxChars = static_cast<int>(NoteChars);

// The dialog's texts in the program's string table.
enum : int {
    StrCaption = 3200,
    StrGainLabel = 3201,
    StrDb = 3202,
    StrDaysLabel = 3203,
    StrDays = 3204,
    StrTimeoutLabel = 3205,
    StrNameLabel = 3206,
    StrNoteLabel = 3207,
    StrMinutes = 3209,
    StrChannelLabel = 3210,
    StrStartLenLabel = 3211,
    StrInnerGroup = 3212,
    StrStartStopGroup = 3213,
    StrSensitivity = 3214,
    StrMs = 3215,
    StrStartLenHint = 3216,
    StrLevelStart = 3217,
    StrLevelStartHint = 3218,
    StrSensitivityItems = 3219,
    StrStopLenLabel = 3220,
    StrStopGroup = 3221,
    StrSeconds = 3222,
    StrStopLenHint = 3223,
    StrGainHint = 3224,
    StrAgc = 3225,
    StrAgcHint = 3226,
    StrDaysHint = 3227,
    StrTimeoutHint = 3228,
    StrNameHint = 3229,
    StrNoteHint = 3230,
    StrCancel = 3231,
    StrHelp = 3232,
    StrRevive = 3233,
    StrChannelNo = 3234,
    StrOnBoard = 3235,
};

void installQuickSetupStrings() {
    // One line per text, sorted by id.
    // clang-format off
    sys::installStrings({
        {3200, "Быстрая настройка канала"},
        {3201, "Уровень записи"},
        {3202, "dB"},
        {3203, "Срок хранения"},
        {3204, "дней"},
        {3205, "Макс. время молчания"},
        {3206, "Название канала"},
        {3207, "Автопримечание"},
        {3209, "мин"},
        {3210, "Канал:"},
        {3211, "Длительность"},
        {3212, "GroupBox4"},
        {3213, "Параметры запуска/остановки"},
        {3214, "Чувствительность"},
        {3215, "мс"},
        {3216, "Длительность сигнала запуска в миллисекундах|Используйте стрелки"},
        {3217, "Запуск по уровню"},
        {3218, "Запись начинается при превышении сигналом "},
        {3219, "\"Высокая\",\"Низкая\""},
        {3220, "Длительность"},
        {3221, "Остановка"},
        {3222, "с"},
        {3223, "При пропадании сигнала на это время (в секундах) запись прекраща"},
        {3224, "Ручная установка уровня записи |Используйте стрелки управления к"},
        {3225, "Использовать АРУ"},
        {3226, "Автоматическая регулировка уровня записи"},
        {3227, "Желаемый срок хранения записей на жестком диске"},
        {3228, "Если за это время (в минутах) по каналу не будет записи"},
        {3229, "Название канала (до 30 символов)"},
        {3230, "Это примечание будет автоматически подставляться в новые записи"},
        {3231, "Отмена"},
        {3232, "&Справка"},
        {3233, "Оживить зависший канал"},
        {3234, "Канал № "},
        {3235, " на плате "},
    });
    // clang-format on
}

// A comma text of quoted items: "a","b".
QStringList CommaItems(const QString& text) {
    QStringList items;
    for (QString item : text.split(QLatin1Char(','))) {
        item = item.trimmed();
        if (item.size() >= 2 && item.startsWith(QLatin1Char('"')) && item.endsWith(QLatin1Char('"')))
            item = item.mid(1, item.size() - 2);
        items << item;
    }
    return items;
}

// A hint of a short and a long part: the short one pops up, the long one goes to the
// status line.
void SetHint(QWidget* widget, const QString& hint) {
    const int bar = hint.indexOf(QLatin1Char('|'));
    widget->setToolTip(bar < 0 ? hint : hint.left(bar));
    widget->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

// Spin boxes that change by their arrows only.
void ArrowsOnly(QSpinBox* spin) {
    if (auto* edit = spin->findChild<QLineEdit*>()) edit->setReadOnly(true);
    spin->setKeyboardTracking(false);
}

}  // namespace

TFormFastSetup::TFormFastSetup(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormFastSetup>()) {
    installQuickSetupStrings();
    ui_->setupUi(this);
    setObjectName("FormFastSetup");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(Text(StrCaption));
    auto& u = *ui_;
    u.GroupBox3->setTitle(Text(StrStartStopGroup));
    // The inner group is a frame: its text names it for the screen reader only.
    u.GroupBox4->setAccessibleName(Text(StrInnerGroup));
    u.CheckBoxLevelStart->setText(Text(StrLevelStart));
    SetHint(u.CheckBoxLevelStart, Text(StrLevelStartHint));
    u.ComboBoxStartLevel->addItems(CommaItems(Text(StrSensitivityItems)));
    u.Label3->setText(Text(StrSensitivity));
    SetHint(u.SpinEditStartLen, Text(StrStartLenHint));
    u.Label5->setText(Text(StrStartLenLabel));
    u.Label10->setText(Text(StrMs));
    SetHint(u.SpinEditStopLen, Text(StrStopLenHint));
    u.GroupBox5->setTitle(Text(StrStopGroup));
    u.Label6->setText(Text(StrStopLenLabel));
    u.Label11->setText(Text(StrSeconds));
    u.CheckBoxAGC->setText(Text(StrAgc));
    SetHint(u.CheckBoxAGC, Text(StrAgcHint));
    SetHint(u.SpinEditGain, Text(StrGainHint));
    u.Label7->setText(Text(StrGainLabel));
    u.Label28->setText(Text(StrDb));
    SetHint(u.SpinEditDaysToStore, Text(StrDaysHint));
    u.Label13->setText(Text(StrDaysLabel));
    u.Label29->setText(Text(StrDays));
    SetHint(u.SpinEditTimeOut, Text(StrTimeoutHint));
    u.Label27->setText(Text(StrTimeoutLabel));
    u.Label2->setText(Text(StrMinutes));
    SetHint(u.EditChannelName, Text(StrNameHint));
    u.Label8->setText(Text(StrNameLabel));
    SetHint(u.MemoAutoNote, Text(StrNoteHint));
    u.Label9->setText(Text(StrNoteLabel));
    u.Label4->setText(Text(StrChannelLabel));
    u.BitBtn2->setText(Text(StrCancel));
    u.BitBtn3->setText(Text(StrHelp));
    u.Button1->setText(Text(StrRevive));
    for (auto* spin : {u.SpinEditStartLen, u.SpinEditStopLen, u.SpinEditGain, u.SpinEditDaysToStore})
        ArrowsOnly(spin);

    connect(u.CheckBoxLevelStart, &QCheckBox::clicked, this, &TFormFastSetup::CheckBoxLevelStartClick);
    connect(u.SpinEditStartLen, &QSpinBox::valueChanged, this, &TFormFastSetup::SpinEditStartLenChange);
    connect(u.ComboBoxStartLevel, &QComboBox::currentIndexChanged, this,
            &TFormFastSetup::SpinEditStartLenChange);
    connect(u.SpinEditStopLen, &QSpinBox::valueChanged, this, &TFormFastSetup::SpinEditStopLenChange);
    connect(u.CheckBoxAGC, &QCheckBox::clicked, this, &TFormFastSetup::CheckBoxAGCClick);
    connect(u.SpinEditGain, &QSpinBox::valueChanged, this, &TFormFastSetup::SpinEditGainChange);
    connect(u.Button1, &QPushButton::clicked, this, &TFormFastSetup::Button1Click);
    connect(u.BitBtn1, &QPushButton::clicked, this, &TFormFastSetup::BitBtn1Click);
    connect(u.BitBtn2, &QPushButton::clicked, this, &TFormFastSetup::reject);
    connect(u.BitBtn3, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
    // The note's field holds 127 characters; what is typed beyond them is not taken.
    connect(u.MemoAutoNote, &QPlainTextEdit::textChanged, this, [this] {
        auto* memo = ui_->MemoAutoNote;
        const QString text = memo->toPlainText();
        if (text.size() <= NoteMaxChars) return;
        const QSignalBlocker quiet(memo);
        memo->setPlainText(text.left(NoteMaxChars));
        memo->moveCursor(QTextCursor::End);
    });
    THelpHook::SetHelpContext(this, HelpContext);
}

TFormFastSetup::~TFormFastSetup() {
    if (FormFastSetup == this) FormFastSetup = nullptr;
}

void TFormFastSetup::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

TChannelOptions& TFormFastSetup::stored() const {
    return ProgramOptions->Board[static_cast<std::size_t>(Board)].Channel[static_cast<std::size_t>(Channel)];
}

TBoardKZ310* TFormFastSetup::board() const {
    auto* recorder = RecorderKZ310.load();
    if (!recorder || Board >= MaxBoards) return nullptr;
    return recorder->Boards[static_cast<std::size_t>(Board)].get();
}

TChannelKZ310* TFormFastSetup::liveChannel() const {
    auto* b = board();
    return b ? b->Channels[static_cast<std::size_t>(Channel)].get() : nullptr;
}

void TFormFastSetup::send(std::uint8_t code, std::uint8_t value) const {
    if (auto* b = board()) b->SendCommand(code, value);
}

std::uint8_t TFormFastSetup::mask(bool TChannelOptions::*flag, const bool* self) const {
    const auto& channels = ProgramOptions->Board[static_cast<std::size_t>(Board)].Channel;
    std::uint8_t bits = 0;
    for (int i = 0; i < ChannelsPerBoard; ++i) {
        const bool on = (self && i == Channel) ? *self : channels[static_cast<std::size_t>(i)].*flag;
        if (on) bits |= static_cast<std::uint8_t>(1u << i);
    }
    return bits;
}

void TFormFastSetup::updateTailTrim(int stopLen) const {
    if (auto* live = liveChannel()) live->UpdateTailTrim(std::min(stopLen, stored().StopLen));
    if (RepaintGrid) RepaintGrid();
}

std::uint8_t TFormFastSetup::startDetectorValue(int startLevel, int startLen) const {
    return static_cast<std::uint8_t>(Channel * 64 + (startLevel != 0 ? 0x20 : 0) + (startLen & 0x1F));
}

void TFormFastSetup::FormShow() {
    struct LoadingScope {
        bool& flag;
        explicit LoadingScope(bool& f) : flag(f) { flag = true; }
        ~LoadingScope() { flag = false; }
    } loading(Loading);
    Row = CurrentRow ? CurrentRow() : 0;
    if (Row < 0 || Row >= ChannelSourceCount.load() || Row >= MaxChannels) Row = 0;
    Board = Row / ChannelsPerBoard;
    Channel = Row % ChannelsPerBoard;
    auto& u = *ui_;
    u.Label1->setText(Text(StrChannelNo) + QString::number(Channel + 1) + Text(StrOnBoard) +
                      QString::number(Board + 1));
    if (!ProgramOptions) return;
    const auto& ch = stored();
    u.CheckBoxLevelStart->setChecked(ch.StartByLevel);
    u.ComboBoxStartLevel->setCurrentIndex(std::clamp(ch.StartLevel, 0, 1));
    u.SpinEditStartLen->setValue(ch.StartLen * 7);
    u.SpinEditStopLen->setValue(ch.StopLen);
    for (QWidget* w : std::initializer_list<QWidget*>{u.ComboBoxStartLevel, u.SpinEditStartLen, u.SpinEditStopLen})
        w->setEnabled(ch.StartByLevel);
    u.CheckBoxAGC->setChecked(ch.AGC);
    u.SpinEditGain->setValue(GainDbOfCode(ch.RecordGain));
    u.SpinEditDaysToStore->setValue(ch.DaysToStore);
    u.SpinEditTimeOut->setValue(ch.TimeoutSeconds / 60);
    u.EditChannelName->setText(QString::fromStdString(ch.Name));
    u.MemoAutoNote->setPlainText(QString::fromStdString(ch.AutoNote));
    u.BitBtn1->setFocus();
}

void TFormFastSetup::CheckBoxLevelStartClick() {
    if (Loading || !ProgramOptions) return;
    auto& u = *ui_;
    const bool ticked = u.CheckBoxLevelStart->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{u.ComboBoxStartLevel, u.SpinEditStartLen, u.SpinEditStopLen})
        w->setEnabled(ticked);
    if (!board()) return;
    send(Command::StartByLevelMask, mask(&TChannelOptions::StartByLevel, &ticked));
    if (auto* live = liveChannel()) live->StartByLevel = ticked;
    updateTailTrim(u.SpinEditStopLen->value());
}

void TFormFastSetup::SpinEditStartLenChange() {
    if (Loading || !ProgramOptions) return;
    send(Command::StartDetector, startDetectorValue(ui_->ComboBoxStartLevel->currentIndex(),
                                                    ui_->SpinEditStartLen->value() / 7));
}

void TFormFastSetup::SpinEditStopLenChange() {
    if (Loading || !ProgramOptions || !board()) return;
    const int stopLen = ui_->SpinEditStopLen->value();
    send(Command::StopDelay, static_cast<std::uint8_t>(Channel * 64 + (stopLen & 0x3F)));
    updateTailTrim(stopLen);
}

void TFormFastSetup::CheckBoxAGCClick() {
    if (Loading || !ProgramOptions) return;
    const bool ticked = ui_->CheckBoxAGC->isChecked();
    send(Command::AgcMask, mask(&TChannelOptions::AGC, &ticked));
}

void TFormFastSetup::SpinEditGainChange() {
    if (Loading || !ProgramOptions) return;
    send(static_cast<std::uint8_t>(Command::Gain0 + Channel),
         static_cast<std::uint8_t>(GainCodeOfDb(ui_->SpinEditGain->value())));
}

void TFormFastSetup::Button1Click() { send(Command::RestartChannel, 0); }

void TFormFastSetup::BitBtn1Click() {
    if (!ProgramOptions) {
        QDialog::reject();
        return;
    }
    auto& u = *ui_;
    auto& ch = stored();
    auto* live = liveChannel();
    ch.StartByLevel = u.CheckBoxLevelStart->isChecked();
    if (live) live->StartByLevel = ch.StartByLevel;
    ch.StartLevel = u.ComboBoxStartLevel->currentIndex();
    ch.StartLen = u.SpinEditStartLen->value() / 7;
    ch.StopLen = u.SpinEditStopLen->value();
    ch.AGC = u.CheckBoxAGC->isChecked();
    // Only now does the trim follow the new stop delay: from the old one it could cut real sound.
    if (live) live->UpdateTailTrim();
    ch.DaysToStore = u.SpinEditDaysToStore->value();
    ch.RecordGain = GainCodeOfDb(u.SpinEditGain->value());
    ch.Name = CutToChars(u.EditChannelName->text().toStdString(), NameChars);
    ch.AutoNote = CutToChars(u.MemoAutoNote->toPlainText().toStdString(), NoteChars);
    ch.TimeoutSeconds = u.SpinEditTimeOut->value() * 60;
    if (live) {
        {
            std::lock_guard lock(live->HeaderLock);
            live->Header.DaysToKeep = ch.DaysToStore;
            live->Header.ChannelName = ch.Name;
            // The note goes into the channel's new records, as its hint tells the operator.
            live->Header.Comment = ch.AutoNote;
        }
        live->TimeoutSeconds = ch.TimeoutSeconds;
    }

    TMyRegistry registry(RecorderKey);
    if (registry.OpenSubKey("Board" + std::to_string(Board) + "\\Channel" + std::to_string(Channel))) {
        sys::RegistryBatch batch(registry.Registry());
        registry.WriteBool("StartByLevel", ch.StartByLevel);
        registry.WriteBool("AGC", ch.AGC);
        registry.WriteInteger("StartLevel", ch.StartLevel);
        registry.WriteInteger("StartLen", ch.StartLen);
        registry.WriteInteger("StopLen", ch.StopLen);
        registry.WriteInteger("DaysToStore", ch.DaysToStore);
        registry.WriteInteger("RecordGain", ch.RecordGain);
        registry.WriteString("Name", ch.Name);
        registry.WriteString("AutoNote", ch.AutoNote);
        registry.WriteInteger("TimeoutSeconds", ch.TimeoutSeconds);
    }
    if (RepaintGrid) RepaintGrid();
    accept();
}

void TFormFastSetup::reject() {
    if (ProgramOptions && board()) {
        auto& u = *ui_;
        const auto& ch = stored();
        if (u.CheckBoxLevelStart->isChecked() != ch.StartByLevel) {
            send(Command::StartByLevelMask, mask(&TChannelOptions::StartByLevel, nullptr));
            if (auto* live = liveChannel()) live->StartByLevel = ch.StartByLevel;
        }
        if (u.ComboBoxStartLevel->currentIndex() != ch.StartLevel ||
            u.SpinEditStartLen->value() / 7 != ch.StartLen) {
            send(Command::StartDetector, startDetectorValue(ch.StartLevel, ch.StartLen));
        }
        if (u.SpinEditStopLen->value() != ch.StopLen)
            send(Command::StopDelay, static_cast<std::uint8_t>(Channel * 64 + (ch.StopLen & 0x3F)));
        if (u.CheckBoxAGC->isChecked() != ch.AGC) send(Command::AgcMask, mask(&TChannelOptions::AGC, nullptr));
        if (GainCodeOfDb(u.SpinEditGain->value()) != ch.RecordGain)
            send(static_cast<std::uint8_t>(Command::Gain0 + Channel), static_cast<std::uint8_t>(ch.RecordGain));
        if (auto* live = liveChannel()) live->UpdateTailTrim();
        if (RepaintGrid) RepaintGrid();
    }
    QDialog::reject();
}

}  // namespace kv
