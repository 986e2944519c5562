#pragma once
// The Mixer's grid: one row per loaded channel, the channel's strip in the first column and
// the wave pictures of its records on the time axis in the second. Over it lie the
// selection (inverted), the mark of an empty selection (dashed white), the starts of the
// covered stretches (dotted blue) and, while playing, the position line (white).
//
// The cells are drawn once into a picture that is kept until the content or the size
// changes; the overlays are painted over that picture, so a mouse move costs one copy.
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QScrollBar;

namespace kv {

class TChannelStrip;

namespace mixer {
class TMixer;
class TPCMFile;
}  // namespace mixer

class TMixerGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int DefaultColWidth0 = 100;
    static constexpr int MinColWidth = 40;
    static constexpr int MinDraggedRowHeight = 24;  // the strip's lower line of controls
    static constexpr int MinRowHeight = 40;

    TMixerGrid(mixer::TMixer& engine, QWidget* parent = nullptr);
    ~TMixerGrid() override;

    /// After channels were added or removed: one row and one strip per channel.
    void SetRowCount(int rows);
    int RowCount() const { return rows_; }
    /// Every row gets the grid's height divided by the row count (at least MinRowHeight).
    void SizeRows();
    int RowHeight(int row) const;
    /// The operator drags the line under a row in the first column.
    void SetRowHeight(int row, int height);
    /// The row at y, or -1 below the last one.
    int RowAt(int y) const;
    int TopRow() const;
    int Row() const { return current_; }
    void SetRow(int row);
    /// The cell of a row and column in this widget; empty when the row is not shown.
    QRect CellRect(int column, int row) const;

    int ColWidth0() const { return col0_; }
    /// The operator drags the line between the columns; the axis follows.
    void SetColWidth0(int width);
    /// The width of the time axis: the grid's inner width less the first column.
    int ColWidth1() const;
    /// The grid's inner area (without the scroll bar).
    int ClientWidth() const;

    int TimeToX(double t) const;
    double XToTime(int x) const;

    /// The content changed (records, selection, span): draw the cells anew.
    void Invalidate();
    /// Hides every strip; the drawing puts the visible ones back.
    void HideStrips();
    TChannelStrip* Strip(int row) const;
    void FollowMeters();

    // State the window keeps over the grid.
    int PositionX = -1;
    int SelectionX1 = -1, SelectionX2 = -1;
    bool Dragging = false;
    /// x where the button went down, and of the last move, while dragging.
    int DragStartX = -1;
    static int LastMouseX;

    /// The mouse handlers of the window.
    std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

signals:
    /// The first column's width changed: the ruler's axis begins elsewhere.
    void ColumnResized(int colWidth0);

public:

    /// Everything as on the screen: the cells and the overlays.
    QImage Grab();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void drawCells();
    void drawCell(QPainter& p, int row, const QRect& cell);
    void drawOverlays(QPainter& p);
    void placeStrips();
    void updateScrollBar();
    bool onColumnLine(int x) const { return std::abs(x - col0_) <= 2; }
    /// The row whose lower line is at y in the first column, or -1.
    int rowLineAt(int x, int y) const;
    int rowTop(int row) const;
    const QImage& picture(const mixer::TPCMFile& file);

    mixer::TMixer& engine_;
    QScrollBar* scroll_;
    int rows_ = 0;
    std::vector<int> heights_;  // per row
    int current_ = 0;
    int col0_ = DefaultColWidth0;
    bool resizing_ = false;
    int grip_ = 0;  // where on the line the operator took it
    int resizingRow_ = -1;
    bool dirty_ = true;
    QPixmap cells_;
    std::vector<std::unique_ptr<TChannelStrip>> strips_;
    std::unordered_map<const mixer::TPCMFile*, QImage> pictures_;
};

}  // namespace kv
