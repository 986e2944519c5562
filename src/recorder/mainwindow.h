#pragma once
// The Recorder's main window: its frame (menus, tool bars, status bar, pages), the start of
// the engine, its timers and its orderly end. Each concern has a file of its own:
// mainwindow_startup.cpp, mainwindow_timers.cpp, mainwindow_close.cpp, mainwindow_control.cpp.
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "controls/channelsgrid.h"
#include "engine/engine.h"
#include "engine/gui.h"
#include "engine/options.h"
#include "platform/notices.h"
#include "platform/usb.h"
#include "recorder/volumeslider.h"

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace kv {

class TArchivePage;
class TFormAlert;
class TFormKZ310SplashScr;
class TPlaybackBar;
class TSimplePie;
class TStatusLamps;
class TDiskOperator;

/// The grid's view of the recording sources.
class TSourceRows : public ChannelRowSource {
public:
    std::optional<ChannelRow> Row(int row) const override;
};

class TFormKZ310Recorder : public QMainWindow, public GuiSink {
    Q_OBJECT

public:
    explicit TFormKZ310Recorder(QWidget* parent = nullptr);
    ~TFormKZ310Recorder() override;

    /// Runs the start: the engine in its order, each step named on the splash.
    void FormShow(TFormKZ310SplashScr* splash);
    /// Shows a channel's state in the grid and the status bar.
    void SetChannelState(int index, bool recording, bool directControl, bool alarm);
    void UpdateHistory();
    /// A shutdown of the system: close at once, without questions.
    void SystemShutdown();
    void DeliverMessage(const TGUIMessage& message) override;
    void OnDeviceChange(const sys::DeviceNotice& notice);

    // The storage device panels and the disk change (mainwindow_devices.cpp).
    /// The three panels, the status bar's disk lamps and the disk alarm.
    void UpdateDevicePanels();
    void ButtonDevice1Click() { ButtonDeviceClick(1); }
    void ButtonDevice2Click() { ButtonDeviceClick(2); }
    /// One step of the change of removable drive d; true when a working disk is to go out.
    bool ChangeDisk(int d);
    void NewDisk(int d);
    void ButtonCleanupClick();
    void FormatDevice1Click() { FormatDeviceClick(1); }
    void FormatDevice2Click() { FormatDeviceClick(2); }
    void ActionUseAlarmExecute();

    // The window's actions, named as the menus and tool bars use them.
    QAction *Exit = nullptr, *EditOptions = nullptr, *ActionShowMessages = nullptr,
            *FileProperties = nullptr, *ActionUserLogin = nullptr, *ActionUserLogout = nullptr,
            *ActionHelp = nullptr, *ActionAbout = nullptr, *ActionPlay = nullptr,
            *ActionPause = nullptr, *ActionStop = nullptr, *ActionNext = nullptr,
            *ActionPrev = nullptr, *ActionAutoPlay = nullptr, *ActionLoop = nullptr,
            *ActionFileCopy = nullptr, *ActionFileFixAttrib = nullptr,
            *ActionFileRefresh = nullptr, *ActionAutoRefresh = nullptr,
            *ActionUseAlarm = nullptr, *ActionViewMemInfo = nullptr, *ActionSetupTime = nullptr,
            *ActionDirectControl = nullptr, *ActionDriveStat = nullptr;
    // The channel grid's pop-up item of the quick channel setup.
    QAction* MenuFastChannelSetup = nullptr;

    bool Starting = true;
    bool ShutdownAfterStart = false;  // a system shutdown asked for while the station started
    bool RestartRequested = false;

    // The record archive page and the playback bar (archivepage.cpp, playbackbar.cpp).
    TArchivePage* ArchivePage = nullptr;
    class TCopyQueuePage* CopyQueuePage = nullptr;
    class TFormDiskLog* FormDiskLog = nullptr;
    class TFormStorageStat* FormStorageStat = nullptr;
    TPlaybackBar* PlaybackBar = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBars();
    void BuildPages();
    void BuildStatusBar();
    void BuildArchivePage();
    void BuildWindows();
    void ActionUserLoginExecute();
    void ActionUserLogoutExecute();
    void ShowDiskLogClick();
    void ApplyUserRights();
    void BuildPlaybackBar();
    /// The grid's "last records": the archive page with that channel's last day.
    void MenuShowLastFilesClick();
    /// The grid's quick channel setup, for the current row (mainwindow_quicksetup.cpp).
    void BuildQuickSetup();
    void MenuFastChannelSetupClick();

    // Timers of the window.
    void OneSecondTimer();
    void FiveSecondTimer();
    void OneHourTimer();
    void VolumeSetTimerTimer();
    /// The volume slider's face, drawn before its handle.
    void ShowVolumeHint();
    void VolumeTrackBarChange();
    void VolumeTrackBarDrawPoints(QPainter& canvas, int width, int height);
    void DirectControlTimerTimer();
    void DiskIconFlashTimerTimer();
    void Eject1TimerTimer() { EjectTimerTimer(1); }
    void Eject2TimerTimer() { EjectTimerTimer(2); }
    void EjectTimerTimer(int d);
    void ButtonDeviceClick(int d);
    void FormatDeviceClick(int d);
    void BuildDevicePanels(QVBoxLayout* page);
    void ShowRemovablePanel(int d);

    // The recording-control page.
    void ChannelsGrid1SelectCell(int row);
    void CheckBoxDirectControlClick();
    void ActionDirectControlExecute();
    /// The channel lamps again, the heard channel's in its own colour.
    void RepaintChannelLamps();
    void FillChannelRows();
    /// Names each drive's check on the splash through step.
    void CheckRemovableDrives(const std::function<void(int)>& step);
    void StartWatchDog();
    void MarkBoardsWithoutDevice();

    bool FormCloseQuery();
    void FormClose();
    void ExitExecute();
    void ShowMessagesExecute();
    void HelpExecute();
    void AboutExecute();

    TSourceRows GridSource;
    std::unique_ptr<usb::Bus> Bus;
    std::unique_ptr<TEngine> Engine;

    QTabWidget* PageControl = nullptr;
    QWidget *TabSheetMain = nullptr, *TabSheetCopyQueue = nullptr, *TabSheetFileList = nullptr;
    TChannelsGrid* ChannelsGrid1 = nullptr;
    QCheckBox* CheckBoxDirectControl = nullptr;
    QPlainTextEdit* RichEdit2 = nullptr;
    QLabel* LabelHistory = nullptr;
    QListWidget* ListBoxHistory = nullptr;
    QLabel *LabelHDDInfo = nullptr, *LabelDevice1Info = nullptr, *LabelDevice2Info = nullptr;
    QPushButton *ButtonCleanup = nullptr, *ButtonDevice1 = nullptr, *ButtonDevice2 = nullptr;
    QWidget *PanelDevices = nullptr, *PanelHDD = nullptr, *PanelDevice1 = nullptr,
            *PanelDevice2 = nullptr;
    TSimplePie *PieHDD = nullptr, *Pie1 = nullptr, *Pie2 = nullptr;
    QAction *FormatDevice1 = nullptr, *FormatDevice2 = nullptr;
    TVolumeSlider* VolumeTrackBar = nullptr;
    /// The slots whose "Плата № … отключена" was posted.
    std::array<bool, MaxBoards> BoardOffTold{};
    QSlider* PlayProgressSlider = nullptr;
    TStatusLamps* StatusLamps = nullptr;
    QLabel* StatusPlayState = nullptr;
    QLabel* StatusPlayIcon = nullptr;
    QLabel* StatusPlayTime = nullptr;

    QTimer OneSecond, FiveSecond, OneHour, VolumeSetTimer, DirectControlTimer;
    QTimer DiskIconFlashTimer, Eject1Timer, Eject2Timer;

    // The disk alarm and the disk change.
    struct TDiskOperatorDeleter {
        void operator()(TDiskOperator* p) const;
    };
    std::unique_ptr<TDiskOperator, TDiskOperatorDeleter> DiskOperator;
    std::array<std::int64_t, 3> ShownErrorCode{};  // 0: no error shown
    bool DiskChangeBusy = false;

    bool SyncingDirectControl = false;
    bool ActivitySeen = false;
    bool RecentActivity = false;
    int LogoffCountdown = 0;
    bool ClosingNow = false;  // a system shutdown, or the close already running
    bool Closed = false;
};

extern TFormKZ310Recorder* FormKZ310Recorder;

}  // namespace kv
