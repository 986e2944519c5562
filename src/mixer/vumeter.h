#pragma once
// A segmented level meter: a column of short bars lit from the bottom up to the level, on a
// decibel scale, green below the middle mark, yellow up to the high mark and red above it;
// one column or two side by side. Only the bars whose state changes are drawn again.
#include <QColor>

#include <array>
#include <vector>

#include "mixer/drawbox.h"

namespace kv {

class TFBVUMeter : public TDrawBox {
    Q_OBJECT

public:
    static constexpr int MaxSegments = 100;

    explicit TFBVUMeter(QWidget* parent = nullptr);

    /// Amplitudes, 1.0 being the top of the scale; right only counts on a stereo meter.
    void SetValue(double left, double right);

    void setMax(int db);
    void setMin(int db);
    void setHighLevel(int db);
    void setMedLevel(int db);
    void setHighColor(QColor c);
    void setMedColor(QColor c);
    void setLowColor(QColor c);
    void setStereo(bool stereo);
    void setPenWIdth(int width);

    int levelMax() const { return max_; }
    int levelMin() const { return min_; }
    int levelHigh() const { return high_; }
    int levelMed() const { return med_; }
    bool stereo() const { return stereo_; }
    int penWidth() const { return penWidth_; }

    /// The top segment's number: segments run from 0 (bottom) to this.
    int TopSegment() const { return n_; }
    double Threshold(int segment) const { return threshold_[static_cast<std::size_t>(segment)]; }
    QColor LitColor(int segment) const { return lit_[static_cast<std::size_t>(segment)]; }
    QColor UnlitColor(int segment) const { return unlit_[static_cast<std::size_t>(segment)]; }
    int LitCount(int column) const { return litCount_[static_cast<std::size_t>(column)]; }
    /// The bar's row in the picture.
    int SegmentY(int segment) const { return height() - 3 * segment - 2; }

    /// Half of each of a colour's four bytes.
    static QColor Dimmed(QColor c);

protected:
    void Redraw() override;
    void ChildResize() override { setLevels(); }

private:
    void setLevels();
    void setColors();
    void drawSegment(int segment, int column, bool lit);
    void correctChannel(double value, int column);

    int max_ = 0, min_ = -50, high_ = -6, med_ = -12;
    QColor colorHigh_{255, 0, 0}, colorMed_{255, 255, 0}, colorLow_{0, 255, 0};
    bool stereo_ = true;
    int penWidth_ = 2;

    int n_ = 1;
    std::vector<double> threshold_;
    std::vector<QColor> lit_, unlit_;
    std::array<int, 2> left_{}, right_{};  // x range of each column
    std::array<int, 2> litCount_{};
    bool levelsReady_ = false;
};

}  // namespace kv
