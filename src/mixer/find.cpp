#include "mixer/find.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>

#include "controls/copyfiles.h"
#include "controls/drivelist.h"
#include "controls/filefindlistview.h"
#include "controls/filepropsafe.h"
#include "controls/helphook.h"
#include "controls/icons.h"
#include "mixer/icons.h"
#include "controls/playfileprogress.h"
#include "controls/rangecalendar.h"
#include "controls/savewav.h"
#include "controls/timemenu.h"
#include "mixer/mixerstrings.h"
#include "mixer/netdrive.h"
#include "mixer/timeformat.h"
#include "platform/volume.h"
#include "ui_find.h"

namespace kv {

namespace {

TDateTime DayOf(QDate date) {
    return encodeDateTime({date.year(), date.month(), date.day(), 0, 0, 0, 0}).value_or(0);
}

double FractionOf(QTime time) { return time.msecsSinceStartOfDay() / (SecondsPerDay * 1000.0); }

}  // namespace

TFormFind::TFormFind(TFormPlayFileProgress& progress, TFormCopyFiles& copy,
                     TFormFilePropSafe& properties, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFormFind>()),
      progress_(progress),
      copy_(copy),
      properties_(properties),
      saveWav_(std::make_unique<TSaveAsWav>(progress)) {
    ui_->setupUi(this);
    THelpHook::SetHelpContext(this, HelpContext);
    setWindowTitle(UiText(UiStr::FindCaption));
    ui_->Label1->setText(UiText(UiStr::FindAdvice));
    ui_->DateTimePickerFrom->setToolTip(UiText(UiStr::FindFromHint));
    ui_->DateTimePickerTo->setToolTip(UiText(UiStr::FindToHint));
    ui_->CheckBoxChannel->setText(UiText(UiStr::FindChannel));
    ui_->BitBtn3->setText(UiText(UiStr::FindButton));
    ui_->BitBtn1->setText(UiText(UiStr::FindOpen));
    ui_->BitBtn2->setText(UiText(UiStr::FindCancel));
    // The box beside the last day's picker is a bare box; its name text would only crowd it.
    ui_->CheckBoxTo->setAccessibleName(UiText(UiStr::FindCheckBoxTo));
    ui_->CheckBoxTo->setText(QString());
    ui_->CheckBoxFrom->setText(QString());
    ui_->BitBtn4->setText(UiText(UiStr::FindNetwork));
    ui_->BitBtn5->setText(UiText(UiStr::FindHelp));
    ui_->MonthCalendar1->setToolTip(UiText(UiStr::FindCalendarHint));
    ui_->LabelFirstDay->setText(UiText(UiStr::FindFirstDay));
    ui_->LabelLastDay->setText(UiText(UiStr::FindLastDay));
    ui_->BitBtn3->setIcon(MixerIcon(QStringLiteral("find")));
    ui_->BitBtn5->setIcon(MixerIcon(QStringLiteral("help")));
    ui_->ButtonTimeFrom->setIcon(ControlsIcon(QStringLiteral("clock")));
    ui_->ButtonTimeTo->setIcon(ControlsIcon(QStringLiteral("clock")));
    for (int i = 0; i < 2; ++i) {
        status_[i] = new QLabel(ui_->StatusBar1);
        status_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        ui_->StatusBar1->addWidget(status_[i], i == 0 ? 3 : 2);
    }

    // A record whose properties were saved is listed again with its new marks.
    properties_.OnSaved = [this] { ui_->FileFindListView1->Rescan(); };

    // Today to start with.
    ui_->MonthCalendar1->SetRange(QDate::currentDate(), QDate::currentDate());
    FillDriveList();
    ui_->BitBtn1->setEnabled(false);
    ui_->RxSpinEdit1->setEnabled(false);

    timeFrom_ = AttachTimeMenu(this, "PopupMenuTime", ui_->DateTimePickerFrom, ui_->ButtonTimeFrom);
    timeTo_ = AttachTimeMenu(this, "PopupMenuTime1", ui_->DateTimePickerTo, ui_->ButtonTimeTo);
    FillTimeMenu(timeFrom_, [this](int tag) { TimeItemClick(true, tag); });
    FillTimeMenu(timeTo_, [this](int tag) { TimeItemClick(false, tag); });

    // The list's own menu gets the record commands first.
    auto* list = ui_->FileFindListView1;
    list->HintHideMs = HintHideMs;
    auto* copyAction = new QAction(UiText(UiStr::FindCopy), this);
    copyAction->setObjectName("Copy");
    copyAction->setIcon(MixerIcon(QStringLiteral("copy")));
    auto* propsAction = new QAction(UiText(UiStr::FindProps), this);
    propsAction->setObjectName("PropsMenu");
    propsAction->setIcon(MixerIcon(QStringLiteral("properties")));
    auto* wavAction = new QAction(UiText(UiStr::SaveAsWav), this);
    wavAction->setObjectName("SaveAsWAV");
    wavAction->setIcon(MixerIcon(QStringLiteral("savewav")));
    list->AddMenuAction(copyAction);
    list->AddMenuAction(propsAction);
    list->AddMenuAction(wavAction);
    connect(copyAction, &QAction::triggered, this, &TFormFind::CopyClick);
    connect(propsAction, &QAction::triggered, this, &TFormFind::PropsMenuClick);
    connect(wavAction, &QAction::triggered, this, &TFormFind::SaveAsWAVClick);

    connect(ui_->BitBtn3, &QPushButton::clicked, this, &TFormFind::BitBtn3Click);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->BitBtn4, &QPushButton::clicked, this, &TFormFind::BitBtn4Click);
    connect(ui_->BitBtn5, &QPushButton::clicked, this, &TFormFind::BitBtn5Click);
    connect(ui_->CheckBoxChannel, &QCheckBox::toggled, this, &TFormFind::CheckBoxChannelClick);
    connect(ui_->CheckBoxFrom, &QCheckBox::toggled, this, &TFormFind::CheckBoxFromClick);
    connect(ui_->CheckBoxTo, &QCheckBox::toggled, this, &TFormFind::CheckBoxToClick);
    connect(list, &TFileFindListView::SelectionChanged, this, &TFormFind::FileFindListView1SelectItem);
    connect(list, &TFileFindListView::RowActivated, this, [this] {
        if (ui_->BitBtn1->isEnabled()) accept();
    });

