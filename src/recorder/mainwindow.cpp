#include "recorder/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "controls/channelsgrid.h"
#include "controls/clockface.h"
#include "recorder/statuslamps.h"
#include "recorder/texts.h"

namespace kv {

TFormKZ310Recorder* FormKZ310Recorder = nullptr;

namespace {
QIcon Icon(const char* name) { return QIcon(QStringLiteral(":/recorder/icons/%1.svg").arg(name)); }

// The direct-control box steps from nobody heard to the chosen channel, then to the channel
// that follows the selection, then back.
class TDirectControlBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {
        switch (checkState()) {
            case Qt::Unchecked:
                setCheckState(Qt::Checked);
                break;
            case Qt::Checked:
                setCheckState(Qt::PartiallyChecked);
                break;
            case Qt::PartiallyChecked:
                setCheckState(Qt::Unchecked);
                break;
        }
    }
};
}  // namespace

TFormKZ310Recorder::TFormKZ310Recorder(QWidget* parent) : QMainWindow(parent) {
    FormKZ310Recorder = this;
    setObjectName("TFormKZ310Recorder");
    setWindowTitle(Text(10200));
    setWindowIcon(Icon("station"));
    setMinimumSize(640, 480);
    BuildActions();
    BuildMenus();
    BuildToolBars();
    BuildPages();
    BuildStatusBar();
    BuildWindows();
    BuildPlaybackBar();
    // The grid's pop-up menu begins with hearing the channel directly.
    const auto gridItems = ChannelsGrid1->actions();
    ChannelsGrid1->insertAction(gridItems.isEmpty() ? nullptr : gridItems.front(), ActionDirectControl);

    // Keyboard and mouse anywhere in the program count as an operator's activity.
    qApp->installEventFilter(this);

    OneSecond.setInterval(1000);
    FiveSecond.setInterval(5000);
    OneHour.setInterval(3600 * 1000);
    VolumeSetTimer.setInterval(250);
    VolumeSetTimer.setSingleShot(true);
    DirectControlTimer.setInterval(250);
    DirectControlTimer.setSingleShot(true);
    connect(&OneSecond, &QTimer::timeout, this, &TFormKZ310Recorder::OneSecondTimer);
    connect(&FiveSecond, &QTimer::timeout, this, &TFormKZ310Recorder::FiveSecondTimer);
    connect(&OneHour, &QTimer::timeout, this, &TFormKZ310Recorder::OneHourTimer);
    connect(&VolumeSetTimer, &QTimer::timeout, this, &TFormKZ310Recorder::VolumeSetTimerTimer);
    connect(&DirectControlTimer, &QTimer::timeout, this,
            &TFormKZ310Recorder::DirectControlTimerTimer);
    OneSecond.start();
    FiveSecond.start();
    OneHour.start();
}

TFormKZ310Recorder::~TFormKZ310Recorder() {
    FormClose();
    qApp->removeEventFilter(this);
    FormKZ310Recorder = nullptr;
}

