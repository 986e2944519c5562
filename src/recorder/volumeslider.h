#pragma once
// The playback volume slider: the window draws its face (a wedge that widens toward the loud
// end, the word "Громкость " and a line under it), the slider only its handle on top.
#include <QColor>
#include <QSlider>
#include <functional>

class QPainter;

namespace kv {

/// The colour of a window caption that is not active: the gray of the wedge and of a disk
/// lamp's off phase.
inline QColor InactiveCaptionColour() {
    return QColor(128, 128, 128);
}

class TVolumeSlider : public QSlider {
    Q_OBJECT

public:
    explicit TVolumeSlider(QWidget* parent = nullptr);

    /// Draws the face on a canvas of width W and height H, before the handle.
    std::function<void(QPainter& canvas, int width, int height)> OnDrawPoints;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
