#pragma once
// A loaded channel's strip in the first column of the grid: its caption, its gain in
// decibels, its level meter (voice only) and its enable box. The strip writes what the
// operator sets into the engine's channel and shows the channel's meter level.
#include <QObject>

class QCheckBox;
class QLabel;
class QSpinBox;
class QWidget;
class QRect;

namespace kv {

class TFBVUMeter;

namespace mixer {
class TMixerChannel;
}

class TChannelStrip : public QObject {
    Q_OBJECT

public:
    /// The controls become children of parent, all hidden until Place(); the strip owns them.
    TChannelStrip(mixer::TMixerChannel& channel, QWidget* parent);
    ~TChannelStrip() override;

    /// Lays the controls out in a cell of the grid's first column and shows them.
    void Place(const QRect& cell);
    void HideControls();
    /// Shows the channel's meter level (only when it changed).
    void FollowMeter();

    QSpinBox* GainEdit() const { return gain_; }
    QLabel* CaptionLabel() const { return caption_; }
    TFBVUMeter* Meter() const { return meter_; }
    QCheckBox* EnableBox() const { return enable_; }

private:
    mixer::TMixerChannel& channel_;
    QSpinBox* gain_;
    QLabel* caption_;
    TFBVUMeter* meter_;
    QCheckBox* enable_;
    double shown_ = -1;
};

}  // namespace kv