void TFormKZ310Recorder::BuildActions() {
    auto make = [this](QAction*& action, const char* name, int caption, int hint,
                       const char* icon = nullptr) {
        action = new QAction(Text(caption), this);
        action->setObjectName(name);
        if (hint) action->setToolTip(Text(hint));
        if (icon) action->setIcon(Icon(icon));
    };
    make(Exit, "Exit", 10250, 10251, "exit");
    make(EditOptions, "EditOptions", 10252, 10201, "options");
    make(ActionShowMessages, "ActionShowMessages", 10253, 10203, "messages");
    make(FileProperties, "FileProperties", 10254, 0);
    make(ActionUserLogin, "ActionUserLogin", 10255, 10256, "login");
    make(ActionUserLogout, "ActionUserLogout", 10257, 10258, "logout");
    make(ActionHelp, "ActionHelp", 10259, 10260, "help");
    make(ActionAbout, "ActionAbout", 10261, 10262);
    make(ActionPlay, "ActionPlay", 10263, 10264, "play");
    make(ActionPause, "ActionPause", 10265, 10266, "pause");
    make(ActionStop, "ActionStop", 10267, 10268, "stop");
    make(ActionNext, "ActionNext", 10269, 10270, "next");
    make(ActionPrev, "ActionPrev", 10271, 10272, "prev");
    make(ActionAutoPlay, "ActionAutoPlay", 10273, 10274);
    make(ActionLoop, "ActionLoop", 10275, 10276);
    make(ActionFileCopy, "ActionFileCopy", 10277, 0);
    make(ActionFileFixAttrib, "ActionFileFixAttrib", 10278, 0);
    make(ActionFileRefresh, "ActionFileRefresh", 10279, 0);
    make(ActionAutoRefresh, "ActionAutoRefresh", 10280, 0);
    make(ActionUseAlarm, "ActionUseAlarm", 10281, 0);
    make(ActionViewMemInfo, "ActionViewMemInfo", 10282, 0);
    make(ActionSetupTime, "ActionSetupTime", 10283, 0);
    make(ActionDirectControl, "ActionDirectControl", 10284, 0);
    make(ActionDriveStat, "ActionDriveStat", 10285, 0);
    for (auto* a : {ActionAutoPlay, ActionLoop, ActionAutoRefresh, ActionUseAlarm,
                    ActionDirectControl}) {
        a->setCheckable(true);
    }
    ActionHelp->setShortcut(QKeySequence::HelpContents);
    Exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));

    connect(Exit, &QAction::triggered, this, &TFormKZ310Recorder::ExitExecute);
    connect(ActionShowMessages, &QAction::triggered, this, &TFormKZ310Recorder::ShowMessagesExecute);
    connect(ActionHelp, &QAction::triggered, this, &TFormKZ310Recorder::HelpExecute);
    connect(ActionAbout, &QAction::triggered, this, &TFormKZ310Recorder::AboutExecute);
    connect(ActionDirectControl, &QAction::triggered, this,
            &TFormKZ310Recorder::ActionDirectControlExecute);
    // The windows these open come with the disks and the settings; until then they are shown
    // but cannot be used. The archive page and the playback bar enable their own.
    for (auto* a : {EditOptions, FileProperties, ActionUserLogin, ActionUserLogout, ActionPlay,
                    ActionPause, ActionStop, ActionNext, ActionPrev, ActionFileCopy,
                    ActionFileFixAttrib, ActionFileRefresh, ActionAutoRefresh, ActionUseAlarm,
                    ActionViewMemInfo, ActionSetupTime, ActionDriveStat}) {
        a->setEnabled(false);
    }
}

void TFormKZ310Recorder::BuildMenus() {
    auto* file = menuBar()->addMenu(Text(10236));
    file->setObjectName("File1");
    file->addAction(FileProperties);
    file->addAction(ActionDriveStat);
    file->addAction(ActionSetupTime);
    file->addSeparator();
    file->addAction(Exit);
    auto* user = menuBar()->addMenu(Text(10237));
    user->setObjectName("N9");
    user->addAction(ActionUserLogin);
    user->addAction(ActionUserLogout);
    auto* setup = menuBar()->addMenu(Text(10238));
    setup->setObjectName("N1");
    setup->addAction(EditOptions);
    auto* view = menuBar()->addMenu(Text(10239));
    view->setObjectName("N30");
    auto* messages = view->addAction(Text(10240));
    messages->setObjectName("N31");
    connect(messages, &QAction::triggered, this, &TFormKZ310Recorder::ShowMessagesExecute);
    auto* journal = view->addAction(Text(10241));
    journal->setObjectName("ShowDiskLog");
    journal->setEnabled(false);
    view->addAction(ActionAutoRefresh);
    auto* playback = menuBar()->addMenu(Text(10242));
    playback->setObjectName("N19");
    for (auto* a : {ActionPlay, ActionPause, ActionStop, ActionPrev, ActionNext}) playback->addAction(a);
    playback->addSeparator();
    playback->addAction(ActionAutoPlay);
    playback->addAction(ActionLoop);
    playback->addAction(ActionDirectControl);
    // The volume presets are a submenu of the playback menu.
    auto* volume = playback->addMenu(Text(10244));
    volume->setObjectName("N32");
    const struct {
        const char* name;
        int text, value;
    } levels[] = {{"N01", 10243, 0}, {"N251", 10245, 63}, {"N501", 10246, 127},
                  {"N751", 10247, 191}, {"N1001", 10248, 255}};
    for (const auto& level : levels) {
        auto* item = volume->addAction(Text(level.text));
        item->setObjectName(level.name);
        const int value = level.value;
        connect(item, &QAction::triggered, this, [this, value] { VolumeTrackBar->setValue(value); });
    }
    auto* help = menuBar()->addMenu(Text(10249));
    help->setObjectName("N12");
    help->addAction(ActionHelp);
    help->addAction(ActionAbout);
}