    RunNetworkDialog = [](QWidget* owner) {
        TFormNetDrive dialog(owner);
        return dialog.exec() == QDialog::Accepted;
    };
}

TFormFind::~TFormFind() { properties_.OnSaved = nullptr; }

TFileFindListView* TFormFind::FileFindListView1() const { return ui_->FileFindListView1; }
TRangeCalendar* TFormFind::MonthCalendar1() const { return ui_->MonthCalendar1; }
QTimeEdit* TFormFind::DateTimePickerFrom() const { return ui_->DateTimePickerFrom; }
QTimeEdit* TFormFind::DateTimePickerTo() const { return ui_->DateTimePickerTo; }
QLabel* TFormFind::StatusPanel(int index) const { return status_[index == 0 ? 0 : 1]; }
QString TFormFind::AdviceText() const { return ui_->Label1->text(); }

void TFormFind::FillDriveList() {
    auto* combo = ui_->ComboBoxFileListDevices;
    combo->clear();
    std::string fixed;
    for (const auto& choice : StationDriveChoices()) {
        combo->addItem(choice.Caption, QString::fromStdString(choice.Letters));
        if (sys::driveKind(choice.Letters[0]) == sys::DriveType::Fixed) fixed += choice.Letters;
    }
    combo->insertItem(0, UiText(UiStr::FindAllHardDisks), QString::fromStdString(fixed));
    combo->setCurrentIndex(0);
}

void TFormFind::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFormFind::FormShow() {
    ui_->FileFindListView1->Clear();
    ui_->BitBtn1->setEnabled(false);
}

