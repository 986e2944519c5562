#pragma once
// The Recorder's analog clock: a dial of sixty marks with Roman numerals at the quarters, and
// hands that show the station's time (the clock that corrections from the time device set).
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kv {

class TKvClock : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor clockColor READ ClockColor WRITE SetClockColor)
    Q_PROPERTY(QColor dotColor READ DotColor WRITE SetDotColor)
    Q_PROPERTY(bool dot3D READ Dot3D WRITE SetDot3D)

public:
    explicit TKvClock(QWidget* parent = nullptr);
    ~TKvClock() override;

    QColor ClockColor() const { return clockColor_; }
    QColor DotColor() const { return dotColor_; }
    bool Dot3D() const { return dot3D_; }
    void SetClockColor(const QColor& c);
    void SetDotColor(const QColor& c);
    void SetDot3D(bool on);

    /// The size of an hour mark for a face of that width on a screen that many pixels wide.
    /// Minute marks and framed hour marks need a big mark.
    struct MarkSize {
        int W = 2;
        int H = 1;
        bool Big = false;
    };
    static MarkSize MarksFor(int faceWidth, int screenWidth);
    /// The lighter dot colour of a mark's raised edge; a component of 255 leaves no room and
    /// gives the palette's light colour.
    static QColor LighterDotColor(const QColor& dot, const QPalette& palette);

    /// The dial within the face rectangle, on any painter; the hands are drawn over it.
    void DrawAnalogFace(QPainter& painter, const QRect& face) const;
    /// The square the dial is drawn in.
    QRect FaceRect() const;

    QSize sizeHint() const override { return {120, 120}; }
    QSize minimumSizeHint() const override { return {40, 40}; }

signals:
    /// The operator double-clicked the face (the Recorder opens its time setup).
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void drawHands(QPainter& painter, const QRect& face) const;
    int screenWidth() const;

    QColor clockColor_{0xC0, 0xC0, 0xC0};
    QColor dotColor_{0x00, 0x80, 0x80};
    bool dot3D_ = true;
    QTimer tick_;
};

}  // namespace kv