void TFormKZ310Recorder::BuildToolBars() {
    auto* bar1 = addToolBar(Text(10202));
    bar1->setObjectName("ToolBar1");
    for (auto* a : {EditOptions, ActionShowMessages, ActionUserLogin, ActionUserLogout, ActionHelp})
        bar1->addAction(a);
    auto* bar2 = addToolBar(Text(10204));
    bar2->setObjectName("ToolBar2");
    for (auto* a : {ActionPrev, ActionPlay, ActionPause, ActionStop, ActionNext}) bar2->addAction(a);
    auto* bar3 = addToolBar(Text(10205));
    bar3->setObjectName("ToolBar3");
    VolumeTrackBar = new TVolumeSlider;
    VolumeTrackBar->OnDrawPoints = [this](QPainter& canvas, int w, int h) {
        VolumeTrackBarDrawPoints(canvas, w, h);
    };
    VolumeTrackBar->setObjectName("VolumeTrackBar");
    VolumeTrackBar->setRange(0, 255);
    VolumeTrackBar->setPageStep(40);
    VolumeTrackBar->setValue(50);
    VolumeTrackBar->setMinimumWidth(150);  // room for the word on its face
    ShowVolumeHint();
    bar3->addWidget(VolumeTrackBar);
    connect(VolumeTrackBar, &QSlider::valueChanged, this, &TFormKZ310Recorder::VolumeTrackBarChange);
    auto* bar4 = addToolBar(Text(10206));
    bar4->setObjectName("ToolBar4");
    PlayProgressSlider = new QSlider(Qt::Horizontal);
    PlayProgressSlider->setObjectName("PlayProgressSlider");
    PlayProgressSlider->setMinimumWidth(200);
    PlayProgressSlider->setEnabled(false);
    bar4->addWidget(PlayProgressSlider);
}

// "Громкость 19%": the share of the slider's range, whole percent.
void TFormKZ310Recorder::ShowVolumeHint() {
    VolumeTrackBar->setToolTip(Text(10401) +
                               QString::number(VolumeTrackBar->value() * 100 / VolumeTrackBar->maximum()) + "%");
}

void TFormKZ310Recorder::VolumeTrackBarChange() {
    ShowVolumeHint();
    VolumeSetTimer.start();  // one command after a burst of changes
}

void TFormKZ310Recorder::VolumeTrackBarDrawPoints(QPainter& canvas, int w, int h) {
    canvas.fillRect(0, 0, w, h, VolumeTrackBar->palette().window());
    const QPolygon wedge({QPoint(9, h - 4), QPoint(w - 9, h - 4), QPoint(w - 9, 1)});
    canvas.setPen(VolumeTrackBar->palette().color(QPalette::Button));
    canvas.setBrush(InactiveCaptionColour());
    canvas.drawPolygon(wedge);
    // "Громкость " over the wedge, its top at (40, 5).
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(VolumeTrackBar->palette().color(QPalette::WindowText));
    canvas.drawText(QPoint(40, 5 + canvas.fontMetrics().ascent()), Text(10401));
    canvas.setPen(QPen(Qt::black, 2));
    canvas.drawLine(7, h - 2, w - 9, h - 2);
}