void TFormFind::BitBtn3Click() {
    auto* list = ui_->FileFindListView1;
    list->SetDisableUpdate(true);
    const double from = ui_->CheckBoxFrom->isChecked() ? FractionOf(ui_->DateTimePickerFrom->time()) : 0.0;
    const double to = ui_->CheckBoxTo->isChecked() ? FractionOf(ui_->DateTimePickerTo->time()) : 1.0;
    list->SetTimeFrom(DayOf(ui_->MonthCalendar1->Date()) + from);
    list->SetTimeTo(DayOf(ui_->MonthCalendar1->EndDate()) + to);
    status_[0]->setText(UiText(UiStr::FindShownFrom) + MomentText(list->TimeFrom()) +
                        UiText(UiStr::FindTill) + MomentText(list->TimeTo()));
    list->SetCombinedChannelID(ui_->CheckBoxChannel->isChecked() ? ui_->RxSpinEdit1->value() : 0);
    list->SetDriveString(ui_->ComboBoxFileListDevices->currentData().toString().toStdString());
    status_[1]->setText(UiText(UiStr::FindSearching));
    status_[1]->repaint();
    list->SetDisableUpdate(false);
    status_[1]->setText(UiText(UiStr::FindFound) + QString::number(list->ItemCount()) +
                        UiText(UiStr::FindRecords));
    ui_->Label1->setText(list->ItemCount() > 0 ? UiText(UiStr::FindSelectAdvice)
                                               : UiText(UiStr::FindNothing));
    ui_->BitBtn1->setEnabled(list->SelectedCount() > 0);
}

void TFormFind::CheckBoxChannelClick() { ui_->RxSpinEdit1->setEnabled(ui_->CheckBoxChannel->isChecked()); }
void TFormFind::CheckBoxFromClick() { ui_->DateTimePickerFrom->setEnabled(ui_->CheckBoxFrom->isChecked()); }
void TFormFind::CheckBoxToClick() { ui_->DateTimePickerTo->setEnabled(ui_->CheckBoxTo->isChecked()); }

void TFormFind::TimeItemClick(bool from, int tag) {
    auto* picker = from ? ui_->DateTimePickerFrom : ui_->DateTimePickerTo;
    picker->setTime(QTime(tag / 12, 5 * (tag % 12), 0));
    (from ? ui_->CheckBoxFrom : ui_->CheckBoxTo)->setChecked(true);
}

void TFormFind::FileFindListView1SelectItem() {
    auto* list = ui_->FileFindListView1;
    const int selected = list->SelectedCount();
    status_[1]->setText(UiText(UiStr::FindSelected) + QString::number(selected) + UiText(UiStr::FindOf) +
                        QString::number(list->ItemCount()) + UiText(UiStr::FindRecords));
    ui_->BitBtn1->setEnabled(selected > 0);
    ui_->Label1->setText(selected > 0 ? UiText(UiStr::FindOpenAdvice) : UiText(UiStr::FindSelectAdvice));
}

void TFormFind::BitBtn4Click() {
    if (RunNetworkDialog && RunNetworkDialog(this)) FillDriveList();
}

void TFormFind::BitBtn5Click() { THelpHook::Instance().ShowContext(HelpContext); }

std::vector<std::string> TFormFind::selectedPaths() const {
    std::vector<std::string> paths;
    auto* list = ui_->FileFindListView1;
    for (int row : list->SelectedRows()) paths.push_back(list->GetFileName(row));
    return paths;
}

void TFormFind::CopyClick() {
    const auto paths = selectedPaths();
    if (paths.empty()) return;
    copy_.ClearFiles();
    for (const auto& path : paths) copy_.AddFile(path);
    if (copy_.exec() == QDialog::Accepted) ui_->FileFindListView1->Rescan();
}

void TFormFind::PropsMenuClick() {
    const auto paths = selectedPaths();
    if (!paths.empty()) properties_.ShowFileProperties(paths.front());
}

void TFormFind::SaveAsWAVClick() {
    const auto paths = selectedPaths();
    if (!paths.empty()) saveWav_->Run(this, paths);
}

std::string TFormFind::GetFirstFileName() { return ui_->FileFindListView1->GetFirstFileName(); }
std::string TFormFind::GetNextFileName() { return ui_->FileFindListView1->GetNextFileName(); }

}  // namespace kv
