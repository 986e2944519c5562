#pragma once
// A gauge drawn as a flat cylinder seen from above at an angle: its top shows a share from
// 0 to 100 as a pie sector, its side the same share darker. The picture is drawn once per
// change into a buffer; painting only copies the buffer.
#include <QColor>
#include <QImage>
#include <QWidget>

namespace kv {

class TSimplePie : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int position READ Position WRITE SetPosition)
    Q_PROPERTY(QColor basecolor READ Basecolor WRITE SetBasecolor)
    Q_PROPERTY(QColor usedcolor READ Usedcolor WRITE SetUsedcolor)

public:
    explicit TSimplePie(QWidget* parent = nullptr);
    ~TSimplePie() override;

    int Position() const { return position_; }
    QColor Basecolor() const { return basecolor_; }
    QColor Usedcolor() const { return usedcolor_; }
    /// Clamped to 0 .. 100.
    void SetPosition(int position);
    void SetBasecolor(const QColor& color);
    void SetUsedcolor(const QColor& color);

    /// The darker colour of the side: every component halved.
    static QColor HalfColor(const QColor& color);
    QColor BaseSideColor() const { return HalfColor(basecolor_); }
    QColor UsedSideColor() const { return HalfColor(usedcolor_); }

    /// The finished picture, of the control's size.
    const QImage& DrawBuffer() const;

    QSize sizeHint() const override { return {128, 64}; }
    QSize minimumSizeHint() const override { return {32, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateDrawBuffer() const;
    // Replaced whenever the control's size changed, also while the control is hidden and
    // receives no resize event.
    void fitDrawBuffer() const;

    int position_ = 64;
    QColor basecolor_{0xFF, 0x00, 0xFF};
    QColor usedcolor_{0x00, 0x00, 0xFF};
    mutable QImage drawBuffer_;
};

}  // namespace kv
