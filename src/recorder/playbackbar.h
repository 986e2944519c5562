#pragma once
// The playback bar: play, pause, stop, next and previous through board 0, repeat and
// auto-play, the position slider and the status bar's playback texts. It decides which list a
// playback walks (the record list or the recording-control page's history) and only calls
// the playback thread, read through its global pointer, which the engine may replace.
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

class QAction;
class QLabel;
class QListWidget;
class QSlider;

namespace kv {

class TFileFindListView;

class TPlaybackBar : public QObject {
    Q_OBJECT

public:
    static constexpr int HelpContext = 60;

    /// The controls the bar works with; the window owns them.
    struct Controls {
        QAction *Play = nullptr, *Pause = nullptr, *Stop = nullptr, *Next = nullptr,
                *Prev = nullptr, *AutoPlay = nullptr, *Loop = nullptr;
        QSlider* Position = nullptr;
        QLabel* StateText = nullptr;
        QLabel* StateIcon = nullptr;  // the picture of the stop, play or pause action
        QLabel* TimeText = nullptr;
        TFileFindListView* List = nullptr;
        QListWidget* History = nullptr;
        /// Whether the archive page is the page shown.
        std::function<bool()> ArchiveShown;
        /// Whether the list is being changed by the program (no auto-play then).
        std::function<bool()> ListBusy;
        /// Ends listening to a channel directly, when that is on.
        std::function<void()> EndDirectControl;
    };

    /// Also shows the playback's warnings as message boxes over the window, until destroyed.
    explicit TPlaybackBar(Controls controls, QObject* parent = nullptr);
    ~TPlaybackBar() override;

    void ActionPlayExecute();
    void ActionPauseExecute();
    void ActionStopExecute();
    void ActionNextExecute() { Step(true); }
    void ActionPrevExecute() { Step(false); }
    void ActionLoopExecute();
    /// The actions' enabled states from the playback's state and the user's rights.
    void UpdatePlaybackActions();
    /// Every half second: the slider, the status texts, and what the playback thread asked for.
    void PlaybackTimerTimer();
    /// The record list changed: with auto-play on, the new selection plays.
    void FileFindListViewChange();
    void ListBoxHistoryClick();
    void UpdateStatus();

    /// Next and previous walk the records that were selected when playback began.
    bool PlaySelection = false;
    /// Next or previous is moving the list's selection.
    bool Navigating = false;

    QTimer PlaybackTimer;

private:
    enum class Active { None, RecordList, History };
    Active ActiveControl() const;
    void Step(bool forward);
    bool OpenRecord(const std::string& path);
    void SliderPressed();
    void SliderMoved(int value);
    void SliderReleased();

    Controls c_;
};

}  // namespace kv