void TFormKZ310Recorder::BuildPages() {
    PageControl = new QTabWidget;
    PageControl->setObjectName("PageControl");
    setCentralWidget(PageControl);

    TabSheetMain = new QWidget;
    TabSheetMain->setObjectName("TabSheetMain");
    auto* main = new QVBoxLayout(TabSheetMain);
    auto* split = new QSplitter(Qt::Horizontal);
    main->addWidget(split, 1);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox;
    group->setObjectName("GroupBox3");
    auto* groupLayout = new QHBoxLayout(group);
    CheckBoxDirectControl = new TDirectControlBox(Text(10216));
    CheckBoxDirectControl->setObjectName("CheckBoxDirectControl");
    CheckBoxDirectControl->setTristate(true);
    groupLayout->addWidget(CheckBoxDirectControl);
    groupLayout->addStretch();
    leftLayout->addWidget(group);
    ChannelsGrid1 = new TChannelsGrid;
    ChannelsGrid1->setObjectName("ChannelsGrid1");
    // The Recorder's grid: a channel silent too long lights yellow, the one heard directly has
    // a red border, names are bold and 13 pixels high.
    ChannelsGrid1->SetColorLEDWarning(QColor(0xFF, 0xFF, 0x00));
    ChannelsGrid1->SetColorSelected(QColor(0xFF, 0x00, 0x00));
    QFont channelFont = ChannelsGrid1->ChannelFont();
    channelFont.setBold(true);
    channelFont.setPixelSize(13);
    ChannelsGrid1->SetChannelFont(channelFont);
    ChannelsGrid1->SetSource(&GridSource);
    leftLayout->addWidget(ChannelsGrid1, 1);
    split->addWidget(left);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    RichEdit2 = new QPlainTextEdit;
    RichEdit2->setObjectName("RichEdit2");
    RichEdit2->setReadOnly(true);
    RichEdit2->setMaximumHeight(170);
    rightLayout->addWidget(RichEdit2);
    LabelHistory = new QLabel(Text(10209));
    LabelHistory->setObjectName("LabelHistory");
    rightLayout->addWidget(LabelHistory);
    ListBoxHistory = new QListWidget;
    ListBoxHistory->setObjectName("ListBoxHistory");
    // A recent record is looked at, played or copied from its line.
    ListBoxHistory->addActions({FileProperties, ActionPlay, ActionFileCopy});
    ListBoxHistory->setContextMenuPolicy(Qt::ActionsContextMenu);
    rightLayout->addWidget(ListBoxHistory, 1);
    auto* clock = new TKvClock;
    clock->setObjectName("KvClock1");
    clock->setMinimumSize(120, 120);
    rightLayout->addWidget(clock, 0, Qt::AlignHCenter);
    split->addWidget(right);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    BuildDevicePanels(main);
    PageControl->addTab(TabSheetMain, Text(10207));

    TabSheetCopyQueue = new QWidget;
    TabSheetCopyQueue->setObjectName("TabSheetCopyQueue");
    PageControl->addTab(TabSheetCopyQueue, Text(10217));
    BuildArchivePage();
    // The copy queue comes with its own page.
    PageControl->setTabEnabled(1, false);

    connect(ChannelsGrid1, &TChannelsGrid::ChannelSelected, this,
            &TFormKZ310Recorder::ChannelsGrid1SelectCell);
    connect(CheckBoxDirectControl, &QCheckBox::clicked, this,
            &TFormKZ310Recorder::CheckBoxDirectControlClick);
}

void TFormKZ310Recorder::BuildStatusBar() {
    StatusLamps = new TStatusLamps;
    StatusLamps->setObjectName("StatusBarLamps");
    statusBar()->addWidget(StatusLamps);
    // The playback state: the picture of the stop, play or pause action at the panel's left
    // edge, the playback's text 20 pixels to the right of it.
    auto* playState = new QWidget;
    playState->setObjectName("StatusBarPlayState");
    playState->setMinimumWidth(300);
    auto* playLayout = new QHBoxLayout(playState);
    playLayout->setContentsMargins(0, 0, 0, 0);
    playLayout->setSpacing(4);
    StatusPlayIcon = new QLabel;
    StatusPlayIcon->setObjectName("StatusPlayIcon");
    StatusPlayIcon->setFixedSize(16, 16);
    playLayout->addWidget(StatusPlayIcon);
    StatusPlayState = new QLabel;
    StatusPlayState->setObjectName("StatusPlayState");
    playLayout->addWidget(StatusPlayState, 1);
    statusBar()->addWidget(playState);
    StatusPlayTime = new QLabel;
    StatusPlayTime->setObjectName("StatusPlayTime");
    StatusPlayTime->setMinimumWidth(200);
    statusBar()->addWidget(StatusPlayTime);
    // The last panel is 50 pixels wide and stays empty.
    auto* last = new QLabel;
    last->setObjectName("StatusBarLast");
    last->setMinimumWidth(50);
    statusBar()->addWidget(last);
    playState->setToolTip(Text(10404));
    StatusPlayTime->setToolTip(Text(10405));
}

}  // namespace kv
