#include "mixer/vumeter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kv {

TFBVUMeter::TFBVUMeter(QWidget* parent) : TDrawBox(parent) {
    levelsReady_ = true;
    resize(32, 152);
    setLevels();
}

QColor TFBVUMeter::Dimmed(QColor c) { return QColor(c.red() / 2, c.green() / 2, c.blue() / 2); }

void TFBVUMeter::setLevels() {
    if (!levelsReady_) return;  // the base's constructor sizes before the levels exist
    n_ = std::clamp((height() - 2) / 3 - 1, 1, MaxSegments);
    const int range = std::max(max_ - min_, 1);
    // The segments a mark lies below the top, to the nearest whole one (halves to even).
    const auto below = [&](int level) { return static_cast<int>(std::nearbyint(double(max_ - level) * n_ / range)); };
    const int medMark = n_ - below(med_);
    const int highMark = n_ - below(high_);
    threshold_.assign(static_cast<std::size_t>(n_) + 1, 0.0);
    lit_.assign(threshold_.size(), QColor());
    unlit_.assign(threshold_.size(), QColor());
    for (int i = n_; i >= 0; --i) {
        const auto k = static_cast<std::size_t>(i);
        threshold_[k] = std::pow(10.0, -double(n_ - i) / n_ * range / 20.0);
        lit_[k] = i > highMark ? colorHigh_ : i > medMark ? colorMed_ : colorLow_;
        unlit_[k] = Dimmed(lit_[k]);
    }
    const int w = stereo_ ? width() / 2 : width();
    left_ = {1, w + 1};
    right_ = {w - 2, width() - 2};
    Redraw();
}

void TFBVUMeter::setColors() {
    // The colours hang on the marks, which setLevels computes anyway; it redraws too.
    setLevels();
    update();
}

void TFBVUMeter::Redraw() {
    if (!levelsReady_ || threshold_.empty()) return;
    ClearBmp();
    for (int c = 0; c < (stereo_ ? 2 : 1); ++c) {
        for (int i = 0; i <= n_; ++i) drawSegment(i, c, false);
    }
    litCount_ = {0, 0};
}

void TFBVUMeter::drawSegment(int segment, int column, bool lit) {
    QPainter p(&Canvas());
    const auto k = static_cast<std::size_t>(segment);
    QPen pen(lit ? lit_[k] : unlit_[k]);
    pen.setWidth(penWidth_);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    const int y = SegmentY(segment);
    const auto c = static_cast<std::size_t>(column);
    p.drawLine(left_[c], y, std::max(right_[c], left_[c]), y);
}

void TFBVUMeter::correctChannel(double value, int column) {
    auto& k = litCount_[static_cast<std::size_t>(column)];
    if (value > threshold_[static_cast<std::size_t>(k)]) {
        while (k < n_ && value > threshold_[static_cast<std::size_t>(k)]) {
            drawSegment(k, column, true);
            ++k;
        }
    } else {
        while (k > 0 && !(value > threshold_[static_cast<std::size_t>(k)])) {
            --k;
            drawSegment(k, column, false);
        }
    }
}

void TFBVUMeter::SetValue(double left, double right) {
    correctChannel(left, 0);
    if (stereo_) correctChannel(right, 1);
    repaint();
}

void TFBVUMeter::setMax(int db) {
    max_ = db < min_ ? min_ + 1 : db;
    setLevels();
}

void TFBVUMeter::setMin(int db) {
    min_ = db > max_ ? max_ - 1 : db;
    setLevels();
}

void TFBVUMeter::setHighLevel(int db) {
    high_ = std::clamp(db, min_, max_);
    setLevels();
}

void TFBVUMeter::setMedLevel(int db) {
    med_ = std::clamp(db, min_, max_);
    setLevels();
}

void TFBVUMeter::setHighColor(QColor c) {
    colorHigh_ = c;
    setColors();
}

void TFBVUMeter::setMedColor(QColor c) {
    colorMed_ = c;
    setColors();
}

void TFBVUMeter::setLowColor(QColor c) {
    colorLow_ = c;
    setColors();
}

void TFBVUMeter::setStereo(bool stereo) {
    if (stereo == stereo_) return;
    stereo_ = stereo;
    setLevels();
}

void TFBVUMeter::setPenWIdth(int width) {
    if (width == penWidth_) return;
    penWidth_ = width;
    Redraw();
    update();
}

}  // namespace kv
