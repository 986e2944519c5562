#include "mixer/mainwindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include "controls/aboutbox.h"
#include "controls/copyfiles.h"
#include "controls/filepropsafe.h"
#include "controls/helphook.h"
#include "controls/playfileprogress.h"
#include "foundation/exceptions.h"
#include "foundation/report.h"
#include "mixer/find.h"
#include "mixer/icons.h"
#include "mixer/mixergrid.h"
#include "mixer/mixeroptions.h"
#include "mixer/mixerstrings.h"
#include "mixer/ruler.h"
#include "mixer/timeformat.h"
#include "mixer/windowui.h"
#include "platform/sysinfo.h"
#include "ui_mainwindow.h"

namespace kv {

QString OpenDialogFilter(const QString& pairs) {
    const QStringList parts = pairs.split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1] + ")";
    return filters.join(";;");
}

TFormKV7KMixer::TFormKV7KMixer(const mixer::TMixerOutputs& outputs, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TFormKV7KMixer>()) {
    ui_->setupUi(this);
    // The windows the Mixer uses, in the order they are made.
    FormPlayFileProgress = std::make_unique<TFormPlayFileProgress>(this);
    FormCopyFiles = std::make_unique<TFormCopyFiles>(this);
    FormFilePropSafe = std::make_unique<TFormFilePropSafe>(this);
    find_ = std::make_unique<TFormFind>(*FormPlayFileProgress, *FormCopyFiles, *FormFilePropSafe, this);
    // The properties and the progress of an export open over the search dialog, which is
    // modal: they must be modal too, or the search would keep them from every click.
    FormFilePropSafe->setWindowModality(Qt::ApplicationModal);
    FormPlayFileProgress->setWindowModality(Qt::ApplicationModal);
    options_ = std::make_unique<TFormMixerOptions>(this);
    windowUi_ = std::make_unique<TWindowUi>(*FormPlayFileProgress, this);
    setReportHook(ShowMessageText);
    THelpHook::SetHelpContext(this, HelpContext);
    setTexts();

    // The engine checks for a running Recorder and opens the outputs; it may warn now.
    MixerEngine = std::make_unique<mixer::TMixer>(*windowUi_, outputs);
    grid_ = new TMixerGrid(*MixerEngine, ui_->Panel1);
    grid_->setObjectName("DrawGrid1");
    ruler_ = new TRuler(*MixerEngine, ui_->Panel1);
    ruler_->setObjectName("Image1");
    ruler_->SetAxisLeft(grid_->ColWidth0());
    connect(grid_, &TMixerGrid::ColumnResized, ruler_, &TRuler::SetAxisLeft);
    ui_->Panel1Layout->addWidget(grid_, 1);
    ui_->Panel1Layout->addWidget(ruler_, 0);
    grid_->setEnabled(false);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* gridMenu = new QMenu(grid_);
    gridMenu->addAction(ui_->ActionDelete);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this, gridMenu](const QPoint& at) {
        gridMenu->exec(grid_->mapToGlobal(at));
        // The menu took the button's release: the selection ends where it began.
        if (grid_->Dragging) DrawGrid1MouseUp(at.x());
    });
    grid_->OnMouseDown = [this](QMouseEvent* e) { DrawGrid1MouseDown(e->position().toPoint().x()); };
    grid_->OnMouseMove = [this](QMouseEvent* e) {
        DrawGrid1MouseMove(e->position().toPoint().x(), e->buttons() & Qt::LeftButton);
    };
    grid_->OnMouseUp = [this](QMouseEvent* e) { DrawGrid1MouseUp(e->position().toPoint().x()); };

    setIcons();
    connectActions();
    ChooseFiles = [](QWidget* owner) {
        std::vector<std::string> files;
        const QStringList chosen = QFileDialog::getOpenFileNames(
            owner, UiText(UiStr::OpenTitle), QString(), OpenDialogFilter(UiText(UiStr::OpenFilter)));
        for (const auto& f : chosen) files.push_back(f.toStdString());
        return files;
    };

    // In the middle of the screen: there may be no window manager to place it.
    if (const auto* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(std::min(width(), area.width()), std::min(height(), area.height()));
        move(area.center() - rect().center());
    }
    showSelectionStart();
    timer_.setInterval(TimerPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &TFormKV7KMixer::Timer1Timer);
    timer_.start();
}

