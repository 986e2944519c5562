#pragma once
// A control that draws into an off-screen picture of its own size and paints that picture by
// one plain copy, so that frequent small updates never flicker. A descendant draws in
// Redraw() and follows its size in ChildResize().
#include <QColor>
#include <QImage>
#include <QWidget>

namespace kv {

class TDrawBox : public QWidget {
    Q_OBJECT

public:
    explicit TDrawBox(QWidget* parent = nullptr);

    void setBackgroundColor(QColor color);
    QColor BackgroundColor() const { return background_; }
    /// Fills the picture with the background colour.
    void ClearBmp();
    /// Follows the control's size: the picture, ChildResize, Redraw, a repaint.
    void Resize();

    const QImage& Bitmap() const { return bitmap_; }

protected:
    /// The base draws the two diagonals, a placeholder.
    virtual void Redraw();
    virtual void ChildResize() {}
    QImage& Canvas() { return bitmap_; }

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage bitmap_;
    QSize lastSize_;
    QColor background_{192, 192, 192};
};

}  // namespace kv
