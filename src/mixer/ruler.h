#pragma once
// The ruler under the grid: ticks and labels that count recorded time along the axis (the
// gaps between records left out), and the span's first and last moment.
#include <QWidget>

namespace kv {

namespace mixer {
class TMixer;
}

class TRuler : public QWidget {
    Q_OBJECT

public:
    static constexpr int RulerHeight = 39;

    /// left: where the axis begins (the grid's first column's width).
    TRuler(mixer::TMixer& engine, QWidget* parent = nullptr);

    void SetAxisLeft(int left);
    /// Draws the ruler anew (DrawRuler).
    void DrawRuler() { update(); }

    /// The texts the last drawing showed, for tests: the tick labels and the span's ends.
    QStringList Labels;
    QString SpanStartText, SpanEndText;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mixer::TMixer& engine_;
    int left_ = 100;
};

/// A tick's label: the time along the axis in a ruler format ("ss", "nn.ss", "hh.nn.ss", "t").
QString RulerLabel(double days, const std::string& format);

}  // namespace kv