TFormKV7KMixer::~TFormKV7KMixer() {
    timer_.stop();
    setReportHook({});
    // The grid and the ruler draw from the engine: they go first, then the engine with every
    // temporary file.
    delete grid_;
    delete ruler_;
    MixerEngine.reset();
}

QLabel* TFormKV7KMixer::Label1() const { return ui_->Label1; }
QLabel* TFormKV7KMixer::Label3() const { return ui_->Label3; }

void TFormKV7KMixer::setTexts() {
    setWindowTitle(UiText(UiStr::Caption));
    ui_->Panel1->setAccessibleName(UiText(UiStr::Panel1));
    ui_->Label1->setText(UiText(UiStr::Label1));
    ui_->Label2->setText(UiText(UiStr::Label2));
    ui_->Label3->setText(UiText(UiStr::Label3));
    ui_->FileOpen->setToolTip(UiText(UiStr::OpenHint));
    ui_->ToolBar2->setWindowTitle(UiText(UiStr::ToolBar2));
    ui_->ToolBar3->setWindowTitle(UiText(UiStr::ToolBar3));
    ui_->MenuFile->setTitle(UiText(UiStr::MenuFile));
    ui_->MenuOptions->setText(UiText(UiStr::MenuOptions));
    ui_->MenuPlayback->setTitle(UiText(UiStr::MenuPlayback));
    ui_->MenuHelp->setTitle(UiText(UiStr::MenuHelp));
    ui_->FileOpen->setText(UiText(UiStr::FileOpen));
    ui_->ActionPlay->setText(UiText(UiStr::Play));
    ui_->ActionStop->setText(UiText(UiStr::Stop));
    ui_->ActionClose->setText(UiText(UiStr::Close));
    ui_->ActionPause->setText(UiText(UiStr::Pause));
    ui_->ActionLoop->setText(UiText(UiStr::Loop));
    ui_->CheckBoxLoop->setText(UiText(UiStr::Loop));
    ui_->ActionDelete->setText(UiText(UiStr::Delete));
    ui_->ActionAbout->setText(UiText(UiStr::About));
    ui_->ActionFind->setText(UiText(UiStr::Find));
    ui_->ActionHelp->setText(UiText(UiStr::Help));
}

void TFormKV7KMixer::setIcons() {
    setWindowIcon(MixerIcon("mixer"));
    const std::pair<QAction*, const char*> icons[] = {
        {ui_->FileOpen, "open"},     {ui_->ActionFind, "find"},   {ui_->ActionDelete, "remove"},
        {ui_->MenuOptions, "options"}, {ui_->ActionClose, "close"}, {ui_->ActionPlay, "play"},
        {ui_->ActionPause, "pause"}, {ui_->ActionStop, "stop"},   {ui_->ActionLoop, "loop"},
        {ui_->ActionHelp, "help"},   {ui_->ActionAbout, "about"}};
    for (const auto& [action, name] : icons) action->setIcon(MixerIcon(name));
}

void TFormKV7KMixer::connectActions() {
    connect(ui_->FileOpen, &QAction::triggered, this, &TFormKV7KMixer::FileOpenExecute);
    connect(ui_->ActionFind, &QAction::triggered, this, &TFormKV7KMixer::ActionFindExecute);
    connect(ui_->ActionDelete, &QAction::triggered, this, &TFormKV7KMixer::ActionDeleteExecute);
    connect(ui_->MenuOptions, &QAction::triggered, this, &TFormKV7KMixer::MenuOptionsClick);
    connect(ui_->ActionClose, &QAction::triggered, this, &TFormKV7KMixer::ActionCloseExecute);
    connect(ui_->ActionPlay, &QAction::triggered, this, &TFormKV7KMixer::ActionPlayExecute);
    connect(ui_->ActionPause, &QAction::triggered, this, &TFormKV7KMixer::ActionPauseExecute);
    connect(ui_->ActionStop, &QAction::triggered, this, &TFormKV7KMixer::ActionStopExecute);
    connect(ui_->ActionLoop, &QAction::triggered, this, &TFormKV7KMixer::ActionLoopExecute);
    connect(ui_->ActionHelp, &QAction::triggered, this, &TFormKV7KMixer::ActionHelpExecute);
    connect(ui_->ActionAbout, &QAction::triggered, this, &TFormKV7KMixer::ActionAboutExecute);
    // The box on the bottom panel is the loop action too.
    connect(ui_->CheckBoxLoop, &QCheckBox::clicked, ui_->ActionLoop, &QAction::trigger);
    connect(ui_->ActionLoop, &QAction::toggled, ui_->CheckBoxLoop, &QCheckBox::setChecked);
}

