#pragma once
// The Mixer's main window: the loaded channels as rows of a grid with their strips and wave
// pictures on one time axis, the ruler under it, a selection made with the mouse, the moving
// position line while playing, and the commands to open, find and remove records and to
// play, pause, stop and loop. A 50 ms timer drives the engine.
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "mixer/core/mixer.h"

class QLabel;
class QMouseEvent;

namespace Ui {
class TFormKV7KMixer;
}

namespace kv {

class TAboutBox;
class TFormCopyFiles;
class TFormFilePropSafe;
class TFormFind;
class TFormMixerOptions;
class TFormPlayFileProgress;
class TMixerGrid;
class TRuler;
class TWindowUi;

class TFormKV7KMixer : public QMainWindow {
    Q_OBJECT

public:
    static constexpr const char* WindowClass = "TFormKV7KMixer";
    static constexpr int HelpContext = 10;
    static constexpr int TimerPeriodMs = 50;

    explicit TFormKV7KMixer(const mixer::TMixerOutputs& outputs = {}, QWidget* parent = nullptr);
    ~TFormKV7KMixer() override;

    // The handlers.
    void FileOpenExecute();
    void ActionFindExecute();
    void ActionDeleteExecute();
    void ActionPlayExecute();
    void ActionPauseExecute();
    void ActionStopExecute();
    void ActionLoopExecute();
    void ActionCloseExecute() { close(); }
    void ActionAboutExecute();
    void ActionHelpExecute();
    void MenuOptionsClick();
    void Timer1Timer();
    void DrawGrid1MouseDown(int x);
    void DrawGrid1MouseMove(int x, bool leftButton);
    void DrawGrid1MouseUp(int x);

    /// Adds records by their paths (station or host), then Refresh; the number added.
    int AddFiles(const std::vector<std::string>& paths);
    /// After records were added or removed.
    void Refresh();
    /// The orderly close of a system shutdown: no question is asked anyway.
    void SystemShutdown() { close(); }

    mixer::TMixer& Engine() { return *MixerEngine; }
    TMixerGrid& Grid() const { return *grid_; }
    TRuler& Ruler() const { return *ruler_; }
    TFormFind& FindDialog() { return *find_; }
    TFormPlayFileProgress& ProgressDialog() { return *FormPlayFileProgress; }
    QLabel* Label1() const;
    QLabel* Label3() const;
    QTimer& Timer1() { return timer_; }

    /// The open dialog: the chosen files, empty when cancelled. Replaceable for tests.
    std::function<std::vector<std::string>(QWidget* parent)> ChooseFiles;

signals:
    /// The window was closed: the program ends, whatever other window (help) is still open.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setTexts();
    void setIcons();
    void connectActions();
    void showSelectionStart();
    bool addFile(const std::string& path);

    std::unique_ptr<Ui::TFormKV7KMixer> ui_;
    std::unique_ptr<TFormPlayFileProgress> FormPlayFileProgress;
    std::unique_ptr<TFormCopyFiles> FormCopyFiles;
    std::unique_ptr<TFormFilePropSafe> FormFilePropSafe;
    std::unique_ptr<TFormFind> find_;
    std::unique_ptr<TFormMixerOptions> options_;
    std::unique_ptr<TWindowUi> windowUi_;
    std::unique_ptr<mixer::TMixer> MixerEngine;
    TMixerGrid* grid_ = nullptr;
    TRuler* ruler_ = nullptr;
    QTimer timer_;
};

/// The open dialog's filter in the dialog's own form, from the station's "name|pattern|..."
/// ("Файлы звукозаписи (????_??????.????);;Все файлы (*.*)").
QString OpenDialogFilter(const QString& pairs);

}  // namespace kv