bool TFormKV7KMixer::addFile(const std::string& path) {
    try {
        return MixerEngine->AddFile(path);
    } catch (const std::exception& e) {
        // No temporary file can be made at all: said once, and the next names are not tried.
        TWindowUi::MessageBox(this, QString::fromUtf8(e.what()), UiText(UiStr::Caption), true);
        throw;
    }
}

int TFormKV7KMixer::AddFiles(const std::vector<std::string>& paths) {
    int added = 0;
    try {
        for (const auto& path : paths) added += addFile(path) ? 1 : 0;
    } catch (const std::exception&) {
    }
    Refresh();
    return added;
}

void TFormKV7KMixer::FileOpenExecute() {
    const auto files = ChooseFiles(this);
    if (!files.empty()) AddFiles(files);
}

void TFormKV7KMixer::ActionFindExecute() {
    if (find_->exec() != QDialog::Accepted) return;
    std::vector<std::string> names;
    for (auto name = find_->GetFirstFileName(); !name.empty(); name = find_->GetNextFileName()) {
        names.push_back(name);
    }
    AddFiles(names);
}

void TFormKV7KMixer::Refresh() {
    const int channels = MixerEngine->ChannelCount();
    grid_->setEnabled(channels > 0);
    grid_->SetRowCount(channels);
    grid_->HideStrips();
    grid_->SizeRows();
    ruler_->DrawRuler();
    grid_->Invalidate();
}

void TFormKV7KMixer::ActionDeleteExecute() {
    MixerEngine->Stop();
    MixerEngine->RemoveChannel(grid_->Row());
    Refresh();
    showSelectionStart();
}

void TFormKV7KMixer::ActionPlayExecute() {
    if (!MixerEngine->Paused()) MixerEngine->SetPosition(MixerEngine->SelStart());
    MixerEngine->Play();
}

void TFormKV7KMixer::ActionPauseExecute() { MixerEngine->Pause(); }

void TFormKV7KMixer::ActionStopExecute() {
    MixerEngine->Stop();
    showSelectionStart();
}

void TFormKV7KMixer::ActionLoopExecute() { MixerEngine->Loop = ui_->ActionLoop->isChecked(); }

void TFormKV7KMixer::ActionAboutExecute() {
    TAboutBox AboutBox(this);
    const auto version = sys::programVersion();
    AboutBox.SetVersionInfo(TVersionInfo{"KV 7000 Mixer", version.version, "KV 7000", {}});
    AboutBox.exec();
}

void TFormKV7KMixer::ActionHelpExecute() { THelpHook::Instance().ShowContext(HelpContext); }

void TFormKV7KMixer::MenuOptionsClick() { options_->exec(); }

void TFormKV7KMixer::showSelectionStart() { ui_->Label1->setText(MomentText(MixerEngine->SelStart())); }

void TFormKV7KMixer::Timer1Timer() {
    if (!MixerEngine) return;
    MixerEngine->Pump();
    grid_->FollowMeters();
    const int old = grid_->PositionX;
    const bool moving = MixerEngine->SpanEnd() - MixerEngine->SpanStart() != 0 &&
                        (MixerEngine->Playing() || MixerEngine->Paused());
    if (moving) {
        const double heard = MixerEngine->HeardPosition();
        grid_->PositionX = grid_->TimeToX(heard);
        ui_->Label1->setText(MomentText(heard));
    } else {
        grid_->PositionX = -1;
        showSelectionStart();
    }
    if (grid_->PositionX != old) grid_->update();
}

void TFormKV7KMixer::closeEvent(QCloseEvent* event) {
    timer_.stop();
    if (MixerEngine) MixerEngine->Stop();
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) emit Closed();
}

}  // namespace kv
